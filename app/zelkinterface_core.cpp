// Construction, destruction, accessors and user notices of the session.

#include "app/zelkinterface.h"

#include "app/definitions.h"

#include "app/applogging.h"
#include "app/credentialstore.h"
#include "config/configparams.h"
#include "protocol/commands.h"
#include "transport/bleuart.h"
#include "wire/packet.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

Q_LOGGING_CATEGORY(lcSession, "zelk.session")

ZelkInterface::ZelkInterface(QObject *parent, std::shared_ptr<CredentialStore> credentials)
    : QObject(parent),
      m_settings(QCoreApplication::organizationName(), QCoreApplication::applicationName()),
      m_credentials(credentials ? std::move(credentials)
                                : std::make_shared<KeychainCredentialStore>(QStringLiteral("ZELK Tool")))
{
    // 1. Parameter sets, framer, command set and the poll timer.
    m_mcConfig = new ConfigParams(this);
    m_appConfig = new ConfigParams(this);
    m_infoConfig = new ConfigParams(this);
    m_fwConfig = new ConfigParams(this);
    m_packet = new Packet(this);
    m_commands = new Commands(this);
    m_pollTimer = new QTimer(this);
    m_pollTimer->start(kPollTimerMs);

    // 2. Connection settings.
    readConnectionSettings();

    // 3. Direct TCP and UDP sockets.
    m_tcpSocket = new QTcpSocket(this);
    connect(m_tcpSocket, &QTcpSocket::readyRead, this, &ZelkInterface::tcpInputDataAvailable);
    connect(m_tcpSocket, &QTcpSocket::connected, this, &ZelkInterface::tcpInputConnected);
    connect(m_tcpSocket, &QTcpSocket::disconnected, this, &ZelkInterface::tcpInputDisconnected);
    connect(m_tcpSocket, &QTcpSocket::errorOccurred, this, &ZelkInterface::tcpInputError);
    m_udpSocket = new QUdpSocket(this);
    connect(m_udpSocket, &QUdpSocket::readyRead, this, &ZelkInterface::udpInputDataAvailable);
    connect(m_udpSocket, &QUdpSocket::errorOccurred, this, &ZelkInterface::udpInputError);

    // 4. BLE transport.
    m_bleUart = new BleUart(this);
    m_lastBleAddr = m_settings.value(QStringLiteral("ble_addr"), QString()).toString();
    connect(m_bleUart, &BleUart::dataRx, this, &ZelkInterface::bleDataRx);
    connect(m_bleUart, &BleUart::unintentionalDisconnect, this, &ZelkInterface::bleUnintentionalDisconnect);
    connect(m_bleUart, &BleUart::connected, this, [this]() {
        storeConnectionType(ConnBle);
        m_settings.setValue(QStringLiteral("ble_addr"), m_lastBleAddr);
    });

    // 5. Bridges and the two one-second timers.
    setupBridges();

    // 6. Persisted lists and preference flags.
    readPersistedSettings();

    // 7. The command set decodes configurations into the motor and application sets.
    m_commands->setAppConfig(m_appConfig);
    m_commands->setMcConfig(m_mcConfig);

    // 8. Signal wiring.
    connect(m_pollTimer, &QTimer::timeout, this, &ZelkInterface::timerSlot);
    connect(m_packet, &Packet::dataToSend, this, &ZelkInterface::packetDataToSend);
    connect(m_packet, &Packet::packetReceived, this, &ZelkInterface::packetReceived);
    connectCommandSet();
}

ZelkInterface::~ZelkInterface() { storeSettings(); }

Commands *ZelkInterface::commands() const { return m_commands; }
ConfigParams *ZelkInterface::mcConfig() const { return m_mcConfig; }
ConfigParams *ZelkInterface::appConfig() const { return m_appConfig; }
ConfigParams *ZelkInterface::infoConfig() const { return m_infoConfig; }
ConfigParams *ZelkInterface::fwConfig() const { return m_fwConfig; }
BleUart *ZelkInterface::bleDevice() const { return m_bleUart; }

int ZelkInterface::customConfigNum() const { return m_customConfigsLoaded ? m_customConfigs.size() : 0; }

ConfigParams *ZelkInterface::customConfig(int configNum) const
{
    if (!m_customConfigsLoaded || configNum < 0 || configNum >= m_customConfigs.size())
        return nullptr;
    return m_customConfigs.at(configNum);
}

bool ZelkInterface::customConfigsLoaded() const { return m_customConfigsLoaded; }
bool ZelkInterface::customConfigRxDone() const { return m_customConfigRxDone; }
bool ZelkInterface::qmlHwLoaded() const { return m_qmlHwLoaded; }
bool ZelkInterface::qmlAppLoaded() const { return m_qmlAppLoaded; }
QString ZelkInterface::qmlHw() const { return m_qmlHwLoaded ? m_qmlHw : QString(); }
QString ZelkInterface::qmlApp() const { return m_qmlAppLoaded ? m_qmlApp : QString(); }
bool ZelkInterface::fwRx() const { return m_fwRx; }
bool ZelkInterface::deserializeFailedSinceConnected() const { return m_deserialFailedMessageShown; }
FW_RX_PARAMS ZelkInterface::getLastFwRxParams() const { return m_lastFwParams; }
bool ZelkInterface::getFwSupportsConfiguration() const { return m_fwSupportsConfiguration; }
QString ZelkInterface::getFirmwareNow() const { return m_fwTxt; }

void ZelkInterface::reloadFirmware() { setFirmwareReceived(false); }

double ZelkInterface::getFwUploadProgress() const { return m_fwUploadProgress; }
QString ZelkInterface::getFwUploadStatus() const { return m_fwUploadStatus; }
bool ZelkInterface::isCurrentFwBootloader() const { return m_isUploadingBootloader; }

void ZelkInterface::emitStatusMessage(const QString &msg, bool isGood) { emit statusMessage(msg, isGood); }

void ZelkInterface::emitMessageDialog(const QString &title, const QString &msg, bool isGood, bool richText)
{
    emit messageDialog(title, msg, isGood, richText);
}

void ZelkInterface::emitMessageDialog(const QString &title, const QString &msg, bool isGood)
{
    emit messageDialog(title, msg, isGood, false);
}

void ZelkInterface::emitConfigurationChanged() { emit configurationChanged(); }

void ZelkInterface::setFirmwareReceived(bool rx)
{
    const bool old = m_fwRx;
    m_fwRx = rx;
    if (!m_fwRx) {
        m_customConfigsLoaded = false;
        m_customConfigRxDone = false;
        m_qmlHwLoaded = false;
        m_qmlAppLoaded = false;
    }
    refreshState();
    if (old != rx)
        emit fwRxChanged(rx, m_commands->isLimitedMode());
}

std::unique_ptr<ZelkInterface> ZelkInterface::create(std::shared_ptr<CredentialStore> credentials)
{
    auto zelk = std::make_unique<ZelkInterface>(nullptr, std::move(credentials));
    // Definitions a user placed that cannot serve are reported once, as the session starts.
    QStringList problems;
    Definitions::sources(&problems);
    for (const QString &p : qAsConst(problems))
        qCWarning(lcSession).noquote() << p;
    zelk->fwConfig()->loadParamDefinitionsFile(QStringLiteral("://res/config/fw.xml"));
    Definitions::loadNewest(zelk.get());
    return zelk;
}

void ZelkInterface::storeConnectionType(int type)
{
    m_connType = type;
    m_settings.setValue(QStringLiteral("connection_type"), type);
}

void ZelkInterface::connectCommandSet()
{
    connect(m_commands, &Commands::dataToSend, this, &ZelkInterface::cmdDataToSend);
    attachFwVersionHandler();
    connect(m_commands, &Commands::ackReceived, this, &ZelkInterface::ackReceived);
    connect(m_mcConfig, &ConfigParams::updated, this, &ZelkInterface::mcconfUpdated);
    connect(m_appConfig, &ConfigParams::updated, this, &ZelkInterface::appconfUpdated);
    connect(m_commands, &Commands::mcConfigWriteSent, this, &ZelkInterface::mcConfigWriteSent);
    connect(m_commands, &Commands::valuesSetupReceived, this, [this](SETUP_VALUES values, unsigned int) {
        m_lastSetupValues = values;
        m_lastSetupTime = QDateTime::currentDateTime();
    });
    connect(m_commands, &Commands::valuesImuReceived, this, [this](IMU_VALUES values, unsigned int) {
        m_lastImuValues = values;
        m_lastImuTime = QDateTime::currentDateTime();
    });
    // valuesReceived feeds the realtime log once that exists.
    connect(m_commands, &Commands::deserializeConfigFailed, this, &ZelkInterface::deserializeConfigFailed);
    connect(m_commands, &Commands::customConfigRx, this, &ZelkInterface::customConfigRx);
    connect(m_commands, &Commands::customConfigAckReceived, this, &ZelkInterface::customConfigAckReceived);
}

void ZelkInterface::detachFwVersionHandler()
{
    if (m_fwHandlerDetach++ == 0)
        disconnect(m_commands, &Commands::fwVersionReceived, this, &ZelkInterface::fwVersionReceived);
}

void ZelkInterface::attachFwVersionHandler()
{
    if (m_fwHandlerDetach > 0)
        --m_fwHandlerDetach;
    if (m_fwHandlerDetach == 0)
        connect(m_commands, &Commands::fwVersionReceived, this, &ZelkInterface::fwVersionReceived,
                Qt::UniqueConnection);
}
