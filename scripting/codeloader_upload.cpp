// Building, uploading and reading back script images, and writing the QML area: chunked writes with
// repeats.
#include "scripting/codeloader.h"
#include "wire/boundedfile.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "scripting/qmlarea.h"
#include "scripting/scriptimage.h"
#include "scripting/scriptimagebuilder.h"
#include "scripting/scriptinglogging.h"
#include "wire/eventwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
// One read-back request asks for this many bytes; the device may send fewer.
constexpr int kReadPiece = 4000;
// Each read piece gets up to kReadAttempts (4) waits of kReadTimeoutMs before the read gives up.
constexpr int kReadTimeoutMs = 2000;
constexpr int kReadAttempts = 4;
} // namespace

QByteArray CodeLoader::buildImage(const QString &source, const QString &baseDir, bool reduce)
{
    // Errors from the builder reach the user through report, as a dialog or a log warning.
    return ScriptImageBuilder::build(source, baseDir, reduce,
                                     [this](const QString &title, const QString &msg) { report(title, msg); });
}

bool CodeLoader::lispUploadFromPath(QString path, bool reduceLisp)
{
    QByteArray bytes;
    QString error;
    // Reads at most ScriptImage::kMaxSourceFileBytes.
    if (!BoundedFile::read(path, ScriptImage::kMaxSourceFileBytes, &bytes, &error)) {
        report(tr("Upload Code"), error);
        return false;
    }
    // The source ends at the first NUL byte, if there is one.
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    // Imports are resolved from the script's own directory.
    const QString baseDir = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();

    const QByteArray image = buildImage(QString::fromUtf8(bytes), baseDir, reduceLisp);
    if (image.isEmpty())
        return false;
    if (!lispErase(image.size() + kEraseMargin))
        return false;
    return uploadImage(image);
}

template <typename Signal>
bool CodeLoader::writeChunks(const QByteArray &frame, void (Commands::*write)(QByteArray, unsigned int), Signal reply,
                             bool withProgress)
{
    // Assumes a session; both callers check connected() first.
    Commands *cmds = m_zelk->commands();
    int offset = 0;
    while (offset < frame.size()) {
        // Only progress-reporting (code) writes can be aborted; QML writes run to the end.
        if (withProgress && m_abort)
            return false;
        const QByteArray chunk = frame.mid(offset, kChunkSize);
        bool ok = false;
        // The same chunk at the same offset is sent up to kMaxSends (5) times. waitFor's result is
        // ignored, so a timeout leaves ok false and costs one send, like a refusal.
        for (int send = 0; send < kMaxSends && !ok; ++send) {
            EventWait::waitFor(
                cmds, reply, [&]() { (cmds->*write)(chunk, uint(offset)); },
                [&](bool res, unsigned int replyOffset) {
                    // One write is outstanding at a time, so the reply is this chunk's. Devices differ in
                    // the offset they report (the chunk's, where the next one starts, or none at all).
                    if (replyOffset != uint(offset))
                        qCDebug(lcScripting)
                            << "Write reply reports offset" << replyOffset << "for the chunk at" << offset;
                    ok = res;
                    return EventWait::Verdict::Accept;
                },
                kWriteTimeoutMs);
        }
        if (!ok)
            return false;
        // The last chunk may be shorter. For a 1000-byte frame, progress reports 384, 768 and
        // 1000.
        offset += chunk.size();
        if (withProgress)
            emit lispUploadProgress(offset, frame.size());
    }
    return true;
}

bool CodeLoader::uploadImage(const QByteArray &image)
{
    if (!connected())
        return false;
    const QByteArray frame = ScriptImage::uploadFrame(image);
    // The size limit depends on the hardware type from the last firmware reply.
    if (frame.size() > ScriptImage::maxFrameSize(m_zelk->getLastFwRxParams().hwType)) {
        report(tr("Upload Code"), tr("Not enough space"));
        return false;
    }
    m_abort = false;
    const bool written = writeChunks(frame, &Commands::lispWriteCode, &Commands::lispWriteCodeRx, true);
    // Saved so an abort is not reported as a failed write.
    const bool aborted = m_abort;
    if (!written && !aborted) {
        report(tr("Upload Code"), tr("Write failed"));
        return false;
    }
    // Emitted after an abort too, while the return value stays false.
    emit lispUploadProgress(frame.size(), frame.size());
    return written;
}

bool CodeLoader::uploadQml(const QByteArray &prepared, bool fullscreen)
{
    if (!connected())
        return false;
    const QByteArray frame = QmlArea::frame(prepared, fullscreen);
    // The QML frame has a fixed limit, unlike the code area.
    if (frame.size() > QmlArea::kMaxFrameSize) {
        report(tr("Upload Qml"), tr("Not enough space"));
        return false;
    }
    if (!writeChunks(frame, &Commands::qmlUiWrite, &Commands::writeQmluiResReceived, false)) {
        report(tr("Upload Qml"), tr("Qml write failed"));
        return false;
    }
    return true;
}

bool CodeLoader::readImage(QByteArray *image)
{
    image->clear();
    if (!connected())
        return false;
    Commands *cmds = m_zelk->commands();
    QByteArray content;
    int total = -1;
    // total stays -1 until the first reply and then holds the stored length. For 5000 bytes, the
    // request at offset 0 gets up to 4000 bytes and the request at 4000 gets the rest.
    while (total < 0 || content.size() < total) {
        bool got = false;
        for (int attempt = 0; attempt < kReadAttempts && !got; ++attempt) {
            got = EventWait::waitFor(
                cmds, &Commands::lispReadCodeRx, [&]() { cmds->lispReadCode(kReadPiece, content.size()); },
                [&](int len, int ofs, QByteArray data) {
                    // A reply for another offset is not this request's; the wait goes on.
                    if (ofs != content.size())
                        return EventWait::Verdict::Ignore;
                    // A negative length, or empty data while bytes are still missing, rejects this
                    // attempt.
                    if (len < 0 || (data.isEmpty() && len > content.size()))
                        return EventWait::Verdict::Fail;
                    total = len;
                    // Bytes beyond the announced length are dropped.
                    content.append(data.left(len - content.size()));
                    return EventWait::Verdict::Accept;
                },
                kReadTimeoutMs);
        }
        if (!got)
            return false;
        // A stored length of 0 returns false with image left empty.
        if (total == 0)
            return false; // nothing stored
    }
    // Firmware sends the image after its 2-byte zero prefix or with it; a script's source never starts
    // with a zero byte, so two leading zeros are the prefix.
    *image = content.startsWith(QByteArray(2, '\0')) ? content : QByteArray(2, '\0') + content;
    return true;
}
