// The LispBM code area with a stand-in for the interpreter, and the application QML area.
#include "simulator/simdevice.h"

#include <QRegularExpression>

#include "simulator/simrequest.h"
#include "wire/commandcodes.h"
#include "wire/vbytearray.h"

namespace {
// Load figures a running script reports, in percent.
constexpr double kRunningCpuUse = 8.5;
constexpr double kRunningHeapUse = 12.0;
constexpr double kRunningMemUse = 20.0;
constexpr double kRunningStackUse = 5.0;
// Stats go out as 16-bit fixed point with this scale, so 8.5 percent is sent as 850.
constexpr double kStatsScale = 100.0;

// Two-byte reply: the command code, then 1 for success or 0 for failure.
QByteArray okReply(quint8 code, bool ok)
{
    QByteArray r;
    r.append(char(code));
    r.append(char(ok ? 1 : 0));
    return r;
}

// The source text of a stored image (its content after the prefix): everything before the first zero.
QString imageSource(const QByteArray &content)
{
    // Without a zero the whole content counts as source.
    const int end = content.indexOf('\0');
    return QString::fromUtf8(end < 0 ? content : content.left(end));
}

// What a script prints when it starts: the text of every (print "...") call, in order.
QStringList printedLines(const QString &source)
{
    // Only a string literal without inner quotes is recognised, so (print "hello") yields hello,
    // while printing a variable or an expression yields nothing.
    static const QRegularExpression printCall(QStringLiteral("\\(\\s*print\\s+\"([^\"]*)\"\\s*\\)"));
    QStringList lines;
    auto it = printCall.globalMatch(source);
    while (it.hasNext())
        lines << it.next().captured(1);
    return lines;
}

// Print message: the code, then the text as Latin-1 with a terminating zero.
QByteArray lispPrint(const QString &text)
{
    QByteArray r;
    r.append(char(COMM_LISP_PRINT));
    r.append(text.toLatin1());
    r.append('\0');
    return r;
}

void collectBindings(const QString &source, QList<QPair<QString, double>> *out)
{
    // The value must be a literal number, as in (define speed 3.5) or (define k -2e-3); a name
    // bound to an expression is not collected.
    static const QRegularExpression define(
        QStringLiteral("\\(\\s*define\\s+([^\\s()\"';]+)\\s+(-?[0-9]+(?:\\.[0-9]+)?(?:[eE]-?[0-9]+)?)\\s*\\)"));
    auto it = define.globalMatch(source);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString name = m.captured(1);
        const double value = m.captured(2).toDouble();
        // A name defined again keeps its first position but takes the later value, so a streamed
        // definition overrides one from the stored image.
        bool replaced = false;
        for (auto &b : *out) {
            if (b.first == name) {
                b.second = value;
                replaced = true;
            }
        }
        if (!replaced) {
            out->append(qMakePair(name, value));
        }
    }
}
} // namespace

// Hardware type 0 gets the 128 KiB code area and any other type 512 KiB; it is applied before each
// use because the type can be changed through firmware().
void SimDevice::syncAreaSizes() { m_codeArea.setCapacity(m_fw.hwType == 0 ? kCodeAreaSizeMotor : kCodeAreaSizeOther); }

void SimDevice::setLispSource(const QString &source, bool running)
{
    syncAreaSizes();
    QByteArray content = source.toUtf8();
    // The source needs a terminating zero so that imageSource stops there.
    if (!content.endsWith('\0')) {
        content.append('\0');
    }
    content.append(2, '\0'); // no imports
    m_codeArea.store(0, content);
    m_lispAutoRun = running;
    // The script runs only if the area accepts the stored image as valid, while autorun follows
    // the request either way.
    m_lispRunning = running && m_codeArea.isValid();
}

QList<QPair<QString, double>> SimDevice::lispBindings() const
{
    QList<QPair<QString, double>> bindings;
    // A stopped script has no bindings; the streamed source is read after the stored image so its
    // definitions win.
    if (m_lispRunning) {
        collectBindings(imageSource(m_codeArea.content()), &bindings);
        collectBindings(m_streamedSource, &bindings);
    }
    return bindings;
}

void SimDevice::handleScript(quint8 code, VByteArray &data, SimRequest &req, int linkId)
{
    syncAreaSizes();
    switch (code) {
    case COMM_LISP_ERASE_CODE:
    case COMM_QMLUI_ERASE: {
        const qint32 size = data.popInt32();
        req.fields.insert("size", size);
        SimFlashArea &area = code == COMM_LISP_ERASE_CODE ? m_codeArea : m_qmlArea;
        const bool ok = !writesRefused() && area.erase(size);
        // Erasing the code area stops the script; erasing the QML area refreshes the announced
        // interface field even when the erase fails.
        if (ok && code == COMM_LISP_ERASE_CODE) {
            m_lispRunning = false;
        }
        if (code == COMM_QMLUI_ERASE) {
            m_fw.qmlApp = m_qmlArea.field();
        }
        reply(linkId, okReply(code, ok));
        break;
    }
    case COMM_LISP_WRITE_CODE:
    case COMM_QMLUI_WRITE: {
        const quint32 offset = data.popUint32();
        req.fields.insert("offset", offset);
        req.fields.insert("len", data.size());
        SimFlashArea &area = code == COMM_LISP_WRITE_CODE ? m_codeArea : m_qmlArea;
        const bool ok = !writesRefused() && area.write(offset, data);
        if (code == COMM_QMLUI_WRITE) {
            // The firmware-version reply announces the interface once its frame is whole.
            m_fw.qmlApp = m_qmlArea.field();
        }
        VByteArray r;
        r.appendUint8(code);
        r.appendInt8(ok ? 1 : 0);
        // The offset goes through the faults, which decide what offset the reply reports.
        r.appendInt32(qint32(m_faults.reportedOffset(offset, data.size())));
        reply(linkId, r);
        break;
    }
    case COMM_LISP_SET_RUNNING: {
        const bool running = data.popInt8() != 0;
        req.fields.insert("running", running);
        // Only stored code can be started; stopping always works.
        const bool ok = !running || m_codeArea.isValid();
        // True only when a stopped script starts, so its printed lines are sent once, after the
        // acknowledgement.
        const bool starts = ok && running && !m_lispRunning;
        if (ok) {
            m_lispRunning = running;
            m_lispAutoRun = running;
        }
        reply(linkId, okReply(COMM_LISP_SET_RUNNING, ok));
        if (starts) {
            for (const QString &line : printedLines(imageSource(m_codeArea.content())))
                reply(linkId, lispPrint(line));
        }
        break;
    }
    case COMM_LISP_GET_STATS: {
        req.fields.insert("all", data.popInt8() != 0);
        VByteArray r;
        r.appendUint8(COMM_LISP_GET_STATS);
        r.appendDouble16(m_lispRunning ? kRunningCpuUse : 0.0, kStatsScale);
        r.appendDouble16(m_lispRunning ? kRunningHeapUse : 0.0, kStatsScale);
        r.appendDouble16(m_lispRunning ? kRunningMemUse : 0.0, kStatsScale);
        r.appendDouble16(m_lispRunning ? kRunningStackUse : 0.0, kStatsScale);
        // An empty string follows the four figures, then one name and value pair for each binding.
        r.appendString(QString());
        for (const auto &b : lispBindings()) {
            r.appendString(b.first);
            r.appendFloat32Auto(b.second);
        }
        reply(linkId, r);
        break;
    }
    case COMM_LISP_REPL_CMD: {
        const QString cmd = data.popString().trimmed();
        req.fields.insert("cmd", cmd);
        // No interpreter here: numbers and the script's number bindings evaluate, the rest is reported.
        QString out;
        bool isNumber = false;
        // A number is printed back in shortest form, so "2.50" answers 2.5.
        const double number = cmd.toDouble(&isNumber);
        if (isNumber) {
            out = QString::number(number);
        } else {
            for (const auto &b : lispBindings()) {
                if (b.first == cmd) {
                    out = QString::number(b.second);
                }
            }
        }
        if (out.isEmpty()) {
            out = QStringLiteral("Cannot evaluate in the simulator: %1").arg(cmd);
        }
        reply(linkId, lispPrint(out));
        break;
    }
    case COMM_LISP_STREAM_CODE: {
        const qint32 offset = data.popInt32();
        const qint32 total = data.popInt32();
        const qint8 mode = data.popInt8();
        req.fields.insert("offset", offset);
        req.fields.insert("total", total);
        req.fields.insert("mode", mode);
        const int chunkLen = data.size();
        req.fields.insert("len", chunkLen);
        qint16 res = kStreamOk;
        bool complete = false;
        // Offset 0 begins a new stream and fixes its total; every later chunk must repeat that
        // total.
        if (offset == 0) {
            m_streamBuffer.clear();
            m_streamTotal = total;
        }
        // Example: with a total of 100, chunks of 60 bytes at 0 and 40 bytes at 60 complete the
        // stream. A 40-byte chunk at 50 after the first is a wrong offset, and a 50-byte one at 60
        // is a bad length because 110 exceeds 100.
        if (total != m_streamTotal || total < 0 || total > m_codeArea.capacity()
            || qint64(offset) + data.size() > total) {
            res = kStreamBadLength;
        } else if (offset != m_streamBuffer.size()) {
            res = kStreamWrongOffset;
        } else {
            m_streamBuffer.append(data);
            // The buffer is emptied on completion, so the next stream has to begin at offset 0;
            // the streamed code now counts as running.
            if (m_streamBuffer.size() == total) {
                m_streamedSource = QString::fromUtf8(m_streamBuffer);
                m_streamBuffer.clear();
                m_lispRunning = true;
                complete = true;
            }
        }
        VByteArray r;
        r.appendUint8(COMM_LISP_STREAM_CODE);
        r.appendInt32(qint32(m_faults.reportedOffset(offset, chunkLen)));
        r.appendInt16(res);
        reply(linkId, r);
        // The script's printed lines follow the stream reply, as they do when stored code is
        // started.
        if (complete) {
            for (const QString &line : printedLines(m_streamedSource))
                reply(linkId, lispPrint(line));
        }
        break;
    }
    default:
        break;
    }
}
