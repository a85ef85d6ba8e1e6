// Time from connectTcp until the handshake accepted the device and both configurations arrived, against
// a device on loopback TCP, next to the same number of request/reply round trips on a bare socket pair.
// The handshake's first request waits for the poll timer (every fourth 20 ms tick), which dominates.

#include "tests/app/sessionresponder.h"

#include "protocol/commands.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

namespace {

constexpr int kRoundTrips = 3; // firmware version, motor configuration, application configuration
constexpr int kGuardMs = 10000;

void BM_SessionConnectToConfigs(benchmark::State &state)
{
    Responder dev;
    dev.listenTcp();
    for (auto _ : state) {
        auto zelk = makeSession();
        QEventLoop loop;
        int got = 0;
        QObject::connect(zelk.get(), &ZelkInterface::fwRxChanged, [&](bool rx, bool) {
            if (rx) {
                zelk->commands()->getMcconf();
                zelk->commands()->getAppConf();
            }
        });
        QObject::connect(zelk->mcConfig(), &ConfigParams::updated, [&]() { if (++got == 2) loop.quit(); });
        QObject::connect(zelk->appConfig(), &ConfigParams::updated, [&]() { if (++got == 2) loop.quit(); });
        QTimer::singleShot(kGuardMs, &loop, &QEventLoop::quit);

        QElapsedTimer t;
        t.start();
        zelk->connectTcp(QStringLiteral("127.0.0.1"), dev.tcpPort());
        loop.exec();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        if (got != 2)
            state.SkipWithError("configurations not received");
        zelk->disconnectPort();
    }
}

void BM_BareLoopbackRoundTrips(benchmark::State &state)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket *peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&]() {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&]() {
            peer->readAll();
            peer->write(QByteArray(600, 'r'));
        });
    });
    for (auto _ : state) {
        QTcpSocket client;
        QEventLoop loop;
        int replies = 0;
        QObject::connect(&client, &QTcpSocket::connected, [&]() { client.write(QByteArray(8, 'q')); });
        QObject::connect(&client, &QTcpSocket::readyRead, [&]() {
            client.readAll();
            if (++replies == kRoundTrips)
                loop.quit();
            else
                client.write(QByteArray(8, 'q'));
        });
        QTimer::singleShot(kGuardMs, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        loop.exec();
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        client.abort();
    }
}

BENCHMARK(BM_SessionConnectToConfigs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_BareLoopbackRoundTrips)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
