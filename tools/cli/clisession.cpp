/*
 * Opens one device connection for the command-line tool and blocks in a CliWait until the
 * handshake succeeds, the link fails or kHandshakeTimeoutMs passes. Failure texts from
 * statusMessage, messageDialog and the BLE error signal are gathered into lastError. A 20 ms timer
 * and checks posted after each error turn the port state into a result, and the first result
 * recorded wins. Afterwards the session tells whether a command may be sent in limited mode and
 * formats the firmware version. With verbose set, the interface's notices are echoed to standard
 * error.
 */
#include "tools/cli/clisession.h"
#include "wire/firmwareversion.h"

#include "app/credentialstore.h"
#include "app/handshake.h"
#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/clilogging.h"
#include "tools/cli/cliwait.h"
#include "transport/bleuart.h"
#include "workflows/utility.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Dialog texts may be rich text; the terminal gets plain lines.
QString plainText(QString text)
{
    // Line breaks in any spelling ("<br>", "<br/>", "<BR />") become line feeds before the tag
    // pattern runs; otherwise they would be stripped with no break left. Both patterns are static,
    // so they are compiled once.
    static const QRegularExpression br(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    text.replace(br, QStringLiteral("\n"));
    text.remove(tag);
    return text;
}

} // namespace

CliSession::CliSession(QTextStream &err, bool verbose, QObject *parent)
    : QObject(parent),
      m_err(err),
      m_verbose(verbose),
      // The hub password of a run is the one in --pass-file; nothing of it may reach the platform's
      // credential storage, where it would replace the app's remembered hub password.
      m_zelk(ZelkInterface::create(std::make_shared<MemoryCredentialStore>()).release())
{
    // Parenting lets the session delete the interface; release() gives up the unique pointer's
    // ownership so it is not deleted twice.
    m_zelk->setParent(this);
    // No command shows a device's own QML; it is neither fetched nor kept (only for this run).
    m_zelk->setLoadQmlUiOnConnect(false);
    // Messages that are not good get the "warning: " prefix; notice prints nothing unless verbose
    // is set.
    connect(m_zelk, &ZelkInterface::statusMessage, this,
            [this](const QString &msg, bool isGood) { notice((isGood ? QString() : tr("warning: ")) + msg); });
    connect(m_zelk, &ZelkInterface::messageDialog, this, [this](const QString &title, const QString &msg, bool, bool) {
        notice(title + QStringLiteral(": ") + plainText(msg));
    });
}

// The port is closed here, before QObject deletes the child interface.
CliSession::~CliSession() { m_zelk->disconnectPort(); }

void CliSession::notice(const QString &text)
{
    if (m_verbose)
        m_err << text << Qt::endl;
}

int CliSession::open(const CliOptions &o, QString *error)
{
    // Host and port are joined as "host:port" for the target text and the CAN time-out message.
    const QString address = QStringLiteral("%1:%2").arg(o.host).arg(o.port);
    if (o.canId >= 0) {
        // The handshake then runs with the device behind the connected one, so that definitions and
        // limited mode are those of the addressed device.
        m_zelk->commands()->setSendCan(true, o.canId);
    }

    switch (o.link) {
    case CliOptions::Link::Tcp:
        m_target = tr("%1 over TCP").arg(address);
        m_zelk->connectTcp(o.host, o.port);
        break;
    case CliOptions::Link::Udp:
        m_target = tr("%1 over UDP").arg(address);
        m_zelk->connectUdp(o.host, o.port);
        // No return value is checked here; a port that is not connected right after connectUdp is
        // reported as an unresolvable host name.
        if (!m_zelk->isPortConnected()) {
            *error = tr("cannot connect to %1: the host name does not resolve").arg(m_target);
            return CliNoConnection;
        }
        break;
    case CliOptions::Link::Hub:
        m_target = tr("device '%1' at the hub %2").arg(o.hubId, address);
        m_zelk->connectTcpHub(o.host, o.port, o.hubId, o.hubPassword);
        break;
    case CliOptions::Link::Serial: {
        m_target = tr("%1 at %2 baud").arg(o.serialPath).arg(o.serialBaud);
        QString why;
        // The message of any dialog raised while opening the port is captured so the failure text
        // can name the cause. The connection is dropped right after connectSerial so later dialogs
        // cannot write into the local `why`.
        const QMetaObject::Connection c = connect(
            m_zelk, &ZelkInterface::messageDialog, this,
            [&why](const QString &, const QString &msg, bool, bool) { why = msg; });
        const bool opened = m_zelk->connectSerial(o.serialPath, o.serialBaud);
        disconnect(c);
        if (!opened) {
            *error = tr("cannot connect to %1: %2").arg(m_target, why);
            return CliNoConnection;
        }
        break;
    }
    case CliOptions::Link::Ble: {
        m_target = tr("%1 over BLE").arg(o.bleAddress);
        // A non-empty reason means the platform cannot do BLE; it fails before any connect
        // attempt.
        const QString missing = m_zelk->bleDevice()->platform()->unavailableReason();
        if (!missing.isEmpty()) {
            *error = tr("cannot connect to %1: %2").arg(m_target, missing);
            return CliNoConnection;
        }
        m_zelk->connectBle(o.bleAddress);
        break;
    }
    // Returns CliUsage without attempting to connect.
    case CliOptions::Link::None:
        *error = tr("no connection given");
        return CliUsage;
    }
    if (o.canId >= 0)
        m_target += tr(", CAN id %1").arg(o.canId);
    qCDebug(lcCli) << "Connecting to" << m_target;

    CliWait wait(kHandshakeTimeoutMs);
    // Starts as CliTimeout so that a wait which ends without any end() call reports a time-out.
    int result = CliTimeout;
    QString reason;
    // Only the first outcome counts: once the wait is finished, later calls are ignored, so a
    // disconnect that follows a successful handshake cannot replace CliOk.
    const auto end = [&](int code, const QString &why) {
        if (wait.finished())
            return;
        result = code;
        reason = why;
        wait.finish();
    };

    bool sawConnected = false;
    QString lastError;
    QElapsedTimer clock;
    clock.start();
    // Checked in order. Connected: remember it. Lost after being connected: closed, with the last
    // error if any. Never connected but an error arrived: that error. Never connected and more
    // than kConnectTimeoutMs elapsed: with 5000 ms the text reads "no connection within 5 s".
    const auto checkState = [&]() {
        const bool connected = m_zelk->isPortConnected();
        if (connected) {
            sawConnected = true;
        } else if (sawConnected) {
            end(CliNoConnection, lastError.isEmpty() ? tr("the connection was closed") : lastError);
        } else if (!lastError.isEmpty()) {
            end(CliNoConnection, lastError);
        } else if (clock.elapsed() > kConnectTimeoutMs) {
            end(CliNoConnection, tr("no connection within %1 s").arg(kConnectTimeoutMs / 1000));
        }
    };

    // Done when the handshake accepted the device and loaded its custom configurations and QML; a refusal
    // disconnects, which checkState reports.
    connect(m_zelk->handshake(), &Handshake::finished, wait.context(), [&](const JobResult &r) {
        // A failed handshake ends nothing here; its refusal disconnects, and checkState then
        // reports it.
        if (r.ok())
            end(CliOk, QString());
    });
    connect(m_zelk, &ZelkInterface::statusMessage, wait.context(), [&](const QString &msg, bool isGood) {
        if (isGood)
            return;
        lastError = msg;
        // The transports' notices are a fixed word followed by the socket's own error text.
        for (const QString &prefix : {ZelkInterface::tr("TCP Error"), ZelkInterface::tr("UDP Error")}) {
            if (lastError.startsWith(prefix))
                lastError = lastError.mid(prefix.size()).trimmed();
        }
        // Transports drop their connected state only after reporting the error.
        QTimer::singleShot(0, wait.context(), checkState);
    });
    const QString gaveUpTitle = ZelkInterface::tr("Read Firmware Version");
    connect(m_zelk, &ZelkInterface::messageDialog, wait.context(),
            [&](const QString &title, const QString &msg, bool isGood, bool) {
                // A dialog with the firmware-version title means the interface gave up waiting; it
                // ends as a time-out with no reason. Other failing dialogs only record their text.
                if (title == gaveUpTitle) {
                    end(CliTimeout, QString());
                } else if (!isGood) {
                    lastError = title + QStringLiteral(": ") + plainText(msg);
                }
            });
    // The BLE transport reports its failures on its own signal.
    connect(m_zelk->bleDevice(), &BleUart::bleError, wait.context(), [&](const QString &info) {
        lastError = info;
        QTimer::singleShot(0, wait.context(), checkState);
    });
    // Polls the connection every kStateCheckMs while the wait runs; it is local and lives only for
    // this call.
    QTimer stateTimer;
    connect(&stateTimer, &QTimer::timeout, wait.context(), checkState);
    stateTimer.start(kStateCheckMs);

    wait.exec();
    stateTimer.stop();

    // An accepted handshake still counts as no connection when no firmware reply was received.
    if (result == CliOk && !m_zelk->fwRx())
        result = CliNoConnection;

    switch (result) {
    case CliOk:
        qCDebug(lcCli) << "Handshake done:" << m_zelk->getFirmwareNow();
        break;
    case CliTimeout:
        // With a CAN id, the text names both the id and the connected address.
        if (o.canId >= 0) {
            *error = tr("no answer to the firmware-version request from CAN id %1 behind %2").arg(o.canId).arg(address);
        } else {
            *error = tr("no answer to the firmware-version request from %1").arg(m_target);
        }
        break;
    default:
        *error = tr("cannot connect to %1: %2").arg(m_target, reason.isEmpty() ? lastError : reason);
        // The hub closes a login it refuses without saying why.
        if (o.link == CliOptions::Link::Hub)
            *error += tr(" (check the hub address, the id and the password)");
        break;
    }
    // On any failure the port is closed, so no half-open connection remains.
    if (result != CliOk)
        m_zelk->disconnectPort();
    return result;
}

bool CliSession::commandAllowed(COMM_PACKET_ID code) const
{
    const Commands *c = m_zelk->commands();
    // Outside limited mode every code is allowed; in limited mode only codes in the limited
    // compatibility list are.
    return !c->isLimitedMode() || c->getLimitedCompatibilityCommands().contains(int(code));
}

QString CliSession::firmwareText() const
{
    // Formats the major and minor numbers of the last firmware reply.
    const FW_RX_PARAMS p = m_zelk->getLastFwRxParams();
    return firmwareVersionText(p.major, p.minor);
}
