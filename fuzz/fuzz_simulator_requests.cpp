// Feeds arbitrary request payloads to a simulated bus (the built-in demo bus plus an IO board and a
// power switch; the connected device holds files, a script and programmer memory). Input: a sequence of [length byte][payload] records. Every reply must be a payload
// the framer can send, and the request log must hold one entry per non-empty payload.
#include <QByteArray>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>

#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "wire/packet.h"

namespace {
SimBus *bus = nullptr;

void setUp()
{
    static int argc = 1;
    static char name[] = "fuzz_simulator_requests";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    bus = new SimBus;
    QJsonObject scenario = QJsonDocument::fromJson(SimScenario::defaultScenarioJson()).object();
    QJsonArray devices = scenario.value("devices").toArray();
    QJsonObject first = devices.at(0).toObject();
    first.insert("detect_time_scale", 0.0); // detection replies fire on the next event pass
    // Something to list, read, run and remove, so the bulk-area requests reach stored data.
    first.insert("files", QJsonArray{QJsonObject{{"path", "logs/a.csv"}, {"size", 900}},
                                     QJsonObject{{"path", "logs/B.txt"}, {"text", "b"}},
                                     QJsonObject{{"path", "empty"}, {"dir", true}}});
    first.insert("lisp", QJsonObject{{"source", "(define x 1)"}, {"running", true}});
    first.insert("bm_memory", QJsonArray{QJsonObject{{"addr", 0}, {"hex", "00112233"}}});
    devices.replace(0, first);
    devices.append(QJsonObject{{"type", "io"}, {"can_id", 20}});
    devices.append(QJsonObject{{"type", "psw"}, {"can_id", 30}});
    scenario.insert("devices", devices);
    if (!SimScenario::load(QJsonDocument(scenario).toJson(), bus)) {
        std::abort();
    }
    QObject::connect(bus, &SimBus::replyReady, [](int, const QByteArray &payload, bool) {
        if (payload.isEmpty() || payload.size() > int(Packet::kMaxPacketLen)) {
            std::abort();
        }
    });
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (!bus) {
        setUp();
    }
    bus->clearRequests();
    int expected = 0;
    size_t i = 0;
    while (i < size) {
        const size_t len = qMin(size_t(data[i]), size - i - 1);
        const QByteArray payload(reinterpret_cast<const char *>(data + i + 1), int(len));
        bus->processPacket(payload, 1);
        expected += payload.isEmpty() ? 0 : 1;
        i += len + 1;
    }
    if (bus->requests().size() != expected) {
        std::abort();
    }
    bus->advance(0.05);
    // One pass over the events the input queued (replies, deferred deletions), so none pile up across
    // inputs; nothing is waited for.
    QCoreApplication::processEvents();
    return 0;
}
