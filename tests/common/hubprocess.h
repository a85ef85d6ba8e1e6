#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <sys/resource.h>

// A process started with a lower open-file limit (soft and hard), when fileLimit is set: how a hub on
// a small server meets a flood.
class LimitedProcess : public QProcess
{
public:
    rlim_t fileLimit = 0;

protected:
    void setupChildProcess() override
    {
        if (fileLimit > 0) {
            const struct rlimit limit = {fileLimit, fileLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
};

// Finds the zelk-hub executable of this build (or the one named by ZELK_HUB_BIN).
inline QString hubExecutable()
{
    const QString fromEnv = qEnvironmentVariable("ZELK_HUB_BIN");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../tools/zelk-hub");
    return QFileInfo(path).isExecutable() ? QDir::cleanPath(path) : QString();
}

// Starts zelk-hub on a free loopback port and returns that port, or 0 on failure.
inline quint16 startHubProcess(QProcess &process, const QString &program, int waitMs = 10000)
{
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardError);
    process.start(program, {"--port", "0", "--listen", "127.0.0.1"});
    if (!process.waitForStarted(waitMs)) {
        return 0;
    }
    QByteArray err;
    const QRegularExpression re("listening on \\S+ port (\\d+)");
    while (process.waitForReadyRead(waitMs)) {
        err += process.readAllStandardError();
        const auto m = re.match(QString::fromLocal8Bit(err));
        if (m.hasMatch()) {
            return quint16(m.captured(1).toUInt());
        }
    }
    return 0;
}
