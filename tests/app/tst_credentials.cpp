// Hub passwords and the credential store: a hub login keeps its password out of the settings file,
// a new session reads it back from the store, passwords left in clear by earlier versions move into
// the store, password updates reach the store, and the platform store falls back to memory when no
// secret service answers.

#include "sessionresponder.h"

#include "app/credentialstore.h"
#include "transport/tcphub.h"
#include "transport/tcphubdevice.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Upper bound for each wait on the hub handshake.
constexpr int kWaitMs = 10000;

// The name under which the last hub login password appears, both in the settings file, where
// earlier versions wrote it in clear, and in the credential store.
const QString kHubPassKey = QStringLiteral("tcp_hub_zelk_pass");

// sync() flushes pending settings, so the raw file bytes match what the session wrote. An open
// failure returns empty bytes, which is why callers check for non-empty before searching for a
// password.
QByteArray settingsFileBytes()
{
    QSettings settings;
    settings.sync();
    QFile f(settings.fileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The store key for one hub device, built from the device uuid ("server:port:id").
QString deviceKey(const QString &uuid) { return QStringLiteral("tcpHubDevices/") + uuid; }

// Messages logged while alive, to show that no password reaches a log.
QStringList g_messages;
// Collects every message whatever its type. Messages are not forwarded while this handler is
// installed.
void collectMessage(QtMsgType, const QMessageLogContext &, const QString &msg) { g_messages.append(msg); }
} // namespace

class TestCredentials : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hubLoginKeepsPasswordOutOfSettings();
    void plainValuesMigrate_data();
    void plainValuesMigrate();
    void plainValuesStayWithoutPersistentStore();
    void updateTcpHubPasswordUpdatesStore();
    void platformStoreFallsBackToMemory();

private:
    QTemporaryDir m_settingsDir;
};

void TestCredentials::initTestCase()
{
    // The same isolation as the other test: a temporary settings path and a fixed organisation and
    // application name.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
    // The platform store must never reach a real secret service from a test: a bus address that
    // leads nowhere makes it fail at once.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_settingsDir.filePath("no-bus").toUtf8());
}

// Each test starts with an empty settings file.
void TestCredentials::init() { QSettings().clear(); }

void TestCredentials::hubLoginKeepsPasswordOutOfSettings()
{
    // The password text is distinctive, so finding it in raw file bytes cannot happen by chance.
    const QString pass = QStringLiteral("Hub-Secret-4711");
    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress::LocalHost));
    Responder dev;
    dev.registerWithHub(hub.serverPort(), QStringLiteral("dev1"), pass);
    const QString uuid = QStringLiteral("127.0.0.1:%1:dev1").arg(hub.serverPort());
    // Constructed with true, the store counts as one that outlives the process;
    // plainValuesStayWithoutPersistentStore shows the false case.
    auto store = std::make_shared<MemoryCredentialStore>(true);

    {
        auto session = ZelkInterface::create(store);
        ZelkInterface &zelk = *session;
        zelk.connectTcpHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("dev1"), pass);
        // The handshake only completes when the hub accepted the login with this password.
        QTRY_VERIFY_WITH_TIMEOUT(zelk.fwRx(), kWaitMs);
        // Writes the settings now, so the file can be checked while the session is still alive.
        zelk.storeSettings();

        const QByteArray bytes = settingsFileBytes();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains(pass.toUtf8()));
        QCOMPARE(store->read(kHubPassKey), pass);
        QCOMPARE(store->read(deviceKey(uuid)), pass);

        QSettings settings;
        QVERIFY(!settings.contains(kHubPassKey));
        QCOMPARE(settings.value(QStringLiteral("tcp_hub_zelk_id")).toString(), QStringLiteral("dev1"));
        // Exactly one hub device is remembered, with its server, port and id, but no "pw" entry.
        QCOMPARE(settings.beginReadArray(QStringLiteral("tcpHubDevices")), 1);
        settings.setArrayIndex(0);
        QCOMPARE(settings.value(QStringLiteral("server")).toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings.value(QStringLiteral("port")).toInt(), int(hub.serverPort()));
        QCOMPARE(settings.value(QStringLiteral("id")).toString(), QStringLiteral("dev1"));
        QVERIFY(!settings.contains(QStringLiteral("pw")));
        settings.endArray();
    }
    // The session stored its settings once more on destruction; still no password in the file.
    QVERIFY(!settingsFileBytes().contains(pass.toUtf8()));

    // A new session on the same store gets both passwords back. Because the file never held them,
    // they can only have come from the store.
    ZelkInterface again(nullptr, store);
    QCOMPARE(again.getLastTcpHubZelkPass(), pass);
    const QVariantList devs = again.getTcpHubDevs();
    QCOMPARE(devs.size(), 1);
    QCOMPARE(devs.first().value<TCP_HUB_DEVICE>().uuid(), uuid);
    QCOMPARE(devs.first().value<TCP_HUB_DEVICE>().password, pass);
}

void TestCredentials::plainValuesMigrate_data()
{
    QTest::addColumn<QString>("plain"); // in the settings file, as earlier versions wrote it
    QTest::addColumn<QString>("stored"); // already in the credential store
    QTest::addColumn<QString>("expected");

    // Each device password is the hub password plus "-dev", so the per-device key is checked
    // separately from the login key.
    QTest::newRow("plain only") << "Plain-Pass-1" << QString() << "Plain-Pass-1";
    QTest::newRow("store wins, plain copy dropped") << "Plain-Pass-1"
                                                    << "Store-Pass-2"
                                                    << "Store-Pass-2";
    QTest::newRow("store only") << QString() << "Store-Pass-2"
                                << "Store-Pass-2";
}

void TestCredentials::plainValuesMigrate()
{
    QFETCH(QString, plain);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    const QString uuid = QStringLiteral("127.0.0.1:65101:board");
    const QString devicePlain = plain.isEmpty() ? QString() : plain + QStringLiteral("-dev");
    const QString deviceStored = stored.isEmpty() ? QString() : stored + QStringLiteral("-dev");
    // Every row has a non-empty expected value, so a device password is always expected after
    // migration.
    const QString deviceExpected = expected + QStringLiteral("-dev");
    {
        QSettings settings;
        if (!plain.isEmpty())
            settings.setValue(kHubPassKey, plain);
        settings.beginWriteArray(QStringLiteral("tcpHubDevices"));
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("port"), 65101);
        settings.setValue(QStringLiteral("id"), QStringLiteral("board"));
        if (!devicePlain.isEmpty())
            settings.setValue(QStringLiteral("pw"), devicePlain);
        settings.endArray();
    }
    // A persistent store lets the session drop the clear copies once they are moved.
    auto store = std::make_shared<MemoryCredentialStore>(true);
    if (!stored.isEmpty()) {
        store->write(kHubPassKey, stored);
        store->write(deviceKey(uuid), deviceStored);
    }

    {
        ZelkInterface zelk(nullptr, store);
        QCOMPARE(zelk.getLastTcpHubZelkPass(), expected);
        const QVariantList devs = zelk.getTcpHubDevs();
        QCOMPARE(devs.size(), 1);
        QCOMPARE(devs.first().value<TCP_HUB_DEVICE>().uuid(), uuid);
        QCOMPARE(devs.first().value<TCP_HUB_DEVICE>().password, deviceExpected);
        QCOMPARE(store->read(kHubPassKey), expected);
        QCOMPARE(store->read(deviceKey(uuid)), deviceExpected);
    }

    // Read after the session ends. The device entry ("board") stays, but neither the clear
    // passwords nor the expected ones remain in the file.
    const QByteArray bytes = settingsFileBytes();
    QVERIFY(bytes.contains("board"));
    if (!plain.isEmpty()) {
        QVERIFY(!bytes.contains(plain.toUtf8()));
        QVERIFY(!bytes.contains(devicePlain.toUtf8()));
    }
    QVERIFY(!bytes.contains(expected.toUtf8()));
    QVERIFY(!QSettings().contains(kHubPassKey));
}

void TestCredentials::plainValuesStayWithoutPersistentStore()
{
    // Without a store that outlives the process, an earlier version's clear copy is kept rather than
    // lost at exit; a new password is still never written in clear.
    {
        QSettings settings;
        settings.setValue(kHubPassKey, QStringLiteral("Legacy-Pass-3"));
        settings.beginWriteArray(QStringLiteral("tcpHubDevices"));
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("port"), 65101);
        settings.setValue(QStringLiteral("id"), QStringLiteral("board"));
        settings.setValue(QStringLiteral("pw"), QStringLiteral("Legacy-Dev-3"));
        settings.endArray();
    }
    const QString uuid = QStringLiteral("127.0.0.1:65101:board");
    // With false, the store counts as one that does not outlive the process.
    auto store = std::make_shared<MemoryCredentialStore>(false);
    {
        ZelkInterface zelk(nullptr, store);
        QCOMPARE(zelk.getLastTcpHubZelkPass(), QStringLiteral("Legacy-Pass-3"));
        QCOMPARE(zelk.getTcpHubDevs().first().value<TCP_HUB_DEVICE>().password, QStringLiteral("Legacy-Dev-3"));
        zelk.storeSettings();
    }
    QByteArray bytes = settingsFileBytes();
    // The earlier clear copies survive storeSettings, so they are not lost at exit.
    QVERIFY(bytes.contains("Legacy-Pass-3"));
    QVERIFY(bytes.contains("Legacy-Dev-3"));

    {
        ZelkInterface zelk(nullptr, store);
        // Changing the device password removes the old clear copy and does not write the new one
        // in clear, even though the store does not persist.
        QVERIFY(zelk.updateTcpHubPassword(uuid, QStringLiteral("Changed-Dev-4")));
        zelk.storeSettings();
    }
    bytes = settingsFileBytes();
    QVERIFY(!bytes.contains("Changed-Dev-4"));
    QVERIFY(!bytes.contains("Legacy-Dev-3"));
}

void TestCredentials::updateTcpHubPasswordUpdatesStore()
{
    const QString uuid = QStringLiteral("127.0.0.1:65101:board");
    {
        QSettings settings;
        settings.beginWriteArray(QStringLiteral("tcpHubDevices"));
        settings.setArrayIndex(0);
        settings.setValue(QStringLiteral("server"), QStringLiteral("127.0.0.1"));
        settings.setValue(QStringLiteral("port"), 65101);
        settings.setValue(QStringLiteral("id"), QStringLiteral("board"));
        settings.endArray();
    }
    auto store = std::make_shared<MemoryCredentialStore>(true);
    store->write(deviceKey(uuid), QStringLiteral("Old-Pass-1"));

    ZelkInterface zelk(nullptr, store);
    QCOMPARE(zelk.getTcpHubDevs().first().value<TCP_HUB_DEVICE>().password, QStringLiteral("Old-Pass-1"));
    // An unknown uuid is reported as false and changes nothing.
    QVERIFY(!zelk.updateTcpHubPassword(QStringLiteral("127.0.0.1:65101:other"), QStringLiteral("x")));
    QVERIFY(zelk.updateTcpHubPassword(uuid, QStringLiteral("New-Pass-2")));
    QCOMPARE(store->read(deviceKey(uuid)), QStringLiteral("New-Pass-2"));
    QCOMPARE(zelk.getTcpHubDevs().first().value<TCP_HUB_DEVICE>().password, QStringLiteral("New-Pass-2"));

    // Storing the settings afterwards must neither leak the new password into the file nor drop it
    // from the store.
    zelk.storeSettings();
    QVERIFY(!settingsFileBytes().contains("New-Pass-2"));
    QCOMPARE(store->read(deviceKey(uuid)), QStringLiteral("New-Pass-2"));

    // An emptied password leaves the store instead of lingering there.
    QVERIFY(zelk.updateTcpHubPassword(uuid, QString()));
    QVERIFY(store->read(deviceKey(uuid)).isEmpty());
}

void TestCredentials::platformStoreFallsBackToMemory()
{
    const QString pass = QStringLiteral("Fallback-Pass-9");
    g_messages.clear();
    // The handler is installed before the store is created and removed after it is destroyed, so
    // messages from construction to destruction are collected. The previous handler is restored
    // for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(collectMessage);
    {
        // The D-Bus address set in initTestCase leads nowhere, so the store falls back to memory.
        // Writes succeed, and reads within this object return what was written.
        KeychainCredentialStore store(QStringLiteral("ZELK Tool"));
        QVERIFY(store.read(QStringLiteral("absent")).isEmpty());
        QVERIFY(store.write(kHubPassKey, pass));
        QCOMPARE(store.read(kHubPassKey), pass);
        store.remove(kHubPassKey);
        QVERIFY(store.read(kHubPassKey).isEmpty());
    }
    qInstallMessageHandler(previous);

    int warnings = 0;
    for (const QString &msg : qAsConst(g_messages)) {
        QVERIFY2(!msg.contains(pass), qPrintable(msg));
        if (msg.contains(QStringLiteral("Secure credential storage unavailable")))
            ++warnings;
    }
    // The fallback warning appears exactly once, not once per operation, and no logged message
    // contains the password.
    QCOMPARE(warnings, 1);
}

QTEST_MAIN(TestCredentials)
#include "tst_credentials.moc"
