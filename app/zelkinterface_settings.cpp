// Persisted settings read and written by the session: the connection keys, BLE names and preferred
// flags, profiles, hub devices, paired UUIDs, configuration backups, the CAN-reconnect memory, the
// intro state and the preference flags.
//
// The settings file is replaced as a whole when it is written (QSettings writes a temporary file,
// syncs it and renames it over the old one), so a crash while storing leaves the old or the new file.
// What storeSettings removes and rewrites must reach the file in one sync: QSettings also syncs on its
// own from the event loop, so nothing between the first change and the final sync may run one (the
// credential store's jobs do; they run before).
//
// The hub passwords (the last one used, and one per known hub device) live in the credential store,
// never in the settings file and never in a log. Settings written by earlier versions held them in
// clear under "tcp_hub_zelk_pass" and the "pw" field of "tcpHubDevices"; such a value is still read,
// moved into the credential store and removed from the file.

#include "app/zelkinterface.h"

#include "app/configbackups.h"
#include "app/configbackupstore.h"
#include "app/credentialstore.h"
#include "app/pairing.h"
#include "app/profilelist.h"
#include "app/settingslock.h"
#include "app/userpreferences.h"
#include "config/configparams.h"
#include "wire/settingsarrays.h"

#include "transport/tcphubdevice.h"

#include "buildinfo.h"

#include <QSet>

#include "app/applogging.h"

namespace {

const QString kHubPassKey = QStringLiteral("tcp_hub_zelk_pass");
const QString kHubDevicesKey = QStringLiteral("tcpHubDevices");
const QString kHubDevicePassField = QStringLiteral("pw");

// Credential-store key of a hub device's password.
QString hubDeviceSecretKey(const TCP_HUB_DEVICE &dev) { return kHubDevicesKey + QLatin1Char('/') + dev.uuid(); }

} // namespace

void ZelkInterface::readPersistedSettings()
{
    m_connections->setLastHubPassword(readSecret(kHubPassKey, kHubPassKey));
    m_prefs->readBle(m_settings);
    m_profiles->read(m_settings);

    for (const int i : SettingsArrays::beginRead(m_settings, kHubDevicesKey)) {
        m_settings.setArrayIndex(i);
        TCP_HUB_DEVICE dev;
        dev.server = m_settings.value(QStringLiteral("server")).toString();
        dev.port = m_settings.value(QStringLiteral("port"), kDefaultHubPort).toInt();
        dev.id = m_settings.value(QStringLiteral("id")).toString();
        dev.password = readSecret(hubDeviceSecretKey(dev), kHubDevicePassField);
        m_tcpHubDevices.append(QVariant::fromValue(dev));
    }
    m_settings.endArray();

    m_pairing->read(m_settings);
    m_backupService->store()->read(m_settings);

    for (const int i : SettingsArrays::beginRead(m_settings, QStringLiteral("lastFwUuids"))) {
        m_settings.setArrayIndex(i);
        const QString local = m_settings.value(QStringLiteral("uuidLocal")).toString().toUpper();
        const QString can = m_settings.value(QStringLiteral("uuidCan")).toString().toUpper();
        const int canId = m_settings.value(QStringLiteral("canId"), -1).toInt();
        if (!local.isEmpty() && !can.isEmpty() && canId >= 0)
            m_lastFwUuids.insert(local, qMakePair(can, canId));
    }
    m_settings.endArray();

    m_prefs->readFlags(m_settings);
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
    const QString pass = m_connections->lastHubPassword();
    storeSecret(kHubPassKey, pass);
    if (!keepsLegacyPlainSecret(kHubPassKey, pass)) {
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
    // 0. Passwords first: each goes to the credential store, and the passwords of devices no longer
    // in the list leave it. The store's jobs run event loops, so this happens before the settings
    // change.
    QSet<QString> deviceKeys;
    for (const QVariant &v : qAsConst(m_tcpHubDevices)) {
        const auto dev = v.value<TCP_HUB_DEVICE>();
        storeSecret(hubDeviceSecretKey(dev), dev.password);
        deviceKeys.insert(hubDeviceSecretKey(dev));
    }
    const QStringList known = m_storedSecrets.keys();
    for (const QString &key : known) {
        if (key.startsWith(kHubDevicesKey + QLatin1Char('/')) && !deviceKeys.contains(key))
            storeSecret(key, QString());
    }

    // The command-line tool stores backups in this file too, also while the application runs. Under the
    // merge lock, what it stored meanwhile is read and kept, and the backup arrays reach the file before
    // it can store again.
    SettingsLock::MergeSection merging(m_settings.fileName());
    m_settings.sync();
    if (m_backupService->store()->merge(m_settings))
        QMetaObject::invokeMethod(this, &ZelkInterface::configurationBackupsChanged, Qt::QueuedConnection);

    // 1. BLE names and preferred flags, profiles and hub devices (server, port and ID only).
    m_prefs->writeBle(m_settings);
    m_profiles->write(m_settings);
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
    }
    m_settings.endArray();

    // 2. Paired UUIDs, over the old array.
    m_pairing->write(m_settings);

    // 3. Backups and the CAN-reconnect memory.
    m_backupService->store()->write(m_settings);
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

    // 4. Flags.
    const bool darkMode = m_darkModeSource ? m_darkModeSource()
                                           : m_settings.value(QStringLiteral("darkMode"), true).toBool();
    m_prefs->writeFlags(m_settings, darkMode);

    // 5. One atomic replacement of the file.
    m_settings.sync();
    // A format error only says that the old file did not parse; the new one was written all the same.
    if (m_settings.status() == QSettings::AccessError)
        qCWarning(lcSession) << "Settings could not be written:" << m_settings.fileName();
}

void ZelkInterface::setDarkModeSource(std::function<bool()> source) { m_darkModeSource = std::move(source); }

bool ZelkInterface::hasPairedUuid(const QString &uuid) const { return m_pairing->contains(uuid); }
QStringList ZelkInterface::getPairedUuids() const { return m_pairing->uuids(); }
bool ZelkInterface::addPairedUuid(const QString &uuid) { return m_pairing->add(uuid); }
bool ZelkInterface::deletePairedUuid(const QString &uuid) { return m_pairing->remove(uuid); }
void ZelkInterface::clearPairedUuids() { m_pairing->clear(); }

QVariantList ZelkInterface::getProfiles() const { return m_profiles->list(); }
void ZelkInterface::addProfile(const QVariant &profile) { m_profiles->add(ProfileList::fromVariant(profile)); }
void ZelkInterface::clearProfiles() { m_profiles->clear(); }
void ZelkInterface::deleteProfile(int index) { m_profiles->remove(index); }
void ZelkInterface::moveProfileUp(int index) { m_profiles->moveUp(index); }
void ZelkInterface::moveProfileDown(int index) { m_profiles->moveDown(index); }
MCCONF_TEMP ZelkInterface::getProfile(int index) const { return m_profiles->get(index); }

void ZelkInterface::updateProfile(int index, const QVariant &profile)
{
    m_profiles->update(index, ProfileList::fromVariant(profile));
}

bool ZelkInterface::isProfileInUse(int index) const { return m_profiles->isInUse(index, m_mcConfig); }
MCCONF_TEMP ZelkInterface::createMcconfTemp() const { return ProfileList::defaultProfile(); }

void ZelkInterface::updateMcconfFromProfile(const MCCONF_TEMP &profile)
{
    ProfileList::applyToMcconf(profile, m_mcConfig);
}

void ZelkInterface::storeBleName(const QString &address, const QString &name) { m_prefs->storeBleName(address, name); }
QString ZelkInterface::getBleName(const QString &address) const { return m_prefs->bleName(address); }

void ZelkInterface::storeBlePreferred(const QString &address, bool preferred)
{
    m_prefs->storeBlePreferred(address, preferred);
}

bool ZelkInterface::getBlePreferred(const QString &address) const { return m_prefs->blePreferred(address); }

void ZelkInterface::clearTcpHubDevs() { m_tcpHubDevices.clear(); }

bool ZelkInterface::isIntroDone()
{
    if (m_settings.value(QStringLiteral("introVersion"), -1).toInt() != kIntroVersion)
        m_settings.setValue(QStringLiteral("intro_done"), false);
    return m_settings.value(QStringLiteral("intro_done"), false).toBool();
}

void ZelkInterface::setIntroDone(bool done)
{
    m_settings.setValue(QStringLiteral("introVersion"), kIntroVersion);
    m_settings.setValue(QStringLiteral("intro_done"), done);
}

bool ZelkInterface::useImperialUnits() const { return m_prefs->useImperialUnits(); }
void ZelkInterface::setUseImperialUnits(bool useImperialUnits) { m_prefs->setUseImperialUnits(useImperialUnits); }
bool ZelkInterface::keepScreenOn() const { return m_prefs->keepScreenOn(); }
void ZelkInterface::setKeepScreenOn(bool on) { m_prefs->setKeepScreenOn(on); }
bool ZelkInterface::useWakeLock() const { return m_prefs->useWakeLock(); }
void ZelkInterface::setUseWakeLock(bool on) { m_prefs->setUseWakeLock(on); }
bool ZelkInterface::setWakeLock(bool) { return true; }
bool ZelkInterface::getAllowScreenRotation() const { return m_prefs->allowScreenRotation(); }
void ZelkInterface::setAllowScreenRotation(bool allow) { m_prefs->setAllowScreenRotation(allow); }
bool ZelkInterface::speedGaugeUseNegativeValues() const { return m_prefs->speedGaugeUseNegativeValues(); }
void ZelkInterface::setSpeedGaugeUseNegativeValues(bool use) { m_prefs->setSpeedGaugeUseNegativeValues(use); }
bool ZelkInterface::askQmlLoad() const { return m_prefs->askQmlLoad(); }
void ZelkInterface::setAskQmlLoad(bool ask) { m_prefs->setAskQmlLoad(ask); }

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

QString ZelkInterface::privacyPolicyUrl() const
{
    return m_settings.value(QStringLiteral("privacyPolicyUrl"), QStringLiteral(ZELK_PRIVACY_POLICY_URL))
        .toString()
        .trimmed();
}

bool ZelkInterface::getLoadQmlUiOnConnect() const { return m_prefs->loadQmlUiOnConnect(); }
void ZelkInterface::setLoadQmlUiOnConnect(bool loadQmlUiOnConnect)
{
    m_prefs->setLoadQmlUiOnConnect(loadQmlUiOnConnect);
}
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
