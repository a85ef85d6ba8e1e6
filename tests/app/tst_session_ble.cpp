// The session over BLE end to end: the BLE transport on a stand-in of the platform whose UART service
// carries the bytes to and from the simulator in pieces of at most 20 bytes. The handshake, a
// configuration read, the pairing refusal of a paired device that is not in the list, and an
// unintended disconnect followed by the reconnection the interface makes.

#include "sessionresponder.h"

#include "fakebleplatform.h"
#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simscenario.h"
#include "simulator/simserver.h"
#include "transport/bleuart.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kWaitMs = 15000;
const QString kAddr = QStringLiteral("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
const QString kLocalUuid = QStringLiteral("3A0F5C1D2E4B6A7980C1D2E3");

// The default scenario, with the local device's firmware reporting the pairing flag when asked.
QByteArray scenario(bool paired)
{
    QJsonObject root = QJsonDocument::fromJson(SimScenario::defaultScenarioJson()).object();
    QJsonArray devs = root.value("devices").toArray();
    QJsonObject local = devs.at(0).toObject();
    QJsonObject fw = local.value("firmware").toObject();
    fw.insert("paired", paired);
    local.insert("firmware", fw);
    devs[0] = local;
    root.insert("devices", devs);
    return QJsonDocument(root).toJson();
}

// A simulated bus reached over the BLE stand-in, and a session whose BLE transport uses it.
struct BleFixture
{
    SimBus bus;
    SimServer server{&bus};
    FakeBlePlatform platform;
    std::unique_ptr<ZelkInterface> zelk;

    explicit BleFixture(bool paired = false)
    {
        QString error;
        if (!SimScenario::load(scenario(paired), &bus, &error))
            qFatal("scenario does not load: %s", qPrintable(error));
        platform.simulator = &server;
        zelk = makeSession();
        zelk->bleDevice()->setPlatform(&platform);
    }

    // Every piece that crossed the radio either way was at most 20 bytes.
    bool piecesFit() const
    {
        for (const auto &c : platform.centrals) {
            if (!c)
                continue;
            for (const QByteArray &w : c->rxWrites) {
                if (w.isEmpty() || w.size() > BleUart::kMaxWriteChunk)
                    return false;
            }
        }
        return true;
    }
};

void setPairedUuids(const QStringList &uuids)
{
    QSettings settings;
    settings.beginWriteArray(QStringLiteral("pairedUuids"));
    for (int i = 0; i < uuids.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("uuid"), uuids.at(i));
    }
    settings.endArray();
}
} // namespace

class TestSessionBle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QSettings().clear(); }
    void handshakeAndConfigurationRead();
    void pairingRefusal_data();
    void pairingRefusal();
    void unintendedDisconnectAndReconnect();

private:
    QTemporaryDir m_settingsDir;
};

void TestSessionBle::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    QCoreApplication::setOrganizationName(QStringLiteral("ZELK"));
    QCoreApplication::setApplicationName(QStringLiteral("ZELK Tool BLE session test"));
}

void TestSessionBle::handshakeAndConfigurationRead()
{
    BleFixture f;
    QSignalSpy rx(f.zelk.get(), &ZelkInterface::fwRxChanged);
    f.zelk->connectBle(kAddr);
    QTRY_VERIFY_WITH_TIMEOUT(f.zelk->fwRx(), kWaitMs);
    QCOMPARE(rx.first().at(1).toBool(), false); // fully supported
    QCOMPARE(f.zelk->getConnectedUuid(), kLocalUuid);
    QCOMPARE(f.zelk->getConnectedPortName(), QStringLiteral("Connected (BLE) to {12-9A-DE-12-F0}"));
    QSettings settings;
    QCOMPARE(settings.value("connection_type").toInt(), int(ZelkInterface::ConnBle));
    QCOMPARE(settings.value("ble_addr").toString(), kAddr);

    QSignalSpy mc(f.zelk->mcConfig(), &ConfigParams::updated);
    f.zelk->commands()->getMcconf();
    QTRY_COMPARE_WITH_TIMEOUT(mc.size(), 1, kWaitMs);
    // The configuration is far larger than one piece: it came back in many notifications.
    QVERIFY(f.piecesFit());

    f.zelk->disconnectPort();
    QVERIFY(!f.zelk->isPortConnected());
    QVERIFY(!f.zelk->fwRx());
    QVERIFY(!f.zelk->bleDevice()->isConnected());
}

void TestSessionBle::pairingRefusal_data()
{
    QTest::addColumn<QStringList>("paired");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("not in the list") << QStringList{QStringLiteral("001122334455667788990011")} << false;
    QTest::newRow("in the list") << QStringList{kLocalUuid} << true;
}

void TestSessionBle::pairingRefusal()
{
    QFETCH(QStringList, paired);
    QFETCH(bool, accepted);
    setPairedUuids(paired);
    BleFixture f(true);
    QSignalSpy dialogs(f.zelk.get(), &ZelkInterface::messageDialog);
    f.zelk->connectBle(kAddr);
    if (accepted) {
        QTRY_VERIFY_WITH_TIMEOUT(f.zelk->fwRx(), kWaitMs);
        QVERIFY(f.zelk->isPortConnected());
        for (const auto &d : dialogs)
            QVERIFY(d.at(0).toString() != QStringLiteral("Pairing"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.isEmpty(), kWaitMs);
        QCOMPARE(dialogs.first().at(0).toString(), QStringLiteral("Pairing"));
        QVERIFY(dialogs.first().at(1).toString().startsWith(
            QStringLiteral("This device is not paired to your local version of ZELK Tool.")));
        QVERIFY(!f.zelk->isPortConnected());
        QVERIFY(!f.zelk->fwRx());
        QVERIFY(!f.zelk->bleDevice()->isConnected());
    }
}

void TestSessionBle::unintendedDisconnectAndReconnect()
{
    BleFixture f;
    QSignalSpy lost(f.zelk.get(), &ZelkInterface::unintentionalBleDisconnect);
    // As the main window does: connect again to the last BLE address.
    QObject::connect(f.zelk.get(), &ZelkInterface::unintentionalBleDisconnect, f.zelk.get(),
                     [&f]() { f.zelk->connectBle(f.zelk->getLastBleAddr()); });
    f.zelk->connectBle(kAddr);
    QTRY_VERIFY_WITH_TIMEOUT(f.zelk->fwRx(), kWaitMs);
    const int requestsBefore = f.bus.requests().size();

    QSignalSpy rx(f.zelk.get(), &ZelkInterface::fwRxChanged);
    f.platform.lastCentral()->loseLink();
    QCOMPARE(lost.size(), 1);
    QCOMPARE(rx.first().at(0).toBool(), false);
    // The new link runs the handshake again.
    QTRY_COMPARE_WITH_TIMEOUT(rx.size(), 2, kWaitMs);
    QCOMPARE(rx.at(1).at(0).toBool(), true);
    QVERIFY(f.zelk->isPortConnected());
    QCOMPARE(f.platform.centrals.size(), 2);
    QVERIFY(f.bus.requests().size() > requestsBefore);
    QCOMPARE(f.zelk->getConnectedUuid(), kLocalUuid);
}

QTEST_MAIN(TestSessionBle)
#include "tst_session_ble.moc"
