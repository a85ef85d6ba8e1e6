/*
 * Handles LispBM source text line by line. parseImportLine splits one import statement into its
 * quoted path and its tag, and reduce shrinks a whole source for upload. The two helpers in the
 * anonymous namespace serve reduce: first the comment is cut off, then the blanks are stripped.
 */
#include "scripting/lispsource.h"

#include <QStringList>

namespace {

// Only spaces and tabs count as blanks here, so a '\r' left by a CRLF line end stays on the line.
QString stripBlanks(const QString &text)
{
    int start = 0;
    int end = text.size();
    while (start < end && (text.at(start) == QLatin1Char(' ') || text.at(start) == QLatin1Char('\t')))
        ++start;
    while (end > start && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QLatin1Char('\t')))
        --end;
    return text.mid(start, end - start);
}

// The line up to its first ';' that is not inside a string literal.
QString withoutComment(const QString &line)
{
    bool inString = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // Each double quote flips the state. In `(print "a;b") ; note` the first ';' is kept and
        // the line is cut at the second.
        if (c == QLatin1Char('"'))
            inString = !inString;
        else if (c == QLatin1Char(';') && !inString)
            return line.left(i);
    }
    return line;
}

} // namespace

namespace LispSource {

ImportLine parseImportLine(const QString &line, QString *path, QString *tag)
{
    int start = 0;
    while (start < line.size() && line.at(start) == QLatin1Char(' '))
        ++start;
    QString head = line.mid(start);
    // Removing the character after '(' again and again turns "(   import" into "(import", so any
    // number of spaces may follow the parenthesis.
    while (head.startsWith(QLatin1String("( ")))
        head.remove(1, 1);
    if (!head.startsWith(QLatin1String("(import "), Qt::CaseInsensitive))
        return ImportLine::NotImport;

    const int first = head.indexOf(QLatin1Char('"'));
    const int last = head.lastIndexOf(QLatin1Char('"'));
    // A single quote gives first == last and so Invalid. A valid line needs an opening and a
    // closing quote.
    if (first <= 0 || first >= last)
        return ImportLine::Invalid;
    const QString p = head.mid(first + 1, last - first - 1);
    // For `(import "pkg/lib.lisp" 'mylib)`, p is "pkg/lib.lisp" and t is " 'mylib)" before
    // cleaning and "mylib" after it.
    QString t = head.mid(last + 1);
    t.remove(QLatin1Char('\r'));
    t.remove(QLatin1Char(' '));
    t.remove(QLatin1Char(')'));
    t.remove(QLatin1Char('\''));
    // Spaces are already gone at this point, so `'lib) ; note` has become "lib;note" and is cut to
    // "lib".
    const int comment = t.indexOf(QLatin1Char(';'));
    if (comment >= 0)
        t.truncate(comment);
    if (p.isEmpty() || t.isEmpty())
        return ImportLine::Invalid;
    if (path)
        *path = p;
    if (tag)
        *tag = t;
    return ImportLine::Valid;
}

QString reduce(const QString &source)
{
    QString out;
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = stripBlanks(withoutComment(raw));
        // Import lines are dropped here without being parsed, valid or not.
        if (line.isEmpty() || line.startsWith(QLatin1String("(import"), Qt::CaseInsensitive))
            continue;
        out += line;
        out += QLatin1Char('\n');
    }
    return out;
}

} // namespace LispSource
