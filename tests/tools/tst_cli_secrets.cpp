// zelk-cli against a real secret service (CTest runs this under tests/common/with-secret-service.sh):
// a hub connection through the tool leaves no item of the application in the platform's credential
// storage, and the hub password the app remembers there stays as it was.

#include "app/credentialstore.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "tools/cli/cliexit.h"
#include "transport/tcphub.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kProcessWaitMs = 60000;
const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");
// The service name under which the app keeps its hub passwords, and the key of the last one used.
const QString kAppService = QStringLiteral("ZELK Tool");
const QString kHubPassKey = QStringLiteral("tcp_hub_zelk_pass");

QString cliExecutable()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/zelk-cli"));
}

// One property of an object of the secret service, as the raw D-Bus argument.
QDBusArgument secretProperty(const QString &path, const QString &interface, const QString &name)
{
    QDBusInterface props(kSecretsService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                         QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> reply = props.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant().value<QDBusArgument>() : QDBusArgument();
}

QList<QDBusObjectPath> objectPaths(const QDBusArgument &arg)
{
    QList<QDBusObjectPath> paths;
    if (arg.currentType() == QDBusArgument::ArrayType)
        arg >> paths;
    return paths;
}

// Every item in every collection of the secret service, each as its path and attributes.
QStringList secretItems()
{
    QStringList items;
    const auto collections = objectPaths(secretProperty(QStringLiteral("/org/freedesktop/secrets"),
                                                        QStringLiteral("org.freedesktop.Secret.Service"),
                                                        QStringLiteral("Collections")));
    for (const QDBusObjectPath &collection : collections) {
        const auto paths = objectPaths(secretProperty(
            collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items")));
        for (const QDBusObjectPath &item : paths) {
            QMap<QString, QString> attributes;
            const QDBusArgument arg = secretProperty(item.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                                                     QStringLiteral("Attributes"));
            if (arg.currentType() == QDBusArgument::MapType)
                arg >> attributes;
            QStringList pairs;
            for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
                pairs << it.key() + QLatin1Char('=') + it.value();
            items << item.path() + QLatin1Char(' ') + pairs.join(QLatin1Char(','));
        }
    }
    items.sort();
    return items;
}

} // namespace

class TestCliSecrets : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void hubConnectionLeavesNoSecret();

private:
    QTemporaryDir m_dir;
};

void TestCliSecrets::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<QProcess::ExitStatus>();
    QVERIFY(m_dir.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("zelk-cli-secrets-test"));
    // Without a secret service this test proves nothing: it fails instead of passing on an empty store.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    QVERIFY2(bus && bus->isServiceRegistered(kSecretsService).value(),
             "no secret service on the session bus: run this test under tests/common/with-secret-service.sh");
}

void TestCliSecrets::hubConnectionLeavesNoSecret()
{
    // What the app remembers: its last hub password, in the platform's storage.
    {
        KeychainCredentialStore app(kAppService);
        QVERIFY(app.write(kHubPassKey, QStringLiteral("app-remembered-pw")));
        QVERIFY2(app.persists(), "the secret service refused the write");
    }
    const QStringList before = secretItems();
    QCOMPARE(before.size(), 1);

    TcpHub hub;
    QVERIFY(hub.start(0, QHostAddress(QHostAddress::LocalHost)));
    SimBus bus;
    SimServer server(&bus);
    QString error;
    QVERIFY2(SimScenario::load(SimScenario::defaultScenarioJson(), &bus, &error), qPrintable(error));
    server.connectToHub(QStringLiteral("127.0.0.1"), hub.serverPort(), QStringLiteral("bench-k"),
                        QStringLiteral("tool-pass-77"));
    QTRY_VERIFY_WITH_TIMEOUT(hub.isDeviceRegistered(QStringLiteral("bench-k")), 10000);
    const QString passFile = m_dir.filePath("hubpass");
    {
        QFile f(passFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("tool-pass-77\n");
    }

    QProcess process;
    QSignalSpy finished(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished));
    process.start(cliExecutable(), {"--hub", QStringLiteral("127.0.0.1:%1").arg(hub.serverPort()), "--id", "bench-k",
                                    "--pass-file", passFile, "info"});
    // The simulator lives in this process: keep its event loop running while the tool talks to it.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, kProcessWaitMs);
    QVERIFY2(process.exitCode() == CliOk, process.readAllStandardError().constData());

    // No item was added, and the app's remembered password was not replaced by the tool's.
    QCOMPARE(secretItems(), before);
    KeychainCredentialStore app(kAppService);
    QCOMPARE(app.read(kHubPassKey), QStringLiteral("app-remembered-pw"));
    QVERIFY(app.persists());
    server.disconnectFromHub();
}

QTEST_MAIN(TestCliSecrets)
#include "tst_cli_secrets.moc"
