// The session link, dialogs and the small device operations of the code loader: erases and streaming.
#include "scripting/codeloader.h"

#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "scripting/scriptinglogging.h"
#include "wire/eventwait.h"

CodeLoader::CodeLoader(QObject *parent) : QObject(parent) { }

CodeLoader::~CodeLoader() = default;

void CodeLoader::setZelk(ZelkInterface *zelk) { m_zelk = zelk; }

// Only sets the flag. writeChunks checks it before each chunk of a code upload, so the chunk in
// flight still completes. uploadImage and downloadPackageArchive clear it when they start.
void CodeLoader::abortDownloadUpload() { m_abort = true; }

void CodeLoader::report(const QString &title, const QString &message)
{
    if (m_zelk)
        m_zelk->emitMessageDialog(title, message, false, false);
    else
        qCWarning(lcScripting).noquote() << title + QStringLiteral(": ") + message;
}

bool CodeLoader::connected() const { return m_zelk && m_zelk->isPortConnected(); }

bool CodeLoader::lispErase(int size)
{
    // Without a session this returns false silently; only a closed port gets a dialog.
    if (!m_zelk)
        return false;
    if (!m_zelk->isPortConnected()) {
        report(tr("Erase old code"), tr("Not Connected"));
        return false;
    }
    Commands *cmds = m_zelk->commands();
    bool ok = false;
    // Sends the erase and waits up to kEraseTimeoutMs (8000 ms) for lispEraseCodeRx. replied is
    // false on a timeout, and ok holds the device's answer; success needs both.
    const bool replied = EventWait::request(
        cmds, &Commands::lispEraseCodeRx, [&]() { cmds->lispEraseCode(size); }, [&](bool res) { ok = res; },
        kEraseTimeoutMs);
    if (replied && ok)
        return true;
    // The message tells a refusal apart from a timeout.
    report(tr("Erase LispBM"), replied ? tr("Erasing LispBM Code failed") : tr("Erase timed out"));
    return false;
}

bool CodeLoader::qmlErase(int size)
{
    if (!m_zelk)
        return false;
    if (!m_zelk->isPortConnected()) {
        report(tr("Erase Qml"), tr("Not Connected"));
        return false;
    }
    Commands *cmds = m_zelk->commands();
    bool ok = false;
    const bool replied = EventWait::request(
        cmds, &Commands::eraseQmluiResReceived, [&]() { cmds->qmlUiErase(size); }, [&](bool res) { ok = res; },
        kQmlEraseTimeoutMs);
    if (replied && ok)
        return true;
    report(tr("Erase Qml"), replied ? tr("Erasing QMLUI failed") : tr("Erase timed out"));
    return false;
}

bool CodeLoader::lispStreamString(QString str, signed char mode)
{
    // connected() covers both a missing session and a closed port.
    if (!connected()) {
        report(tr("Stream code"), tr("Not Connected"));
        return false;
    }
    Commands *cmds = m_zelk->commands();
    const QByteArray data = str.toUtf8();
    int offset = 0;
    // Chunks are up to kChunkSize bytes of UTF-8, each sent with its offset and the total size.
    // For 1000 bytes they go at offsets 0, 384 and 768, with sizes 384, 384 and 232. An empty
    // string sends nothing and returns true.
    while (offset < data.size()) {
        const QByteArray chunk = data.mid(offset, kChunkSize);
        // Stays at -10 when waitFor sees no reply, so a missing reply fails the stream just as a
        // refusal does.
        short res = kStreamNoReply;
        EventWait::waitFor(
            cmds, &Commands::lispStreamCodeRx,
            [&]() { cmds->lispStreamCode(chunk, uint(offset), uint(data.size()), mode); },
            [&](unsigned int replyOffset, short result) {
                // The reply to the outstanding chunk, whatever offset the device reports in it.
                if (replyOffset != uint(offset))
                    qCDebug(lcScripting) << "Stream reply reports offset" << replyOffset << "for the chunk at"
                                         << offset;
                res = result;
                return EventWait::Verdict::Accept;
            },
            kStreamTimeoutMs);
        // Any nonzero result stops the stream; chunks are not resent here.
        if (res != 0) {
            report(tr("Stream Code"), tr("Stream failed. Result: %1").arg(res));
            return false;
        }
        offset += chunk.size();
    }
    return true;
}
