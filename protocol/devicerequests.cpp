/*
 * Queues DeviceRequest objects per reply key, which is the sender object and signal index, and
 * lets only one request per key be out at a time. create records an entry. enqueue appends the
 * request to the key's waiting list, and pump writes the head of that list when no flight holds
 * the key, connecting the reply signal through a fresh context object. Each emission reaches
 * onReply, which runs the request's check. A request that ends some other way leaves its flight in
 * grace. release drops a flight and pumps the next request.
 */
#include "protocol/devicerequests.h"

#include <QTimer>

#include "protocol/protocollogging.h"

DeviceRequests::DeviceRequests(Commands *commands, QObject *parent) : QObject(parent), m_commands(commands) { }

DeviceRequests::~DeviceRequests()
{
    // Deleting the context also deletes the flight's grace timer, which is its child.
    for (auto it = m_flights.begin(); it != m_flights.end(); ++it) {
        QObject::disconnect(it->reply);
        delete it->context;
    }
}

DeviceRequest *DeviceRequests::create(const DeviceTarget &target, const ReplyKey &key, std::function<void()> encode,
                                      Listen listen, int timeoutMs, QObject *parent)
{
    auto *request = new DeviceRequest(this, target, timeoutMs, std::move(encode), parent);
    // The entry holds the key and the way to listen for the reply. Only requestEnded with
    // destroyed set removes it.
    m_entries.insert(request, Entry{request, key, std::move(listen)});
    return request;
}

void DeviceRequests::enqueue(DeviceRequest *request)
{
    auto it = m_entries.find(request);
    if (it == m_entries.end())
        return;
    const ReplyKey key = it->key;
    // The request is appended first and then pumped, so it is written at once only when no flight
    // holds this key.
    m_waiting[key].append(request);
    pump(key);
}

void DeviceRequests::pump(const ReplyKey &key)
{
    if (m_flights.contains(key))
        return;
    QList<DeviceRequest *> &queue = m_waiting[key];
    if (queue.isEmpty()) {
        m_waiting.remove(key);
        return;
    }
    DeviceRequest *request = queue.takeFirst();
    // Empty lists are removed, so m_waiting never keeps an empty queue for a key.
    if (queue.isEmpty())
        m_waiting.remove(key);
    const Entry entry = m_entries.value(request);

    Flight flight;
    flight.request = request;
    // The connection lives as long as the flight: a reply after the request ended is swallowed here.
    flight.context = new QObject(this);
    // The context is the receiver of the connection, so deleting the context also cuts the
    // connection.
    flight.reply = entry.listen(flight.context, [this, key, request](const std::function<EventWait::Verdict()> &check) {
        onReply(key, request, check);
    });
    m_flights.insert(key, flight);
    qCDebug(lcProtocol) << "Request to" << request->target().toString();
    // Armed before the write: a reply may arrive while the payload is still being written out.
    request->markSent();
    // Copies: the request may end, and its owner delete it, while its payload is written.
    const DeviceTarget target = request->target();
    const std::function<void()> encode = request->m_encode;
    // The copies are passed, not the request's own members, so sendTo does not depend on the
    // request still existing.
    m_commands->sendTo(target, encode);
}

void DeviceRequests::onReply(const ReplyKey &key, DeviceRequest *request,
                             const std::function<EventWait::Verdict()> &check)
{
    auto it = m_flights.find(key);
    if (it == m_flights.end())
        return;
    // A deleted or finished request still holding the flight means the reply came during grace.
    // Releasing the flight here ends the grace early and writes the next request.
    if (it->request.isNull() || it->request->isDone()) {
        // The late reply of a request that was cancelled or timed out: it reaches no one.
        qCDebug(lcProtocol) << "Late reply swallowed";
        release(key);
        return;
    }
    // A delivery made for a different request of the same key does nothing.
    if (it->request != request)
        return;
    const EventWait::Verdict verdict = check();
    // With Ignore the flight stays out and waits for the next emission of the signal.
    if (verdict == EventWait::Verdict::Ignore)
        return;
    // The flight is released before end, so the next waiting request of this key is already
    // written when this one's finished handlers run.
    release(key);
    if (verdict == EventWait::Verdict::Accept)
        request->end(JobResult::Ok, QString());
    else
        request->end(JobResult::Failed, tr("The device refused the request."));
}

void DeviceRequests::requestEnded(DeviceRequest *request, bool destroyed)
{
    auto entryIt = m_entries.find(request);
    if (entryIt == m_entries.end())
        return;
    const ReplyKey key = entryIt->key;
    // A cancel or time-out keeps the entry; only destruction erases it.
    if (destroyed)
        m_entries.erase(entryIt);
    auto waitIt = m_waiting.find(key);
    // A request that was still waiting had sent nothing, so removing it from the list is enough
    // and no grace is needed.
    if (waitIt != m_waiting.end() && waitIt->removeOne(request)) {
        if (waitIt->isEmpty())
            m_waiting.erase(waitIt);
        return;
    }
    auto flightIt = m_flights.find(key);
    // While the grace timer runs, the flight keeps the key, so pump writes nothing new. With
    // kLateReplyGraceMs at 1000, the next request goes out one second later, or earlier if the
    // late reply arrives first. The timer is a child of the context and dies with it.
    if (flightIt != m_flights.end() && flightIt->request == request && !flightIt->grace) {
        // The reply signal stays reserved for a grace time; a late reply ends the wait as well.
        flightIt->grace = new QTimer(flightIt->context);
        flightIt->grace->setSingleShot(true);
        connect(flightIt->grace, &QTimer::timeout, this, [this, key]() { release(key); });
        flightIt->grace->start(kLateReplyGraceMs);
    }
}

void DeviceRequests::release(const ReplyKey &key)
{
    auto it = m_flights.find(key);
    if (it == m_flights.end())
        return;
    // The flight is copied before erase, because erase invalidates the iterator.
    const Flight flight = *it;
    m_flights.erase(it);
    QObject::disconnect(flight.reply);
    // deleteLater, not delete: release can run inside onReply or the grace timeout, whose receiver
    // is this context or a child of it.
    flight.context->deleteLater();
    pump(key);
}

void DeviceRequests::disconnectAll()
{
    // Guarded: a finished handler may delete other requests.
    QList<QPointer<DeviceRequest>> ending;
    for (auto it = m_flights.begin(); it != m_flights.end(); ++it) {
        QObject::disconnect(it->reply);
        it->context->deleteLater();
        // Requests that are already done, or that were deleted, are not ended a second time.
        if (it->request && !it->request->isDone())
            ending.append(it->request);
    }
    m_flights.clear();
    for (const auto &queue : qAsConst(m_waiting)) {
        for (DeviceRequest *request : queue)
            ending.append(request);
    }
    m_waiting.clear();
    // The QPointer check skips any request deleted by the finished handler of an earlier request
    // in this loop.
    for (const QPointer<DeviceRequest> &request : qAsConst(ending)) {
        if (request)
            request->end(JobResult::Disconnected, tr("The device disconnected."));
    }
}

int DeviceRequests::pendingCount() const
{
    int n = 0;
    for (const auto &queue : m_waiting)
        n += queue.size();
    for (const auto &flight : m_flights)
        n += (flight.request && !flight.request->isDone()) ? 1 : 0;
    return n;
}
