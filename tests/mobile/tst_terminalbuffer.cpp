// The terminal's scroll-back: control characters from the device and its bounds.
#include "mobile/terminalbuffer.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Each slot builds its own TerminalBuffer, so no state passes from one slot to the next.
class TestTerminalBuffer : public QObject
{
    Q_OBJECT

private slots:
    // Test mode points QStandardPaths' writable locations at test directories.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void sanitize_data()
    {
        // A carriage return becomes a line feed, with a CR LF pair giving just one; a backspace
        // removes the previous character but not a line break; escape sequences are dropped whole,
        // even one cut off at the end; other control characters and DEL go, while tabs and
        // non-ASCII text stay.
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "uptime: 12 s"
                               << "uptime: 12 s";
        QTest::newRow("crlf") << "a\r\nb\r\n"
                              << "a\nb\n";
        QTest::newRow("lone cr") << "50%\r100%"
                                 << "50%\n100%";
        QTest::newRow("backspace") << "abx\bc"
                                   << "abc";
        QTest::newRow("backspace at line start") << "a\n\bb"
                                                 << "a\nb";
        QTest::newRow("colour") << QString("\x1b[31mFAULT\x1b[0m ok") << "FAULT ok";
        QTest::newRow("cut escape") << QString("x\x1b[3") << "x";
        QTest::newRow("two-char escape") << QString("a\x1b"
                                                    "cb")
                                         << "ab";
        // The explicit length of 5 keeps the embedded NUL, where a plain C string would end.
        QTest::newRow("bell nul del") << QString::fromLatin1("a\x07\x00\x7f"
                                                             "b",
                                                             5)
                                      << "ab";
        QTest::newRow("c1 control") << QString("a") + QChar(0x9b) + "b"
                                    << "ab";
        QTest::newRow("tab stays") << "a\tb"
                                   << "a\tb";
        QTest::newRow("unicode stays") << QString::fromUtf8("23.5 \xc2\xb0"
                                                            "C")
                                       << QString::fromUtf8("23.5 \xc2\xb0"
                                                            "C");
    }

    void sanitize()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(TerminalBuffer::sanitize(in), out);
    }

    void keepsBoundedScrollBack_data()
    {
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("firstKept");
        QTest::addColumn<QString>("lastKept");
        QTest::addColumn<int>("size");
        // 1000 lines "line N" appended one by one.
        QTest::newRow("by lines") << 100 << 1000000 << "line 900"
                                  << "line 999" << -1;
        // With 50 characters kept, the eight characters of the last line are preceded by about
        // four full earlier lines and part of another, so the first line goes unchecked and the
        // length is exactly 50.
        QTest::newRow("by characters") << 100000 << 50 << ""
                                       << "line 999" << 50;
    }

    void keepsBoundedScrollBack()
    {
        QFETCH(int, maxLines);
        QFETCH(int, maxChars);
        QFETCH(QString, firstKept);
        QFETCH(QString, lastKept);
        QFETCH(int, size);
        TerminalBuffer b;
        b.setMaxLines(maxLines);
        b.setMaxChars(maxChars);
        for (int i = 0; i < 1000; ++i)
            b.append(QStringLiteral("line %1\n").arg(i).chopped(i == 999 ? 1 : 0));
        const QStringList lines = b.text().split('\n');
        QVERIFY(lines.size() <= maxLines);
        QVERIFY(b.text().size() <= maxChars);
        if (!firstKept.isEmpty())
            QCOMPARE(lines.first(), firstKept);
        QCOMPARE(lines.last(), lastKept);
        // A size of -1 skips the exact length check.
        if (size >= 0)
            QCOMPARE(b.text().size(), size);
    }

    void megabytesInOneBlockKeepTheTail()
    {
        TerminalBuffer b;
        QString huge(8 * 1024 * 1024, QLatin1Char('x'));
        huge.append(QStringLiteral("\nEND"));
        // A single 8 MiB append raises textChanged only once, and trimming keeps the end of the
        // text, not its start.
        QSignalSpy changed(&b, &TerminalBuffer::textChanged);
        b.append(huge);
        QCOMPARE(changed.count(), 1);
        QVERIFY(b.text().size() <= TerminalBuffer::kDefaultMaxChars);
        QVERIFY(b.text().endsWith(QLatin1String("x\nEND")));
    }

    void savesToPathAndUrl_data()
    {
        QTest::addColumn<bool>("asUrl");
        QTest::newRow("path") << false;
        QTest::newRow("file url") << true;
    }

    void savesToPathAndUrl()
    {
        QFETCH(bool, asUrl);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("terminal out.txt"));
        TerminalBuffer b;
        b.append(QStringLiteral("\nhelp\nuptime"));
        // Both a local path and a file URL string are accepted; the space in the file name checks
        // that the URL form is decoded.
        QVERIFY(b.saveToFile(asUrl ? QUrl::fromLocalFile(path).toString() : path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Saving adds a trailing newline and keeps the leading empty line.
        QCOMPARE(f.readAll(), QByteArray("\nhelp\nuptime\n"));
    }

    void saveToMissingDirectoryFails()
    {
        QTemporaryDir dir;
        TerminalBuffer b;
        b.append(QStringLiteral("x"));
        // A missing folder and an empty path both give false.
        QVERIFY(!b.saveToFile(dir.filePath(QStringLiteral("no/such/dir/out.txt"))));
        QVERIFY(!b.saveToFile(QString()));
    }
};

// QTEST_GUILESS_MAIN is enough because the buffer needs no window.
QTEST_GUILESS_MAIN(TestTerminalBuffer)

#include "tst_terminalbuffer.moc"
