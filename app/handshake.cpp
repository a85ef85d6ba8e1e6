// The firmware handshake, run once per connection on the first version reply it asked for: device
// identity, CAN reconnect, then the decision of HandshakeDecision carried out on the session (definitions,
// limited mode, notices) and the device-supplied custom configurations and QML, with a cache per hardware
// configuration.

#include "app/handshake.h"

#include "app/applogging.h"
#include "app/chunkfetch.h"
#include "app/connections.h"
#include "app/definitions.h"
#include "app/devicecache.h"
#include "app/userpreferences.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "transport/link.h"
#include "wire/uuidtext.h"

Handshake::Handshake(ZelkInterface *session, Commands *commands)
    : QObject(session), m_session(session), m_commands(commands), m_fetch(new ChunkFetch(this))
{
    m_probeTimer.setSingleShot(true);
    connect(&m_probeTimer, &QTimer::timeout, this, [this]() {
        if (m_state == State::Probing)
            decide();
    });
    connect(m_fetch, &ChunkFetch::finished, this, &Handshake::fetched);

    // Chunk replies reach the fetch of the piece being loaded, and only that one.
    const auto loading = [this](HandshakeLoad::Kind kind, int index) {
        if (m_state != State::Loading || m_nextLoad >= m_plan.loads.size())
            return false;
        const HandshakeLoad &l = m_plan.loads.at(m_nextLoad);
        return l.kind == kind && (kind != HandshakeLoad::Kind::CustomConfig || l.index == index);
    };
    connect(m_commands, &Commands::customConfigChunkRx, this,
            [this, loading](int confId, int lenConf, int ofsConf, const QByteArray &data) {
                if (loading(HandshakeLoad::Kind::CustomConfig, confId))
                    m_fetch->take(lenConf, ofsConf, data);
            });
    connect(m_commands, &Commands::qmluiHwRx, this, [this, loading](int lenQml, int ofsQml, const QByteArray &data) {
        if (loading(HandshakeLoad::Kind::QmlHw, 0))
            m_fetch->take(lenQml, ofsQml, data);
    });
    connect(m_commands, &Commands::qmluiAppRx, this, [this, loading](int lenQml, int ofsQml, const QByteArray &data) {
        if (loading(HandshakeLoad::Kind::QmlApp, 0))
            m_fetch->take(lenQml, ofsQml, data);
    });
}

Handshake::~Handshake() = default;

void Handshake::ask()
{
    if (isBusy())
        return;
    m_state = State::Asking;
    m_commands->getFwVersion();
}

void Handshake::versionReceived(const FW_RX_PARAMS &params)
{
    if (m_state == State::Probing) {
        // Handled from the event loop: the reply may arrive while the probe is still being sent.
        QMetaObject::invokeMethod(
            this, [this, params]() { probeReply(params); }, Qt::QueuedConnection);
        return;
    }
    // Only the reply to the handshake's own request starts it: not one to somebody else's request, not a
    // repeat while it runs, not one after it ended.
    if (m_state != State::Asking || m_session->m_fwRx)
        return;
    m_running = true;

    // Identity.
    m_params = params;
    m_session->m_lastFwParams = params;
    m_session->m_uuidStr = uuidText(params.uuid, false);
    m_session->m_fwSupportsConfiguration = false;
    if (!m_commands->getSendCan())
        m_session->m_uuidStrLocal = m_session->m_uuidStr;

    // The device used last time behind this one, if it is still there.
    m_facts = HandshakeFacts();
    m_facts.reconnectLastCan = m_session->reconnectLastCan();
    m_facts.localUuid = m_session->m_uuidStrLocal;
    if (m_session->m_lastFwUuids.contains(m_facts.localUuid)) {
        const auto last = m_session->m_lastFwUuids.value(m_facts.localUuid);
        m_facts.lastCanUuid = last.first;
        m_facts.lastCanId = last.second;
    }
    m_facts.canReconnectDone = m_session->m_canReconnectDone;
    m_facts.blockFwSwap = m_session->m_blockFwSwap;
    const int probeId = HandshakeDecision::canProbeId(params, m_facts);
    if (probeId >= 0)
        probe(probeId, m_facts.lastCanUuid);
    else
        decide();
}

void Handshake::probe(int canId, const QString &uuid)
{
    m_state = State::Probing;
    m_probeUuid = uuid;
    m_probeTimer.start(kCanProbeTimeoutMs);
    m_session->canTmpOverride(true, canId);
    m_commands->getFwVersion();
    m_session->canTmpOverrideEnd();
}

void Handshake::probeReply(const FW_RX_PARAMS &params)
{
    if (m_state != State::Probing)
        return;
    const QString uuid = uuidText(params.uuid, false);
    // A late answer of the connected device to an earlier request.
    if (uuid == m_session->m_uuidStr)
        return;
    m_probeTimer.stop();
    if (uuid != m_probeUuid) {
        decide();
        return;
    }
    // The remembered device is there: forward to it. The poll timer sees the new target and asks again;
    // this run goes on as the handshake of that device's reply.
    m_commands->setSendCan(true, m_facts.lastCanId);
    m_state = State::Idle;
    m_running = false;
}

HandshakeFacts Handshake::facts(const FW_RX_PARAMS &params)
{
    HandshakeFacts f = m_facts;
    ZelkInterface *s = m_session;
    f.ble = s->isPortConnected() && s->m_connections->link() && s->m_connections->link()->kind() == Link::Kind::Ble;
    f.uuidPaired = s->hasPairedUuid(s->m_uuidStr);
    // The definitions are looked at only for a device that may stay.
    if (!(f.ble && params.isPaired && !f.uuidPaired))
        s->ensureNewestDefinitionsListed();
    f.supported = s->supportedFirmwarePairs();
    f.newest = Definitions::newestVersion();
    f.available = Definitions::availableVersions();
    f.showFwUpdateAvailable = s->showFwUpdateAvailable();
    f.loadQmlUiOnConnect = s->m_prefs->loadQmlUiOnConnect();
    const QString note = QStringLiteral("fw_") + firmwareVersionText(params.major, params.minor);
    if (s->m_fwConfig->hasParam(note))
        f.knownIssue = s->m_fwConfig->getDescription(note);

    m_cached.clear();
    const DeviceCache cache(QString::fromLatin1(params.uuid.toHex()), params.hwConfCrc);
    if (cache.isUsable()) {
        QStringList names;
        for (int i = 0; i < params.customConfigNum; ++i)
            names << HandshakeLoad{HandshakeLoad::Kind::CustomConfig, i, false}.cacheName();
        if (f.loadQmlUiOnConnect && params.hasQmlHw)
            names << HandshakeLoad{HandshakeLoad::Kind::QmlHw, 0, false}.cacheName();
        if (f.loadQmlUiOnConnect && params.hasQmlApp)
            names << HandshakeLoad{HandshakeLoad::Kind::QmlApp, 0, false}.cacheName();
        for (const QString &name : qAsConst(names)) {
            QByteArray data;
            if (cache.read(name, &data)) {
                m_cached.insert(name, data);
                f.cached << name;
            }
        }
    }
    return f;
}

void Handshake::decide()
{
    ZelkInterface *s = m_session;
    // Remember which device this one leads to.
    if (!s->m_uuidStrLocal.isEmpty()) {
        s->m_lastFwUuids.insert(s->m_uuidStrLocal,
                                qMakePair(s->m_uuidStr, m_commands->getSendCan() ? m_commands->getCanSendId() : -1));
        s->m_canReconnectDone = true;
    }

    m_facts = facts(m_params);
    m_plan = HandshakeDecision::decide(m_params, m_facts);
    m_applying = true;
    apply(m_plan);
    m_applying = false;
    if (m_plan.ends()) {
        end(JobResult::Failed);
        return;
    }

    // Device-supplied descriptions.
    m_state = State::Loading;
    s->clearCustomConfigs();
    m_nextLoad = 0;
    m_customOk = true;
    loadNext();
}

void Handshake::apply(const HandshakePlan &plan)
{
    ZelkInterface *s = m_session;
    const auto notify = [s, &plan]() {
        for (const HandshakeNotice &n : plan.notices) {
            if (n.kind == HandshakeNotice::Kind::Status)
                s->emitStatusMessage(n.text, true);
            else
                s->emitMessageDialog(n.title, n.text, false, n.richText);
        }
    };
    const auto refuse = [s]() {
        s->setFirmwareReceived(false);
        s->m_fwRetries = 0;
        s->disconnectPort();
    };

    switch (plan.outcome) {
    case HandshakePlan::Outcome::NotPaired:
        s->disconnectPort();
        notify();
        return;
    case HandshakePlan::Outcome::NoDefinitions:
        notify();
        refuse();
        return;
    default:
        break;
    }

    m_commands->setLimitedSupportsFwdAllCan(plan.fwdAllCanInLimited);
    m_commands->setLimitedSupportsEraseBootloader(plan.eraseBootloaderInLimited);
    m_commands->setMaxPowerLossBug(plan.maxPowerLossBug);
    // The definitions of exactly this firmware replace the newest ones.
    if (plan.loadExactDefinitions)
        Definitions::loadForVersion(s, m_params.major, m_params.minor);
    s->m_fwSupportsConfiguration = plan.supportsConfiguration;
    s->m_mcConfig->setStoreConfigVersion(plan.storeConfigVersion);
    m_commands->setLimitedCompatibilityCommands(plan.limitedCommands);

    // Texts are set before the firmware-received change, so that a page reading getFirmwareNow() on
    // fwRxChanged sees this device's firmware.
    if (plan.setTexts) {
        s->m_fwTxt = plan.firmwareText;
        s->m_fwMajor = m_params.major;
        s->m_fwMinor = m_params.minor;
        s->m_hwTxt = m_params.hw;
    }

    m_commands->setLimitedMode(false);
    if (plan.accepted) {
        m_commands->setLimitedMode(plan.limited);
        s->setFirmwareReceived(true);
    } else {
        refuse();
    }
    notify();
}

void Handshake::loadNext()
{
    const QVector<HandshakeLoad> &loads = m_plan.loads;
    while (m_nextLoad < loads.size()) {
        const HandshakeLoad &l = loads.at(m_nextLoad);
        // After a custom set that could not be read, the later ones are not asked for.
        if (l.kind == HandshakeLoad::Kind::CustomConfig && !m_customOk) {
            ++m_nextLoad;
            continue;
        }
        if (l.fromCache && useLoaded(l, m_cached.value(l.cacheName()), true)) {
            ++m_nextLoad;
            continue;
        }
        // Nobody to ask after the handshake itself disconnected.
        if (m_plan.disconnect || !m_session->isPortConnected()) {
            loadFailed(l);
            ++m_nextLoad;
            continue;
        }
        Commands *c = m_commands;
        switch (l.kind) {
        case HandshakeLoad::Kind::CustomConfig: {
            const int index = l.index;
            m_fetch->start([c, index](int len, int offset) { c->customConfigGetChunk(index, len, offset); });
            break;
        }
        case HandshakeLoad::Kind::QmlHw:
            m_fetch->start([c](int len, int offset) { c->qmlUiHwGet(len, offset); });
            break;
        case HandshakeLoad::Kind::QmlApp:
            m_fetch->start([c](int len, int offset) { c->qmlUiAppGet(len, offset); });
            break;
        }
        return;
    }
    finishLoading();
}

void Handshake::fetched(bool ok)
{
    if (m_state != State::Loading || m_nextLoad >= m_plan.loads.size())
        return;
    const HandshakeLoad l = m_plan.loads.at(m_nextLoad);
    if (!ok || !useLoaded(l, m_fetch->data(), false))
        loadFailed(l);
    ++m_nextLoad;
    loadNext();
}

bool Handshake::useLoaded(const HandshakeLoad &load, const QByteArray &data, bool fromCache)
{
    ZelkInterface *s = m_session;
    const DeviceCache cache(QString::fromLatin1(m_params.uuid.toHex()), m_params.hwConfCrc);
    const QString name = load.cacheName();
    const auto keep = [s, &cache, &name, &data]() {
        const QString cached = cache.write(name, data);
        if (!cached.isEmpty())
            s->emitStatusMessage(ZelkInterface::tr("Cached %1").arg(cached), true);
    };

    if (load.kind == HandshakeLoad::Kind::CustomConfig) {
        ConfigParams *set = s->addCustomConfigSet();
        if (set->loadParamDefinitionsCompressed(data)) {
            if (fromCache) {
                s->emitStatusMessage(
                    ZelkInterface::tr("Got cached %1").arg(set->getLongName(QStringLiteral("hw_name"))), true);
            } else {
                s->emitStatusMessage(ZelkInterface::tr("Got %1").arg(set->getLongName(QStringLiteral("hw_name"))),
                                     true);
                keep();
            }
            return true;
        }
        if (fromCache) {
            // A cache file that does not load is fetched again, in the same slot so that later indexes keep
            // the device's numbering.
            qCWarning(lcSession) << "Cached custom configuration does not load, fetching it again:"
                                 << cache.pathFor(name, data);
            s->m_customConfigs.removeLast();
            set->deleteLater();
            return false;
        }
        // The set stays in its slot (empty) so that later indexes keep the device's numbering; the user
        // learns why its page stays empty.
        qCWarning(lcSession) << "Custom configuration" << load.index << "from the device does not load";
        s->emitStatusMessage(ZelkInterface::tr("Custom configuration %1 from the device was not loaded: %2")
                                 .arg(load.index)
                                 .arg(set->xmlStatus()),
                             false);
        return true;
    }

    const bool isHw = load.kind == HandshakeLoad::Kind::QmlHw;
    QString &text = isHw ? s->m_qmlHw : s->m_qmlApp;
    if (!ZelkInterface::decodeQml(data, text))
        return false;
    (isHw ? s->m_qmlHwLoaded : s->m_qmlAppLoaded) = true;
    if (fromCache) {
        s->emitStatusMessage(
            isHw ? ZelkInterface::tr("Got cached qmlui HW") : ZelkInterface::tr("Got cached qmlui App"), true);
    } else {
        s->emitStatusMessage(isHw ? ZelkInterface::tr("Got qmlui HW") : ZelkInterface::tr("Got qmlui App"), true);
        keep();
    }
    return true;
}

void Handshake::loadFailed(const HandshakeLoad &load)
{
    ZelkInterface *s = m_session;
    switch (load.kind) {
    case HandshakeLoad::Kind::CustomConfig:
        s->emitMessageDialog(ZelkInterface::tr("Get Custom Config"),
                             ZelkInterface::tr("Could not read custom config from hardware"), false, false);
        m_customOk = false;
        break;
    case HandshakeLoad::Kind::QmlHw:
        s->m_qmlHwLoaded = false;
        s->emitMessageDialog(ZelkInterface::tr("Get qmlui HW"),
                             ZelkInterface::tr("Could not read qmlui HW from hardware"), false, false);
        break;
    case HandshakeLoad::Kind::QmlApp:
        s->m_qmlAppLoaded = false;
        s->emitMessageDialog(ZelkInterface::tr("Get qmlui App"),
                             ZelkInterface::tr("Could not read qmlui App from hardware"), false, false);
        break;
    }
}

void Handshake::finishLoading()
{
    ZelkInterface *s = m_session;
    s->m_customConfigsLoaded = m_customOk;
    if (m_plan.emitQmlLoadDone)
        emit s->qmlLoadDone();
    // Values of the custom sets.
    for (int i = 0; i < s->m_customConfigs.size(); ++i)
        m_commands->customConfigGet(i, false);
    s->m_customConfigRxDone = true;
    emit s->customConfigLoadDone();
    end(m_plan.accepted ? JobResult::Ok : JobResult::Failed);
}

void Handshake::stop(JobResult::Code why)
{
    if (m_applying)
        return;
    m_probeTimer.stop();
    m_fetch->stop();
    const bool wasRunning = m_running;
    m_state = State::Idle;
    if (wasRunning) {
        qCDebug(lcSession) << "Handshake stopped:" << why;
        end(why);
    }
}

void Handshake::end(JobResult::Code code, const QString &text)
{
    m_state = State::Idle;
    m_running = false;
    m_fetch->stop();
    emit finished(JobResult{code, text});
}
