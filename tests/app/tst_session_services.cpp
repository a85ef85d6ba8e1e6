// The session's services are constant properties, each one object for the life of the session, and the
// command set's requests reach the link (and the replies the command set) without passing through the
// session.

#include "sessionresponder.h"
#include "simfixture.h"

#include "mobile/simulatorlink.h"
#include "protocol/commands.h"
#include "wire/commandcodes.h"

#include <QMetaProperty>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 15000;
// Reads a service the C++ way.
using Accessor = std::function<QObject *(const ZelkInterface &)>;
} // namespace

Q_DECLARE_METATYPE(Accessor)

class TestSessionServices : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void serviceIsAConstantProperty_data();
    void serviceIsAConstantProperty();
    void requestsReachTheLinkWithoutTheSession();

private:
    QTemporaryDir m_settingsDir;
};

void TestSessionServices::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool services test"));
}

void TestSessionServices::serviceIsAConstantProperty_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Accessor>("accessor");
    QTest::newRow("connections") << "connections" << Accessor([](const ZelkInterface &z) { return z.connections(); });
    QTest::newRow("preferences") << "preferences" << Accessor([](const ZelkInterface &z) { return z.preferences(); });
    QTest::newRow("profiles") << "profiles" << Accessor([](const ZelkInterface &z) { return z.profiles(); });
    QTest::newRow("pairing") << "pairing" << Accessor([](const ZelkInterface &z) { return z.pairing(); });
    QTest::newRow("backups") << "backups" << Accessor([](const ZelkInterface &z) { return z.backups(); });
    QTest::newRow("rtlog") << "rtlog" << Accessor([](const ZelkInterface &z) { return z.rtLog(); });
    QTest::newRow("upload") << "upload" << Accessor([](const ZelkInterface &z) { return z.fwUploader(); });
}

void TestSessionServices::serviceIsAConstantProperty()
{
    QFETCH(QString, name);
    QFETCH(Accessor, accessor);
    auto zelk = makeSession();
    const QMetaObject *mo = zelk->metaObject();
    const int index = mo->indexOfProperty(name.toLatin1().constData());
    QVERIFY2(index >= 0, qPrintable(name));
    const QMetaProperty property = mo->property(index);
    QVERIFY(property.isConstant());
    QVERIFY(!property.isWritable());
    auto *service = property.read(zelk.get()).value<QObject *>();
    QVERIFY(service);
    QCOMPARE(service, accessor(*zelk));
    // The service belongs to the session and goes with it.
    QCOMPARE(service->parent(), zelk.get());
}

void TestSessionServices::requestsReachTheLinkWithoutTheSession()
{
    // The session has no relay for the bytes either way.
    const QMetaObject &mo = ZelkInterface::staticMetaObject;
    for (const char *relay :
         {"cmdDataToSend(QByteArray&)", "packetDataToSend(QByteArray&)", "packetReceived(QByteArray&)"})
        QCOMPARE(mo.indexOfMethod(relay), -1);

    SimFixture sim;
    QVERIFY(sim.start());
    auto zelk = makeSession();
    zelk->connectLink(new SimulatorLink(&sim.server));
    QTRY_VERIFY_WITH_TIMEOUT(zelk->fwRx(), kWaitMs);

    // With nothing of the command set connected to the session, a request still arrives at the device
    // and its reply still fills the motor configuration.
    QObject::disconnect(zelk->commands(), nullptr, zelk.get(), nullptr);
    const int before = sim.countRequests(COMM_GET_MCCONF);
    QSignalSpy mc(zelk->mcConfig(), &ConfigParams::updated);
    zelk->commands()->getMcconf();
    QTRY_COMPARE_WITH_TIMEOUT(sim.countRequests(COMM_GET_MCCONF), before + 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(mc.size(), 1, kWaitMs);
}

QTEST_MAIN(TestSessionServices)

#include "tst_session_services.moc"
