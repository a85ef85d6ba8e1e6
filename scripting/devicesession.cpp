/*
 * Exposes a ZelkInterface session to device QML through a guarded pointer. The constructor
 * re-emits the session's signals as this object's own. Getters return fixed fallbacks once the
 * session is gone, and actions are dropped then. Configuration sets are handed out as DeviceConfig
 * wrappers, one per set, cached in m_faces and removed when their set is destroyed. Firmware, boot
 * loader and package installs first pass through confirmInstall, which refuses when there is no
 * Confirm callback, the user declines, or the session vanished during the prompt.
 */
#include "scripting/devicesession.h"

#include "app/zelkinterface.h"
#include "config/configparams.h"
#include "scripting/codeloader.h"
#include "scripting/deviceconfig.h"
#include "scripting/scriptinglogging.h"

DeviceSession::DeviceSession(ZelkInterface *session, QObject *parent) : QObject(parent), m_session(session)
{
    // A null session leaves every signal unconnected, and all getters below then take their
    // fallbacks.
    if (!session)
        return;
    // Each connection re-emits with the same arguments. The NOTIFY signals of this object's
    // properties are among them, so QML bindings on connected, uuid and the others refresh when
    // the session changes. uploadProgressChanged notifies both uploadProgress and uploadStatus.
    connect(session, &ZelkInterface::statusMessage, this, &DeviceSession::statusMessage);
    connect(session, &ZelkInterface::messageDialog, this, &DeviceSession::messageDialog);
    connect(session, &ZelkInterface::fwRxChanged, this, &DeviceSession::fwRxChanged);
    connect(session, &ZelkInterface::portConnectedChanged, this, &DeviceSession::portConnectedChanged);
    connect(session, &ZelkInterface::firmwareReceivedChanged, this, &DeviceSession::firmwareReceivedChanged);
    connect(session, &ZelkInterface::limitedModeChanged, this, &DeviceSession::limitedModeChanged);
    connect(session, &ZelkInterface::firmwareTextChanged, this, &DeviceSession::firmwareTextChanged);
    connect(session, &ZelkInterface::hardwareTextChanged, this, &DeviceSession::hardwareTextChanged);
    connect(session, &ZelkInterface::uuidChanged, this, &DeviceSession::uuidChanged);
    connect(session, &ZelkInterface::canTargetChanged, this, &DeviceSession::canTargetChanged);
    connect(session, &ZelkInterface::uploadProgressChanged, this, &DeviceSession::uploadProgressChanged);
    connect(session, &ZelkInterface::fwUploadStatus, this, &DeviceSession::fwUploadStatus);
    connect(session, &ZelkInterface::configurationChanged, this, &DeviceSession::configurationChanged);
    connect(session, &ZelkInterface::customConfigLoadDone, this, &DeviceSession::customConfigLoadDone);
    connect(session, &ZelkInterface::qmlLoadDone, this, &DeviceSession::qmlLoadDone);
    connect(session, &ZelkInterface::useImperialUnitsChanged, this, &DeviceSession::useImperialUnitsChanged);
}

// Returns the single wrapper for a set, creating it on first request with this object as parent,
// so it is deleted with the session face. For example, two calls to mcConfig() for the same set
// return the same DeviceConfig.
DeviceConfig *DeviceSession::faceOf(ConfigParams *params)
{
    if (!params)
        return nullptr;
    // operator[] inserts a null entry for a new key, and the reference lets the branch below fill
    // that entry in place.
    DeviceConfig *&face = m_faces[params];
    if (!face) {
        face = new DeviceConfig(params, this);
        // A custom set goes when the session reads the device's definitions again.
        connect(params, &QObject::destroyed, this, [this, params]() {
            // params is only used as a hash key here and is never dereferenced. take removes the
            // entry before the wrapper is scheduled for deletion, so a later set at the same
            // address gets a fresh wrapper. The context object is this, so the connection ends if
            // the session face is destroyed first.
            if (DeviceConfig *gone = m_faces.take(params))
                gone->deleteLater();
        });
    }
    return face;
}

ZelkInterface *DeviceSession::session() const { return m_session; }
Commands *DeviceSession::commands() const { return m_session ? m_session->commands() : nullptr; }
// faceOf returns null for a null set, so a session lacking this configuration also yields null.
DeviceConfig *DeviceSession::mcConfig() { return m_session ? faceOf(m_session->mcConfig()) : nullptr; }
DeviceConfig *DeviceSession::appConfig() { return m_session ? faceOf(m_session->appConfig()) : nullptr; }
DeviceConfig *DeviceSession::infoConfig() { return m_session ? faceOf(m_session->infoConfig()) : nullptr; }
int DeviceSession::customConfigNum() const { return m_session ? m_session->customConfigNum() : 0; }

DeviceConfig *DeviceSession::customConfig(int configNum)
{
    return m_session ? faceOf(m_session->customConfig(configNum)) : nullptr;
}

bool DeviceSession::customConfigsLoaded() const { return m_session && m_session->customConfigsLoaded(); }
bool DeviceSession::customConfigRxDone() const { return m_session && m_session->customConfigRxDone(); }
bool DeviceSession::qmlHwLoaded() const { return m_session && m_session->qmlHwLoaded(); }
bool DeviceSession::qmlAppLoaded() const { return m_session && m_session->qmlAppLoaded(); }
bool DeviceSession::fwRx() const { return m_session && m_session->fwRx(); }

FW_RX_PARAMS DeviceSession::getLastFwRxParams() const
{
    return m_session ? m_session->getLastFwRxParams() : FW_RX_PARAMS();
}

bool DeviceSession::getFwSupportsConfiguration() const { return m_session && m_session->getFwSupportsConfiguration(); }

QString DeviceSession::getFirmwareNow() const { return m_session ? m_session->getFirmwareNow() : QString(); }

QStringList DeviceSession::getSupportedFirmwares() const
{
    return m_session ? m_session->getSupportedFirmwares() : QStringList();
}

bool DeviceSession::isLimitedMode() const { return m_session && m_session->isLimitedMode(); }
QString DeviceSession::hardwareText() const { return m_session ? m_session->hardwareText() : QString(); }
// -1 when there is no session, rather than 0.
int DeviceSession::canTarget() const { return m_session ? m_session->canTarget() : -1; }
QString DeviceSession::getConnectedUuid() const { return m_session ? m_session->getConnectedUuid() : QString(); }
bool DeviceSession::isPortConnected() const { return m_session && m_session->isPortConnected(); }

void DeviceSession::disconnectPort()
{
    if (m_session)
        m_session->disconnectPort();
}

void DeviceSession::reloadFirmware()
{
    if (m_session)
        m_session->reloadFirmware();
}

void DeviceSession::emitStatusMessage(const QString &msg, bool isGood)
{
    if (m_session)
        m_session->emitStatusMessage(msg, isGood);
}

void DeviceSession::emitMessageDialog(const QString &title, const QString &msg, bool isGood, bool richText)
{
    if (m_session)
        m_session->emitMessageDialog(title, msg, isGood, richText);
}

void DeviceSession::emitMessageDialog(const QString &title, const QString &msg, bool isGood)
{
    // The shorter overload always sends plain text, with richText false.
    emitMessageDialog(title, msg, isGood, false);
}

QVector<int> DeviceSession::scanCan() { return m_session ? m_session->scanCan() : QVector<int>(); }
QVector<int> DeviceSession::getCanDevsLast() const { return m_session ? m_session->getCanDevsLast() : QVector<int>(); }

void DeviceSession::ignoreCanChange(bool ignore)
{
    if (m_session)
        m_session->ignoreCanChange(ignore);
}

bool DeviceSession::isIgnoringCanChanges() const { return m_session && m_session->isIgnoringCanChanges(); }

void DeviceSession::canTmpOverride(bool fwdCan, int canId)
{
    if (m_session)
        m_session->canTmpOverride(fwdCan, canId);
}

void DeviceSession::canTmpOverrideEnd()
{
    if (m_session)
        m_session->canTmpOverrideEnd();
}

bool DeviceSession::useImperialUnits() const { return m_session && m_session->useImperialUnits(); }
bool DeviceSession::keepScreenOn() const { return m_session && m_session->keepScreenOn(); }

bool DeviceSession::speedGaugeUseNegativeValues() const
{
    return m_session && m_session->speedGaugeUseNegativeValues();
}

bool DeviceSession::confirmInstall(const QString &what)
{
    // Without a session nothing is asked and the install is refused.
    if (!m_session)
        return false;
    const QString title = tr("Install from Device Page");
    const QString text = tr("The user interface supplied by the connected device wants to install %1. Only agree "
                            "when you started this yourself and trust the device.")
                             .arg(what);
    // The session may go while the user is asked.
    if (m_confirm && m_confirm(title, text))
        return m_session != nullptr;
    // Reached when there is no Confirm callback, the session is missing, or the user declined; all
    // are logged and reported the same way.
    qCWarning(lcScripting) << "Install from a device page declined:" << what;
    if (m_session)
        m_session->emitStatusMessage(tr("Install from the device page declined"), false);
    return false;
}

bool DeviceSession::uploadFirmwareImage(QByteArray data, bool isBootloader, bool fwdCan, bool useLzo,
                                        bool autoDisconnect)
{
    // The prompt names the kind and size. With fwdCan it adds that every CAN device is targeted,
    // e.g. "firmware (1024 bytes) on every device of the CAN bus".
    const QString what = isBootloader ? tr("a boot loader (%1 bytes)").arg(data.size())
                                      : tr("firmware (%1 bytes)").arg(data.size());
    if (!confirmInstall(fwdCan ? tr("%1 on every device of the CAN bus").arg(what) : what))
        return false;
    // confirmInstall returns true only when m_session is still set after the prompt, so this
    // dereference follows that check.
    return m_session->uploadFirmwareImage(data, isBootloader, fwdCan, useLzo, autoDisconnect);
}

bool DeviceSession::fwUpdate(QByteArray newFirmware)
{
    if (!confirmInstall(tr("firmware (%1 bytes)").arg(newFirmware.size())))
        return false;
    // Same precondition as above: a true result from confirmInstall means the session was still
    // present after the prompt.
    return m_session->fwUpdate(newFirmware);
}

bool DeviceSession::installZelkPackage(QByteArray data)
{
    if (!confirmInstall(tr("a package (%1 bytes)").arg(data.size())))
        return false;
    // A loader made for this call only and bound to the real session rather than this face; it
    // lives until the method returns.
    CodeLoader loader;
    loader.setZelk(m_session);
    return loader.installZelkPackage(data);
}

void DeviceSession::fwUploadCancel()
{
    if (m_session)
        m_session->fwUploadCancel();
}

// -1.0 with no session; otherwise the session's own progress value.
double DeviceSession::getFwUploadProgress() const { return m_session ? m_session->getFwUploadProgress() : -1.0; }
QString DeviceSession::getFwUploadStatus() const { return m_session ? m_session->getFwUploadStatus() : QString(); }
bool DeviceSession::isCurrentFwBootloader() const { return m_session && m_session->isCurrentFwBootloader(); }
