// Scripts, packages and the device QML area: lisp-upload, lisp-read, lisp-erase, lisp-stream,
// lisp-repl, pkg-info, pkg-install, qml-upload and qml-erase.

#include "tools/cli/cli.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "scripting/codeloader.h"
#include "scripting/qmlarea.h"
#include "scripting/scriptimage.h"
#include "scripting/scriptimagebuilder.h"
#include "scripting/zelkpackagefile.h"
#include "tools/cli/cliexit.h"
#include "tools/cli/cliprogress.h"
#include "tools/cli/clisession.h"
#include "tools/cli/cliwait.h"
#include "wire/boundedfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

#include <cstdio>

namespace {
// Replies of the interpreter to one REPL line end when it has been quiet this long.
constexpr int kReplFirstReplyMs = 3000;
// After the first print of a reply, the REPL waits only this long for more output.
constexpr int kReplQuietMs = 300;
// How long lisp-upload --run waits for the device to answer the start request.
constexpr int kSetRunningTimeoutMs = 3000;

// Decodes as UTF-8 up to the first NUL byte, or the whole array if there is none; "ab\0cd" gives
// "ab".
QString untilZero(const QByteArray &bytes)
{
    const int end = bytes.indexOf('\0');
    return QString::fromUtf8(end < 0 ? bytes : bytes.left(end));
}
} // namespace

// Reads and checks the local input of the script, package and QML commands into m_commandData,
// which runScriptCommand and runPkgInfo later use. A failure returns CliUsage with its reason;
// commands needing no input return CliOk.
int ZelkCli::prepareScriptCommand()
{
    using C = CliOptions::Command;
    switch (m_options.command) {
    case C::LispUpload: {
        QByteArray bytes;
        QString error;
        if (!BoundedFile::read(m_options.file, ScriptImage::kMaxSourceFileBytes, &bytes, &error))
            return fail(CliUsage, error);
        // The canonical path of the script's folder is given to the builder along with the source
        // text.
        const QString baseDir = QFileInfo(QFileInfo(m_options.file).absolutePath()).canonicalFilePath();
        // The builder reports problems through the callback, which keeps the last one. An empty
        // image means the build failed, and that message becomes the error.
        m_commandData = ScriptImageBuilder::build(
            untilZero(bytes), baseDir, m_options.reduce,
            [&](const QString &title, const QString &msg) { error = title + QStringLiteral(": ") + msg; });
        if (m_commandData.isEmpty())
            return fail(CliUsage, error);
        return CliOk;
    }
    case C::LispStream:
    case C::QmlUpload:
    case C::PkgInstall:
    case C::PkgInfo: {
        const bool package = m_options.command == C::PkgInstall || m_options.command == C::PkgInfo;
        // The size limit depends on the kind of file: packages, QML, or script source for
        // lisp-stream.
        const qint64 limit = package                             ? ZelkPackageFile::kMaxFileBytes
                             : m_options.command == C::QmlUpload ? QmlArea::kMaxSourceFileBytes
                                                                 : ScriptImage::kMaxSourceFileBytes;
        QString error;
        if (!BoundedFile::read(m_options.file, limit, &m_commandData, &error))
            return fail(CliUsage, error);
        // The package is decoded here only to reject a bad file early. runPkgInfo and the install
        // read m_commandData again.
        if (package && !ZelkPackageFile::decode(m_commandData).loadOk)
            return fail(CliUsage, tr("%1 is not a valid package file").arg(m_options.file));
        return CliOk;
    }
    case C::LispRead:
        // "-" means standard output. Otherwise only the target's folder must exist, and the file
        // itself is created later.
        if (m_options.file != QLatin1String("-") && !QFileInfo(QFileInfo(m_options.file).absolutePath()).isDir())
            return fail(CliUsage, tr("cannot write %1: the folder does not exist").arg(m_options.file));
        return CliOk;
    default:
        return CliOk;
    }
}

int ZelkCli::runPkgInfo()
{
    // The package was already checked when it was loaded, so the decode result is used without
    // testing loadOk again.
    const ZelkPackage pkg = ZelkPackageFile::decode(m_commandData);
    const ScriptImage::Parsed script = ScriptImage::parse(pkg.lispData);
    QJsonObject obj;
    obj.insert(QStringLiteral("name"), pkg.name);
    // The markdown description is preferred when present, and both outputs use it.
    obj.insert(QStringLiteral("description"), pkg.description_md.isEmpty() ? pkg.description : pkg.description_md);
    obj.insert(QStringLiteral("file_size"), m_commandData.size());
    obj.insert(QStringLiteral("has_script"), !pkg.lispData.isEmpty());
    obj.insert(QStringLiteral("script_size"), pkg.lispData.size());
    obj.insert(QStringLiteral("script_imports"), script.imports.size());
    obj.insert(QStringLiteral("has_qml"), !pkg.qmlFile.isEmpty());
    // The QML size is counted in UTF-8 bytes, not characters.
    obj.insert(QStringLiteral("qml_size"), pkg.qmlFile.toUtf8().size());
    obj.insert(QStringLiteral("qml_fullscreen"), pkg.qmlIsFullscreen);
    obj.insert(QStringLiteral("has_compatibility_test"), !pkg.pkgDescQml.isEmpty());
    if (m_options.json) {
        printJson(QJsonDocument(obj));
        return CliOk;
    }
    const auto yesNo = [](bool b) { return b ? tr("yes") : tr("no"); };
    m_out << tr("Name:          %1").arg(pkg.name) << '\n'
          << tr("Description:   %1").arg(obj.value("description").toString().section(QLatin1Char('\n'), 0, 0)) << '\n'
          << tr("File size:     %1 bytes").arg(m_commandData.size()) << '\n'
          << tr("Script:        %1 (%2 bytes, %3 imports)")
                 .arg(yesNo(!pkg.lispData.isEmpty()))
                 .arg(pkg.lispData.size())
                 .arg(script.imports.size())
          << '\n'
          << tr("QML interface: %1 (%2 bytes%3)")
                 .arg(yesNo(!pkg.qmlFile.isEmpty()))
                 .arg(pkg.qmlFile.toUtf8().size())
                 .arg(pkg.qmlIsFullscreen ? tr(", full screen") : QString())
          << '\n'
          << tr("Compatibility test: %1").arg(yesNo(!pkg.pkgDescQml.isEmpty())) << '\n';
    m_out.flush();
    return CliOk;
}

// Runs the device side of the script, package and QML commands on the prepared m_commandData
// through a CodeLoader. Loader failures return CliWriteFailed, with the reasons printed from its
// failure dialogs.
int ZelkCli::runScriptCommand()
{
    using C = CliOptions::Command;
    ZelkInterface *zelk = m_session->zelk();
    CodeLoader loader;
    loader.setZelk(zelk);
    // The loader's dialogs are the reasons of its failures.
    QString lastDialog;
    // The loader is the connection's context, so the handler goes away with the loader when this
    // method returns. Only dialogs flagged as not good are printed.
    connect(zelk, &ZelkInterface::messageDialog, &loader,
            [&](const QString &title, const QString &msg, bool good, bool) {
                if (!good) {
                    lastDialog = title + QStringLiteral(": ") + msg;
                    m_err << kProgramName << ": " << lastDialog << Qt::endl;
                }
            });
    CliProgress progress(m_err, CliProgress::Style::Bar, m_progressOnTerminal, tr("Uploading"));
    connect(&loader, &CodeLoader::lispUploadProgress, &loader,
            [&](qlonglong done, qlonglong total) { progress.update(done, total); });

    switch (m_options.command) {
    case C::LispUpload: {
        // The erase covers the image size plus a margin. If the erase fails, the upload is skipped
        // by short-circuit evaluation.
        if (!loader.lispErase(m_commandData.size() + CodeLoader::kEraseMargin) || !loader.uploadImage(m_commandData))
            return CliWriteFailed;
        progress.finish();
        if (m_options.run) {
            Commands *cmds = zelk->commands();
            CliWait wait(kSetRunningTimeoutMs);
            bool ok = false;
            // Bound to the wait's context, so this handler lives only as long as this one wait.
            connect(cmds, &Commands::lispRunningResRx, wait.context(), [&](bool res) {
                ok = res;
                wait.finish();
            });
            cmds->lispSetRunning(true);
            if (!wait.exec())
                return fail(CliTimeout, tr("no answer to starting the script"));
            if (!ok)
                return fail(CliWriteFailed, tr("the device did not start the script"));
        }
        return CliOk;
    }
    case C::LispRead: {
        QByteArray image;
        if (!loader.readImage(&image))
            return fail(CliTimeout, tr("no stored script could be read from %1").arg(m_session->describeTarget()));
        const QByteArray source = ScriptImage::parse(image).source.toUtf8();
        // A stored image always holds its source; none means the image was not read as stored.
        if (source.isEmpty())
            return fail(CliTimeout, tr("the script stored on %1 (%2 bytes) holds no readable source")
                                        .arg(m_session->describeTarget())
                                        .arg(image.size()));
        if (m_options.file == QLatin1String("-")) {
            m_out << QString::fromUtf8(source);
            m_out.flush();
            return CliOk;
        }
        QFile out(m_options.file);
        // A short write counts as failure, just like a file that cannot be opened.
        if (!out.open(QIODevice::WriteOnly) || out.write(source) != source.size())
            return fail(CliUsage, tr("cannot write %1").arg(m_options.file));
        return CliOk;
    }
    case C::LispErase:
        return loader.lispErase(CodeLoader::kUninstallEraseSize) ? CliOk : CliWriteFailed;
    case C::QmlErase:
        return loader.qmlErase(CodeLoader::kUninstallEraseSize) ? CliOk : CliWriteFailed;
    case C::LispStream:
        return loader.lispStreamString(untilZero(m_commandData), 0) ? CliOk : CliWriteFailed;
    case C::QmlUpload: {
        // The prepared QML, not the raw file, sets the erase size and is what gets uploaded.
        const QByteArray prepared = QmlArea::prepare(untilZero(m_commandData));
        if (!loader.qmlErase(prepared.size() + CodeLoader::kEraseMargin)
            || !loader.uploadQml(prepared, m_options.fullscreen))
            return CliWriteFailed;
        return CliOk;
    }
    case C::PkgInstall: {
        const bool ok = loader.installZelkPackage(m_commandData);
        // The progress line is ended whether or not the install succeeded.
        progress.finish();
        return ok ? CliOk : CliWriteFailed;
    }
    case C::LispRepl:
        return runRepl();
    default:
        return CliUsage;
    }
}

// Reads standard input line by line until end of input. Each non-blank line is sent once to the
// interpreter, and every print that comes back goes to standard output. It returns CliOk even when
// lines got no answer.
int ZelkCli::runRepl()
{
    Commands *cmds = m_session->zelk()->commands();
    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return fail(CliUsage, tr("cannot read standard input"));
    while (true) {
        // readLine gives an empty array only at end of input. A blank line still holds its newline
        // and is skipped after trimming.
        const QByteArray raw = in.readLine();
        if (raw.isEmpty())
            break;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty())
            continue;
        // Output may come as several prints; the answer ends when the device has been quiet a moment.
        int waitMs = kReplFirstReplyMs;
        bool first = true;
        bool any = false;
        while (true) {
            CliWait wait(waitMs);
            connect(cmds, &Commands::lispPrintReceived, wait.context(), [&](const QString &text) {
                m_out << text << '\n';
                m_out.flush();
                any = true;
                wait.finish();
            });
            // The line is sent only after the handler is connected, so a fast reply is not missed.
            // Later rounds only listen.
            if (first)
                cmds->lispSendReplCmd(line);
            first = false;
            if (!wait.exec())
                break;
            waitMs = kReplQuietMs;
        }
        if (!any)
            m_err << kProgramName << ": " << tr("no answer to: %1").arg(line) << Qt::endl;
    }
    return CliOk;
}
