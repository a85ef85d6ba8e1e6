/*
 * Runs a queue of device steps without blocking: erases, chunked writes, actions and pauses are
 * appended with the add methods, then begin() starts them in order. Each step ends by calling
 * next(), directly, from a reply handler or from the pause timer, or by calling fail(). m_pending
 * holds the one reply being waited for. The write state (m_frame, m_offset, m_sends) is shared by
 * successive write steps, which is safe because only one step runs at a time. fail() and abort()
 * drop the pending reply, stop the pause and stop watching the link.
 */
#include "scripting/codeuploadjob.h"

#include "app/pendingreply.h"
#include "app/zelkinterface.h"
#include "protocol/commands.h"
#include "scripting/scriptinglogging.h"

CodeUploadJob::CodeUploadJob(ZelkInterface *zelk, Report report, QObject *parent)
    : Job(parent), m_zelk(zelk), m_report(std::move(report)), m_pending(new PendingReply(this))
{
    // Single-shot, so a pause step resumes the queue exactly once.
    m_pause.setSingleShot(true);
    connect(&m_pause, &QTimer::timeout, this, &CodeUploadJob::next);
}

void CodeUploadJob::addErase(Area area, int size)
{
    // Area and size are fixed when the step is added; m_zelk is used only when the step runs,
    // after begin() checked the link.
    m_steps.append([this, area, size]() {
        Commands *cmds = m_zelk->commands();
        const bool code = area == Area::Code;
        const QString title = code ? tr("Erase LispBM") : tr("Erase Qml");
        const QString refused = code ? tr("Erasing LispBM Code failed") : tr("Erasing QMLUI failed");
        const auto onReply = [this, title, refused](bool ok) {
            // The expectation is released before the job moves on or fails.
            m_pending->drop();
            if (ok)
                next();
            else
                fail(JobResult::Failed, title, refused);
        };
        const auto onTimeout = [this, title]() { fail(JobResult::TimedOut, title, tr("Erase timed out")); };
        if (code) {
            // The expectation is registered before the command goes out, so an immediate reply is
            // not missed.
            m_pending->expect(cmds, &Commands::lispEraseCodeRx, onReply, kLispEraseTimeoutMs, onTimeout);
            cmds->lispEraseCode(size);
        } else {
            m_pending->expect(cmds, &Commands::eraseQmluiResReceived, onReply, kQmlEraseTimeoutMs, onTimeout);
            cmds->qmlUiErase(size);
        }
    });
}

void CodeUploadJob::addWrite(Area area, const QByteArray &frame, const QString &failTitle, const QString &failText)
{
    m_steps.append([this, area, frame, failTitle, failText]() {
        m_area = area;
        m_frame = frame;
        m_failTitle = failTitle;
        m_failText = failText;
        m_offset = 0;
        m_sends = 0;
        writeChunk();
    });
}

void CodeUploadJob::addAction(const std::function<void()> &action)
{
    m_steps.append([this, action]() {
        action();
        next();
    });
}

void CodeUploadJob::addPause(int ms)
{
    // The queue continues from the timer's timeout, connected to next() in the constructor.
    m_steps.append([this, ms]() { m_pause.start(ms); });
}

void CodeUploadJob::begin()
{
    if (!m_zelk || !m_zelk->isPortConnected()) {
        fail(JobResult::Failed, tr("Upload Code"), tr("Not Connected"));
        return;
    }
    m_linkWatch = connect(m_zelk, &ZelkInterface::portConnectedChanged, this, &CodeUploadJob::linkChanged);
    m_step = 0;
    next();
}

void CodeUploadJob::next()
{
    // Calls arriving after finish or fail do nothing.
    if (isDone())
        return;
    if (m_step >= m_steps.size()) {
        disconnect(m_linkWatch);
        setProgress(1.0);
        finish(JobResult::Ok);
        return;
    }
    // The index advances before the step runs, because a step such as an action calls next()
    // before returning.
    const std::function<void()> step = m_steps.at(m_step++);
    step();
}

void CodeUploadJob::writeChunk()
{
    if (m_offset >= m_frame.size()) {
        next();
        return;
    }
    Commands *cmds = m_zelk->commands();
    const QByteArray chunk = m_frame.mid(m_offset, kChunkSize);
    // A timeout counts as a send; after kMaxSends (5) sends the job ends as TimedOut.
    const auto resend = [this]() {
        if (++m_sends < kMaxSends) {
            writeChunk();
        } else {
            fail(JobResult::TimedOut, m_failTitle, m_failText);
        }
    };
    const auto onReply = [this, chunk, resend](bool ok, unsigned int replyOffset) {
        m_pending->drop();
        // One write is outstanding at a time, so the reply is this chunk's. Devices differ in the offset
        // they report (the chunk's, where the next one starts, or none at all).
        if (replyOffset != uint(m_offset))
            qCDebug(lcScripting) << "Write reply reports offset" << replyOffset << "for the chunk at" << m_offset;
        if (!ok) {
            // Refusals and timeouts share one counter, so any mix of five sends of one chunk ends
            // the job.
            if (++m_sends < kMaxSends)
                writeChunk();
            else
                fail(JobResult::Failed, m_failTitle, m_failText);
            return;
        }
        m_offset += chunk.size();
        // Each chunk gets its own five sends.
        m_sends = 0;
        // Progress covers the current frame only: 768 of 1000 bytes gives 0.768.
        setProgress(double(m_offset) / double(m_frame.size()));
        emit bytesWritten(m_offset, m_frame.size());
        writeChunk();
    };
    if (m_area == Area::Code) {
        m_pending->expect(cmds, &Commands::lispWriteCodeRx, onReply, kWriteTimeoutMs, resend);
        cmds->lispWriteCode(chunk, uint(m_offset));
    } else {
        m_pending->expect(cmds, &Commands::writeQmluiResReceived, onReply, kWriteTimeoutMs, resend);
        cmds->qmlUiWrite(chunk, uint(m_offset));
    }
}

void CodeUploadJob::fail(JobResult::Code code, const QString &title, const QString &text)
{
    m_pending->drop();
    m_pause.stop();
    disconnect(m_linkWatch);
    // The report callback is optional; the text is passed to finish either way.
    if (m_report)
        m_report(title, text);
    finish(code, text);
}

void CodeUploadJob::linkChanged()
{
    // Reacts only to losing the port while the job is still running.
    if (!m_zelk || m_zelk->isPortConnected() || isDone())
        return;
    fail(JobResult::Disconnected, tr("Upload Code"), tr("Not Connected"));
}

void CodeUploadJob::abort()
{
    // Releases waits and timers without finishing or reporting.
    m_pending->drop();
    m_pause.stop();
    disconnect(m_linkWatch);
}
