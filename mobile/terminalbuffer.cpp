#include "mobile/terminalbuffer.h"

#include <QSaveFile>
#include <QUrl>

namespace {
constexpr QChar kEsc(0x1B);
constexpr QChar kBackspace(0x08);
constexpr QChar kDel(0x7F);

bool isDropped(QChar c)
{
    const ushort u = c.unicode();
    return (u < 0x20 && c != QLatin1Char('\n') && c != QLatin1Char('\t')) || c == kDel || (u >= 0x80 && u < 0xA0);
}

// Length of the escape sequence starting at i (at an ESC): CSI sequences run to their final byte
// (0x40-0x7E), others are ESC and one more character.
int escapeLength(const QString &s, int i)
{
    if (i + 1 >= s.size())
        return 1;
    if (s.at(i + 1) != QLatin1Char('['))
        return 2;
    int j = i + 2;
    while (j < s.size() && !(s.at(j).unicode() >= 0x40 && s.at(j).unicode() <= 0x7E))
        ++j;
    return qMin(j + 1, s.size()) - i;
}
} // namespace

TerminalBuffer::TerminalBuffer(QObject *parent) : QObject(parent) { }

void TerminalBuffer::setMaxLines(int lines)
{
    lines = qMax(1, lines);
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    emit limitsChanged();
    trim();
    emit textChanged();
}

void TerminalBuffer::setMaxChars(int chars)
{
    chars = qMax(1, chars);
    if (chars == m_maxChars)
        return;
    m_maxChars = chars;
    emit limitsChanged();
    trim();
    emit textChanged();
}

QString TerminalBuffer::sanitize(const QString &output)
{
    QString out;
    out.reserve(output.size());
    for (int i = 0; i < output.size(); ++i) {
        const QChar c = output.at(i);
        if (c == kEsc) {
            i += escapeLength(output, i) - 1;
        } else if (c == QLatin1Char('\r')) {
            // CR LF is one line end; a lone CR is taken as one too, so that nothing printed is overwritten.
            if (i + 1 >= output.size() || output.at(i + 1) != QLatin1Char('\n'))
                out.append(QLatin1Char('\n'));
        } else if (c == kBackspace) {
            if (!out.isEmpty() && out.back() != QLatin1Char('\n'))
                out.chop(1);
        } else if (!isDropped(c)) {
            out.append(c);
        }
    }
    return out;
}

void TerminalBuffer::append(const QString &output)
{
    // A huge block only keeps its tail; cleaning what would be cut anyway is wasted work.
    const QString tail = output.size() > 2 * m_maxChars ? output.right(2 * m_maxChars) : output;
    const QString clean = sanitize(tail);
    if (clean.isEmpty())
        return;
    m_text.append(clean);
    trim();
    emit textChanged();
}

void TerminalBuffer::clear()
{
    if (m_text.isEmpty())
        return;
    m_text.clear();
    emit textChanged();
}

void TerminalBuffer::trim()
{
    if (m_text.size() > m_maxChars)
        m_text.remove(0, m_text.size() - m_maxChars);
    int lines = m_text.count(QLatin1Char('\n')) + 1;
    int cut = 0;
    while (lines > m_maxLines) {
        cut = m_text.indexOf(QLatin1Char('\n'), cut) + 1;
        --lines;
    }
    if (cut > 0)
        m_text.remove(0, cut);
}

bool TerminalBuffer::saveToFile(const QString &pathOrUrl) const
{
    const QUrl url(pathOrUrl);
    const QString path = url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
    if (path.isEmpty())
        return false;
    // Written whole or not at all: an existing file is never left half overwritten.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    file.write(m_text.toUtf8());
    if (!m_text.endsWith(QLatin1Char('\n')))
        file.write("\n");
    return file.commit();
}
