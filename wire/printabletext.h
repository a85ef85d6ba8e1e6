#pragma once

#include <QByteArray>
#include <QString>

// Text from outside (a device, a file, a stranger on the network) made safe to show on a terminal or
// to write into a log: every control character is written as a visible escape, so that nothing it
// holds can move the cursor, clear the screen, set a window title, reach the clipboard or forge a
// line of its own. C0 controls and DEL become "\x1b", C1 controls "\u009b"; everything else, a
// backslash included, stays as it is.
namespace PrintableText {

enum class Breaks {
    Escape, // for one log line: tab, line feed and carriage return are escaped too
    Keep // for text that is shown as lines: tab, line feed and carriage return stay
};

QString escaped(const QString &text, Breaks breaks = Breaks::Escape);

// Bytes that should be UTF-8 but need not be: valid sequences as text, every byte of an invalid
// one as "\xff", controls as above.
QString fromBytes(const QByteArray &bytes, Breaks breaks = Breaks::Escape);

} // namespace PrintableText
