// Persisted settings read and written by the session: the connection keys, hub devices, paired UUIDs,
// the CAN-reconnect memory and the flags the handshake reads. Profiles, BLE names and preferences,
// configuration backups and the display preferences are added here with the settings feature.
//
// The hub passwords (the last one used, and one per known hub device) live in the credential store,
// never in the settings file and never in a log. Settings written by earlier versions held them in
// clear under "tcp_hub_zelk_pass" and the "pw" field of "tcpHubDevices"; such a value is still read,
// moved into the credential store and removed from the file.

#include "app/zelkinterface.h"

#include "app/credentialstore.h"

#include "transport/tcphubdevice.h"

#include "buildinfo.h"

#include <QSet>

namespace {

const QString kHubPassKey = QStringLiteral("tcp_hub_zelk_pass");
const QString kHubDevicesKey = QStringLiteral("tcpHubDevices");
const QString kHubDevicePassField = QStringLiteral("pw");

// Credential-store key of a hub device's password.
QString hubDeviceSecretKey(const TCP_HUB_DEVICE &dev) { return kHubDevicesKey + QLatin1Char('/') + dev.uuid(); }

const QString kDefaultServer = QStringLiteral("127.0.0.1");
// The hub the tool offers before the user entered one.
const QString kDefaultHubServer = QStringLiteral("hub." ZELK_ORG_DOMAIN);

QString normalUuid(const QString &uuid)
{
    QString u = uuid;
    u.remove(QLatin1Char(' '));
    return u.toUpper();
}

} // namespace

void ZelkInterface::readConnectionSettings()
{
    m_connType = m_settings.value(QStringLiteral("connection_type"), ConnNone).toInt();
    m_lastTcpServer = m_settings.value(QStringLiteral("tcp_server"), kDefaultServer).toString();
    m_lastTcpPort = m_settings.value(QStringLiteral("tcp_port"), kDefaultTcpPort).toInt();
    m_lastTcpHubServer = m_settings.value(QStringLiteral("tcp_hub_server"), kDefaultHubServer).toString();
    m_lastTcpHubPort = m_settings.value(QStringLiteral("tcp_hub_port"), kDefaultHubPort).toInt();
    m_lastTcpHubZelkID = m_settings.value(QStringLiteral("tcp_hub_zelk_id"), QString()).toString();
    m_lastTcpHubZelkPass = readSecret(kHubPassKey, kHubPassKey);
    m_lastUdpServer = QHostAddress(m_settings.value(QStringLiteral("udp_server"), kDefaultServer).toString());
    m_lastUdpPort = m_settings.value(QStringLiteral("udp_port"), kDefaultUdpPort).toInt();
}

void ZelkInterface::readPersistedSettings()
{
    int size = m_settings.beginReadArray(kHubDevicesKey);
    for (int i = 0; i < size; ++i) {
        m_settings.setArrayIndex(i);
        TCP_HUB_DEVICE dev;
        dev.server = m_settings.value(QStringLiteral("server")).toString();
        dev.port = m_settings.value(QStringLiteral("port"), kDefaultHubPort).toInt();
        dev.id = m_settings.value(QStringLiteral("id")).toString();
        dev.password = readSecret(hubDeviceSecretKey(dev), kHubDevicePassField);
        m_tcpHubDevices.append(QVariant::fromValue(dev));
    }
    m_settings.endArray();

    size = m_settings.beginReadArray(QStringLiteral("pairedUuids"));
    for (int i = 0; i < size; ++i) {
        m_settings.setArrayIndex(i);
        m_pairedUuids.append(normalUuid(m_settings.value(QStringLiteral("uuid")).toString()));
    }
    m_settings.endArray();

    size = m_settings.beginReadArray(QStringLiteral("lastFwUuids"));
    for (int i = 0; i < size; ++i) {
        m_settings.setArrayIndex(i);
        const QString local = m_settings.value(QStringLiteral("uuidLocal")).toString().toUpper();
        const QString can = m_settings.value(QStringLiteral("uuidCan")).toString().toUpper();
        const int canId = m_settings.value(QStringLiteral("canId"), -1).toInt();
        if (!local.isEmpty() && !can.isEmpty() && canId >= 0)
            m_lastFwUuids.insert(local, qMakePair(can, canId));
    }
    m_settings.endArray();

    m_loadQmlUiOnConnect = m_settings.value(QStringLiteral("loadQmlUiOnConnect"), true).toBool();
}

QString ZelkInterface::readSecret(const QString &storeKey, const QString &plainKey)
{
    QString value = m_credentials->read(storeKey);
    if (m_settings.contains(plainKey)) {
        const QString plain = m_settings.value(plainKey).toString();
        if (value.isEmpty() && !plain.isEmpty()) {
            value = plain;
            // Only a store that keeps the value takes over from the clear copy; otherwise the copy
            // stays where an earlier version left it, or the password would be lost at exit.
            if (!m_credentials->write(storeKey, plain) || !m_credentials->persists()) {
                m_legacyPlainSecrets.insert(storeKey, plain);
            }
        }
        if (!m_legacyPlainSecrets.contains(storeKey)) {
            m_settings.remove(plainKey);
        }
    }
    if (!value.isEmpty())
        m_storedSecrets.insert(storeKey, value);
    return value;
}

void ZelkInterface::storeSecret(const QString &storeKey, const QString &value)
{
    if (value.isEmpty()) {
        if (m_storedSecrets.remove(storeKey) > 0)
            m_credentials->remove(storeKey);
        return;
    }
    const auto it = m_storedSecrets.constFind(storeKey);
    if (it != m_storedSecrets.constEnd() && it.value() == value)
        return;
    m_credentials->write(storeKey, value);
    m_storedSecrets.insert(storeKey, value);
}

void ZelkInterface::storeLastHubPassword()
{
    storeSecret(kHubPassKey, m_lastTcpHubZelkPass);
    if (!keepsLegacyPlainSecret(kHubPassKey, m_lastTcpHubZelkPass)) {
        m_settings.remove(kHubPassKey);
    }
}

bool ZelkInterface::keepsLegacyPlainSecret(const QString &storeKey, const QString &value) const
{
    // Never writes a new secret in clear: only an unchanged value that an earlier version stored in
    // the settings file stays there while no persistent store can take it.
    const auto it = m_legacyPlainSecrets.constFind(storeKey);
    return it != m_legacyPlainSecrets.constEnd() && it.value() == value && !m_credentials->persists();
}

void ZelkInterface::storeSettings()
{
    // The array keeps server, port and ID; each password goes to the credential store, and the
    // passwords of devices no longer in the list leave it.
    QSet<QString> deviceKeys;
    m_settings.remove(kHubDevicesKey);
    m_settings.beginWriteArray(kHubDevicesKey);
    for (int i = 0; i < m_tcpHubDevices.size(); ++i) {
        const auto dev = m_tcpHubDevices.at(i).value<TCP_HUB_DEVICE>();
        m_settings.setArrayIndex(i);
        m_settings.setValue(QStringLiteral("server"), dev.server);
        m_settings.setValue(QStringLiteral("port"), dev.port);
        m_settings.setValue(QStringLiteral("id"), dev.id);
        if (keepsLegacyPlainSecret(hubDeviceSecretKey(dev), dev.password)) {
            m_settings.setValue(kHubDevicePassField, dev.password);
        }
        storeSecret(hubDeviceSecretKey(dev), dev.password);
        deviceKeys.insert(hubDeviceSecretKey(dev));
    }
    m_settings.endArray();
    const QStringList known = m_storedSecrets.keys();
    for (const QString &key : known) {
        if (key.startsWith(kHubDevicesKey + QLatin1Char('/')) && !deviceKeys.contains(key))
            storeSecret(key, QString());
    }

    // Written over the old array without removing it first; readers go by "size".
    m_settings.beginWriteArray(QStringLiteral("pairedUuids"));
    for (int i = 0; i < m_pairedUuids.size(); ++i) {
        m_settings.setArrayIndex(i);
        m_settings.setValue(QStringLiteral("uuid"), m_pairedUuids.at(i));
    }
    m_settings.endArray();

    m_settings.remove(QStringLiteral("lastFwUuids"));
    m_settings.beginWriteArray(QStringLiteral("lastFwUuids"));
    int i = 0;
    for (auto it = m_lastFwUuids.constBegin(); it != m_lastFwUuids.constEnd(); ++it, ++i) {
        m_settings.setArrayIndex(i);
        m_settings.setValue(QStringLiteral("uuidLocal"), it.key());
        m_settings.setValue(QStringLiteral("uuidCan"), it.value().first);
        m_settings.setValue(QStringLiteral("canId"), it.value().second);
    }
    m_settings.endArray();

    m_settings.setValue(QStringLiteral("loadQmlUiOnConnect"), m_loadQmlUiOnConnect);
    m_settings.sync();
}

bool ZelkInterface::hasPairedUuid(const QString &uuid) const
{
    const QString u = normalUuid(uuid);
    for (const QString &p : m_pairedUuids) {
        if (normalUuid(p) == u)
            return true;
    }
    return false;
}

QVariantList ZelkInterface::getTcpHubDevs() const { return m_tcpHubDevices; }

bool ZelkInterface::updateTcpHubPassword(const QString &uuid, const QString &newPass)
{
    for (QVariant &v : m_tcpHubDevices) {
        auto dev = v.value<TCP_HUB_DEVICE>();
        if (dev.uuid() == uuid) {
            dev.password = newPass;
            v = QVariant::fromValue(dev);
            storeSecret(hubDeviceSecretKey(dev), newPass);
            return true;
        }
    }
    return false;
}

bool ZelkInterface::getLoadQmlUiOnConnect() const { return m_loadQmlUiOnConnect; }
void ZelkInterface::setLoadQmlUiOnConnect(bool loadQmlUiOnConnect) { m_loadQmlUiOnConnect = loadQmlUiOnConnect; }
bool ZelkInterface::isBlockFwSwap() const { return m_blockFwSwap; }
void ZelkInterface::setBlockFwSwap(bool block) { m_blockFwSwap = block; }

bool ZelkInterface::reconnectLastCan() { return m_settings.value(QStringLiteral("reconnectLastCan"), true).toBool(); }

void ZelkInterface::setReconnectLastCan(bool set) { m_settings.setValue(QStringLiteral("reconnectLastCan"), set); }

bool ZelkInterface::scanCanOnConnect() { return m_settings.value(QStringLiteral("scanCanOnConnect"), true).toBool(); }

void ZelkInterface::setScanCanOnConnect(bool set) { m_settings.setValue(QStringLiteral("scanCanOnConnect"), set); }

bool ZelkInterface::showFwUpdateAvailable()
{
    return m_settings.value(QStringLiteral("showFwUpdateAvailable"), true).toBool();
}

void ZelkInterface::setShowFwUpdateAvailable(bool set)
{
    m_settings.setValue(QStringLiteral("showFwUpdateAvailable"), set);
}

QString ZelkInterface::getLastBleAddr() const { return m_lastBleAddr; }
