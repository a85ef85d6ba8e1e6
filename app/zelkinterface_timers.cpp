// The session's periodic work: the 20 ms poll timer (TCP drain, version requests, CAN target change
// detection, upload status relay, connection change), the custom-configuration retry timer and the
// bridge announcement.

#include "app/zelkinterface.h"

#include "app/fwupload.h"
#include "app/handshake.h"

#include "config/configparams.h"
#include "protocol/commands.h"
#include "protocol/devicerequests.h"
#include "transport/tcpserversimple.h"
#include "wire/packet.h"

#include <QNetworkInterface>
#include <QUdpSocket>

void ZelkInterface::timerSlot()
{
    // 1. The poll tick also drains the link, so a missed ready-read costs at most one tick.
    m_connections->readPending();

    const bool connected = isPortConnected();

    // 2. Version requests and CAN target change detection.
    if (!m_ignoreCanChange) {
        if (!connected) {
            setFirmwareReceived(false);
            m_fwRetries = 0;
        } else {
            const bool sendCan = m_commands->getSendCan();
            const int canId = m_commands->getCanSendId();
            if (sendCan != m_sendCanBefore || (sendCan && canId != m_canIdBefore)) {
                // A new forwarding target is a new device: hand shake again.
                setFirmwareReceived(false);
                m_fwRetries = 0;
            }

            if (++m_fwPollCnt >= kFwRequestEveryTicks) {
                m_fwPollCnt = 0;
                // While the handshake waits for the device (a CAN probe, chunks) it asks nothing more.
                if (!m_fwRx && !m_handshake->isBusy()) {
                    const int retriesBefore = m_fwRetries;
                    m_handshake->ask();
                    ++m_fwRetries;
                    if (retriesBefore >= kFwRequestMaxRetries) {
                        emitStatusMessage(tr("No firmware read response"), false);
                        emitMessageDialog(
                            tr("Read Firmware Version"),
                            tr("Could not read firmware version. Make sure that the selected port really belongs "
                               "to the ZELK. If you are using UART, make sure that the port is enabled, connected "
                               "correctly (rx to tx and tx to rx) and uses the correct baudrate"),
                            false, false);
                        disconnectPort();
                    }
                }
            }
        }
        m_sendCanBefore = m_commands->getSendCan();
        m_canIdBefore = m_commands->getCanSendId();
    }

    // 3. Upload status relay.
    if (m_fwUpload->progress() > -0.1) {
        m_fwUploadWasActive = true;
        emit fwUploadStatus(m_fwUpload->status(), m_fwUpload->progress(), true);
    } else if (m_fwUploadWasActive) {
        emit fwUploadStatus(m_fwUpload->status(), 0.0, false);
        m_fwRetries = 0;
        m_fwUploadWasActive = false;
    }

    // 4. Connection change.
    if (connected != m_wasConnected) {
        m_wasConnected = connected;
        if (!connected) {
            m_requests->disconnectAll();
            ensureNewestDefinitionsListed();
            m_deserialFailedMessageShown = false;
            m_packet->clearBuffer();
            m_canReconnectDone = false;
        }
        refreshState();
        emit portConnectedChanged();
    }
    refreshState();
}

void ZelkInterface::requestFwVersionNow()
{
    // A new connection asks at once rather than on the fourth poll tick, which would otherwise make up
    // most of the time to the first reply. The poll timer repeats the request from here on; this one
    // counts as the first of the requests allowed before giving up.
    m_fwPollCnt = 0;
    m_fwRetries = 1;
    m_handshake->ask();
}

void ZelkInterface::customConfigTimerSlot()
{
    if (!isPortConnected())
        return;
    for (int i = 0; i < m_customConfigs.size(); ++i) {
        if (m_customConfigs.at(i)->getUpdateDoneCount() == 0)
            m_commands->customConfigGet(i, false);
    }
}

void ZelkInterface::announceTimerSlot()
{
    if (!m_tcpServer->isServerRunning() || !isPortConnected())
        return;

    QString localAddr;
    const QList<QHostAddress> addrs = QNetworkInterface::allAddresses();
    for (const QHostAddress &a : addrs) {
        if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol) {
            localAddr = a.toString();
            break;
        }
    }
    if (localAddr.isEmpty() && !addrs.isEmpty())
        localAddr = addrs.first().toString();
    if (localAddr.isEmpty())
        return;

    const QString text = QStringLiteral("%1::%2::%3").arg(m_lastFwParams.hw, localAddr).arg(m_tcpServer->lastPort());
    m_announceSocket->writeDatagram(text.toLocal8Bit(), QHostAddress::Broadcast, kAnnouncePort);
}
