// The session's state as properties: the shown values are refreshed whenever something that feeds them
// may have changed (connection, handshake, CAN target, upload), and each moved value is announced after
// it is set.

#include "app/zelkinterface.h"

#include "protocol/commands.h"

bool ZelkInterface::isLimitedMode() const { return m_commands->isLimitedMode(); }

QString ZelkInterface::hardwareText() const { return m_hwTxt; }

int ZelkInterface::canTarget() const { return m_commands->getSendCan() ? m_commands->getCanSendId() : -1; }

void ZelkInterface::refreshState()
{
    SessionState now;
    now.connected = isPortConnected();
    now.portName = getConnectedPortName();
    now.firmwareReceived = m_fwRx;
    now.limitedMode = isLimitedMode();
    now.firmwareText = m_fwTxt;
    now.hardwareText = m_hwTxt;
    now.uuid = getConnectedUuid();
    now.canTarget = canTarget();
    now.uploadProgress = getFwUploadProgress();
    now.uploadStatus = getFwUploadStatus();

    const SessionState before = m_shown;
    m_shown = now;
    // Texts first, so that a handler of a flag's change reads the texts that go with it.
    if (before.firmwareText != now.firmwareText)
        emit firmwareTextChanged();
    if (before.hardwareText != now.hardwareText)
        emit hardwareTextChanged();
    if (before.uuid != now.uuid)
        emit uuidChanged();
    if (before.portName != now.portName)
        emit portNameChanged();
    if (before.limitedMode != now.limitedMode)
        emit limitedModeChanged();
    if (before.canTarget != now.canTarget)
        emit canTargetChanged();
    if (before.firmwareReceived != now.firmwareReceived)
        emit firmwareReceivedChanged();
    if (before.uploadProgress != now.uploadProgress || before.uploadStatus != now.uploadStatus)
        emit uploadProgressChanged();
}
