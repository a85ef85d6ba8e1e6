/*
 * Runs a package's isCompatible test outside the application. check starts the checker executable,
 * whose main is checkerMain, sends it one compact JSON request on standard input and reads "true"
 * or "false" from its standard output. requestJson and rxpFromJson are the two halves of that
 * request and must stay in step, field for field. Inside the checker, runTest builds a QQmlEngine
 * whose network managers refuse every request and whose URL interceptor admits only the toolkit's
 * own modules, then calls isCompatible with the decoded FW_RX_PARAMS. Each failure on either side
 * ends in NotChecked with a reason for the user.
 */
#include "scripting/packagecompat.h"

#include "scripting/scriptinglogging.h"
#include "wire/eventwait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJSValue>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELK_HAS_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ZELK_HAS_ADDRESS_SANITIZER
#define ZELK_HAS_ADDRESS_SANITIZER 0
#endif

namespace {

// Empty until setCheckerPath is called; checkerPath then searches near the application.
QString g_checkerPath;

// The checker process, started under the memory limit. An address-sanitizer build reserves terabytes
// of address space for its own bookkeeping and runs without it.
class LimitedChecker : public QProcess
{
protected:
    // setupChildProcess runs in the child after fork and before exec, so the limit binds only the
    // checker. RLIMIT_AS sets the soft and hard address-space caps to kMemoryLimitBytes (512 MiB),
    // and any allocation beyond that fails inside the checker.
    void setupChildProcess() override
    {
#if !defined(__SANITIZE_ADDRESS__) && !ZELK_HAS_ADDRESS_SANITIZER
        const struct rlimit limit = {rlim_t(PackageCompat::kMemoryLimitBytes),
                                     rlim_t(PackageCompat::kMemoryLimitBytes)};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
    }
};

// A reply that fails at once: the checker's engine has no network.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(const QNetworkRequest &request, QObject *parent) : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOpenMode(QIODevice::ReadOnly);
        setError(ContentAccessDenied, QStringLiteral("Network access is off"));
        // The zero-delay timer postpones the error and finished signals to a later pass of the
        // event loop, after the caller has connected to the reply that createRequest returned.
        QTimer::singleShot(0, this, [this]() {
            emit errorOccurred(ContentAccessDenied);
            setFinished(true);
            emit finished();
        });
    }
    // There is nothing to stop: the reply has already failed.
    void abort() override { }

protected:
    // Returning -1 tells any reader that no data will come.
    qint64 readData(char *, qint64) override { return -1; }
};

class RefusingManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override
    {
        // Every operation, GET, POST or any other, gets a refused reply, which the manager owns as
        // its parent.
        return new RefusedReply(request, this);
    }
};

class RefusingFactory : public QQmlNetworkAccessManagerFactory
{
public:
    // The engine calls create for each network manager it needs, and every one of them refuses.
    QNetworkAccessManager *create(QObject *parent) override { return new RefusingManager(parent); }
};

// Only the toolkit's own QML modules may be read; every other URL becomes one that cannot load.
class ModulesOnlyInterceptor : public QQmlAbstractUrlInterceptor
{
public:
    ModulesOnlyInterceptor()
        : m_modules(QDir(QLibraryInfo::location(QLibraryInfo::Qml2ImportsPath)).canonicalPath()) { }

    QUrl intercept(const QUrl &url, DataType) override
    {
        // Empty URLs pass unchanged. qrc URLs under /qt-project.org/ hold Qt's own built-in QML
        // resources.
        if (url.isEmpty()
            || (url.scheme() == QLatin1String("qrc") && url.path().startsWith(QLatin1String("/qt-project.org/"))))
            return url;
        if (url.isLocalFile()) {
            // canonicalFilePath resolves symlinks and "..", so a path such as
            // "<modules>/../../etc/x" cannot pass the prefix test. It is empty for a file that
            // does not exist, and such a file fails the test.
            const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
            // With an empty module path, no local file passes. The trailing '/' stops a sibling
            // such as ".../qml2" from matching ".../qml".
            if (!m_modules.isEmpty() && path.startsWith(m_modules + QLatin1Char('/')))
                return url;
        }
        // No handler serves the "refused:" scheme, so loading that URL fails.
        return QUrl(QStringLiteral("refused:"));
    }

private:
    QString m_modules;
};

// Runs the test in this (the checker's) process. Returns 0 and prints the answer when it ran.
int runTest(const QJsonObject &request)
{
    const QString qml = request.value(QStringLiteral("qml")).toString();
    const FW_RX_PARAMS rxp = PackageCompat::rxpFromJson(request.value(QStringLiteral("rxp")).toObject());

    // The registration lets toScriptValue below turn FW_RX_PARAMS into a JavaScript value.
    qRegisterMetaType<FW_RX_PARAMS>("FW_RX_PARAMS");
    QQmlEngine engine;
    RefusingFactory factory;
    ModulesOnlyInterceptor interceptor;
    engine.setNetworkAccessManagerFactory(&factory);
    engine.setUrlInterceptor(&interceptor);
    engine.setOfflineStoragePath(QString());

    QQmlComponent component(&engine);
    component.setData(qml.toUtf8(), QUrl());
    QObject *object = component.create();
    auto *item = qobject_cast<QQuickItem *>(object);
    // The root object must be a QQuickItem. Any other root, or a creation error, prints the
    // component's errors to stderr and returns 2, which check reports as a failed test.
    if (!item) {
        for (const QQmlError &e : component.errors())
            std::fprintf(stderr, "%s\n", qPrintable(e.toString()));
        delete object;
        return 2;
    }
    // CppOwnership keeps the JavaScript garbage collector from deleting the item once newQObject
    // wraps it, since it is deleted explicitly here.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    QJSValue isCompatible = engine.newQObject(item).property(QStringLiteral("isCompatible"));
    if (!isCompatible.isCallable()) {
        delete object;
        return 2;
    }
    const QJSValue result = isCompatible.call({engine.toScriptValue(QVariant::fromValue(rxp))});
    delete object;
    // A test that throws has not answered.
    if (result.isError())
        return 2;
    // toBool counts any truthy return, such as 1 or "yes", as compatible.
    std::fputs(result.toBool() ? "true\n" : "false\n", stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace

namespace PackageCompat {

void setCheckerPath(const QString &path) { g_checkerPath = path; }

QString checkerPath()
{
    // A path that has been set wins, without checking that it is executable.
    if (!g_checkerPath.isEmpty())
        return g_checkerPath;
    const QString dir = QCoreApplication::applicationDirPath();
    // The application directory is tried before its "tools" subdirectory, and the first executable
    // candidate is used.
    for (const QString &candidate : {dir + QLatin1Char('/') + QLatin1String(kCheckerName),
                                     dir + QLatin1String("/tools/") + QLatin1String(kCheckerName)}) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return QString();
}

QJsonObject requestJson(const QString &qml, const FW_RX_PARAMS &rxp)
{
    // The uuid travels as a hex string because JSON has no byte type. hwConfCrc travels as a
    // double, which holds every quint32 exactly; 4294967295 would not fit in an int.
    const QJsonObject r{{"major", rxp.major},
                        {"minor", rxp.minor},
                        {"fwName", rxp.fwName},
                        {"hw", rxp.hw},
                        {"uuid", QString::fromLatin1(rxp.uuid.toHex())},
                        {"isPaired", rxp.isPaired},
                        {"isTestFw", rxp.isTestFw},
                        {"hwType", int(rxp.hwType)},
                        {"customConfigNum", rxp.customConfigNum},
                        {"hasQmlHw", rxp.hasQmlHw},
                        {"qmlHwFullscreen", rxp.qmlHwFullscreen},
                        {"hasQmlApp", rxp.hasQmlApp},
                        {"qmlAppFullscreen", rxp.qmlAppFullscreen},
                        {"nrfNameSupported", rxp.nrfNameSupported},
                        {"nrfPinSupported", rxp.nrfPinSupported},
                        {"hwConfCrc", double(rxp.hwConfCrc)}};
    return QJsonObject{{"qml", qml}, {"rxp", r}};
}

FW_RX_PARAMS rxpFromJson(const QJsonObject &o)
{
    FW_RX_PARAMS rxp;
    // Missing major and minor read as -1, other missing numbers as 0 and missing flags as false.
    rxp.major = o.value("major").toInt(-1);
    rxp.minor = o.value("minor").toInt(-1);
    rxp.fwName = o.value("fwName").toString();
    rxp.hw = o.value("hw").toString();
    rxp.uuid = QByteArray::fromHex(o.value("uuid").toString().toLatin1());
    rxp.isPaired = o.value("isPaired").toBool();
    rxp.isTestFw = o.value("isTestFw").toInt();
    const int hwType = o.value("hwType").toInt();
    // Any hwType other than the two named ones, including a missing one, falls back to
    // HW_TYPE_ZELK.
    rxp.hwType = hwType == HW_TYPE_ZELK_BMS        ? HW_TYPE_ZELK_BMS
                 : hwType == HW_TYPE_CUSTOM_MODULE ? HW_TYPE_CUSTOM_MODULE
                                                   : HW_TYPE_ZELK;
    rxp.customConfigNum = o.value("customConfigNum").toInt();
    rxp.hasQmlHw = o.value("hasQmlHw").toBool();
    rxp.qmlHwFullscreen = o.value("qmlHwFullscreen").toBool();
    rxp.hasQmlApp = o.value("hasQmlApp").toBool();
    rxp.qmlAppFullscreen = o.value("qmlAppFullscreen").toBool();
    rxp.nrfNameSupported = o.value("nrfNameSupported").toBool();
    rxp.nrfPinSupported = o.value("nrfPinSupported").toBool();
    rxp.hwConfCrc = quint32(o.value("hwConfCrc").toDouble());
    return rxp;
}

Outcome check(const QString &qml, const FW_RX_PARAMS &rxp)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("PackageCompat", text); };
    const auto notChecked = [](const QString &reason) { return Outcome{Result::NotChecked, reason}; };
    const QString checker = checkerPath();
    if (checker.isEmpty()) {
        qCWarning(lcScripting) << "Package compatibility checker not found";
        return notChecked(tr("The compatibility checker (%1) is not installed.").arg(QLatin1String(kCheckerName)));
    }
    // LimitedChecker makes the memory limit apply to the child process.
    LimitedChecker process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the checker run without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    // Separate channels keep the component errors on stderr out of the answer read from stdout.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(checker, QStringList());
    if (!process.waitForStarted(kTimeoutMs)) {
        qCWarning(lcScripting) << "Package compatibility checker did not start:" << process.errorString();
        return notChecked(tr("The compatibility checker could not be started."));
    }
    // The whole request goes in one write. Closing the write channel gives the checker end of
    // input, which ends its readAll.
    process.write(QJsonDocument(requestJson(qml, rxp)).toJson(QJsonDocument::Compact));
    process.closeWriteChannel();

    // Events keep running while the test runs; a test that takes too long is ended.
    EventWait::waitSignal(&process, SIGNAL(finished(int, QProcess::ExitStatus)), kTimeoutMs);
    // Still running means the wait timed out. waitForFinished after kill reaps the process before
    // the QProcess is destroyed.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        qCWarning(lcScripting) << "Package compatibility test did not finish in time";
        return notChecked(tr("The package's compatibility test did not finish in time."));
    }
    // A crash, such as hitting the memory limit, gives CrashExit. The checker's return of 2 gives
    // a nonzero exit code.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return notChecked(tr("The package's compatibility test failed."));
    // trimmed removes the newline written after the answer.
    const QByteArray answer = process.readAllStandardOutput().trimmed();
    if (answer == "true")
        return Outcome{Result::Compatible, QString()};
    if (answer == "false")
        return Outcome{Result::Incompatible, QString()};
    return notChecked(tr("The package's compatibility test gave no answer."));
}

int checkerMain(int argc, char **argv)
{
    // The platform is set before QGuiApplication is constructed, because the platform plugin is
    // chosen at construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFile in;
    // Reads until the parent closes the pipe, so exactly one request is taken.
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 2;
    const QJsonDocument doc = QJsonDocument::fromJson(in.readAll());
    if (!doc.isObject())
        return 2;
    // runTest's return value becomes the process exit code that check examines.
    return runTest(doc.object());
}

} // namespace PackageCompat
