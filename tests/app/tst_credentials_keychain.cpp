// Hub passwords in the platform's real secret service: a password one process keeps is read by the
// next, and a clear-text password left in the settings file by an earlier version moves into the
// service and out of the file. Each step is a process of its own, so nothing is shared in memory.
// Runs only on a private secret service (tests/common/with-secret-service.sh); elsewhere it skips
// rather than touch the user's keyring.

#include "app/credentialstore.h"
#include "app/zelkinterface.h"
#include "transport/tcphubdevice.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPass = QStringLiteral("Keyring-Secret-0815");
const QString kLegacy = QStringLiteral("Legacy-Clear-4242");

// Child steps, each in a fresh process with the platform store.
int childStep(const QString &step)
{
    QTextStream out(stdout);
    ZelkInterface zelk; // the platform's secret service
    if (step == QLatin1String("read")) {
        out << zelk.getLastTcpHubZelkPass() << '\n';
        for (const QVariant &v : zelk.getTcpHubDevs())
            out << v.value<TCP_HUB_DEVICE>().password << '\n';
        return 0;
    }
    if (step == QLatin1String("update")) {
        // A known device gets a new password; storeSettings keeps it in the service only.
        if (!zelk.updateTcpHubPassword(QStringLiteral("127.0.0.1:65101:board"), kPass))
            return 3;
        zelk.storeSettings();
        return 0;
    }
    return 2;
}

QString runChild(const QString &step, const QString &settingsDir)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZELK_KEYCHAIN_STEP", step);
    env.insert("ZELK_KEYCHAIN_SETTINGS", settingsDir);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    if (!child.waitForFinished(60000) || child.exitCode() != 0)
        return QStringLiteral("<step %1 failed: %2>").arg(step, QString::fromUtf8(child.readAllStandardError()));
    return QString::fromUtf8(child.readAllStandardOutput());
}

void initApp(const QString &settingsDir)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir);
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool"));
}

} // namespace

class TestCredentialsKeychain : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void clearTextMovesIntoServiceAndStays();

private:
    QTemporaryDir m_settingsDir;
};

void TestCredentialsKeychain::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("ZELK_SECRET_SERVICE_BUS"))
        QSKIP("needs a private secret service: run under tests/common/with-secret-service.sh");
    initApp(m_settingsDir.path());
}

void TestCredentialsKeychain::clearTextMovesIntoServiceAndStays()
{
    {
        QSettings settings;
        settings.setValue("tcp_hub_zelk_pass", kLegacy);
        settings.beginWriteArray("tcpHubDevices");
        settings.setArrayIndex(0);
        settings.setValue("server", "127.0.0.1");
        settings.setValue("port", 65101);
        settings.setValue("id", "board");
        settings.setValue("pw", kLegacy + "-dev");
        settings.endArray();
    }
    // First process: reads the clear-text values, which move into the service.
    QCOMPARE(runChild("read", m_settingsDir.path()), kLegacy + "\n" + kLegacy + "-dev\n");
    QFile file(QSettings().fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    QVERIFY(bytes.contains("board"));
    QVERIFY(!bytes.contains(kLegacy.toUtf8()));

    // Second process: nothing in the file any more, the service still has both.
    QCOMPARE(runChild("read", m_settingsDir.path()), kLegacy + "\n" + kLegacy + "-dev\n");

    // A password written by one process is read by the next.
    QCOMPARE(runChild("update", m_settingsDir.path()), QString());
    QCOMPARE(runChild("read", m_settingsDir.path()), kLegacy + "\n" + kPass + "\n");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(kPass.toUtf8()));
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet("ZELK_KEYCHAIN_STEP")) {
        QCoreApplication app(argc, argv);
        initApp(qEnvironmentVariable("ZELK_KEYCHAIN_SETTINGS"));
        return childStep(qEnvironmentVariable("ZELK_KEYCHAIN_STEP"));
    }
    QCoreApplication app(argc, argv);
    TestCredentialsKeychain test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_credentials_keychain.moc"
