/*
 * Checks how BoundedFile::read, PasswordFile::read and PrintableText turn a file named by the
 * user, or raw bytes, into checked data held under a size limit. initTestCase fills a temporary
 * folder with the cases: files just under, at and over the limit, an empty file, symbolic links, a
 * folder and a FIFO. The data-driven reads test then checks three things for each path: the
 * Failure it reports, that the output buffer is untouched on failure, and that the error names the
 * reason. The remaining tests cover pipes, the first-line rules of a password file, and the
 * byte-by-byte escaping of control and invalid bytes.
 */
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wire/boundedfile.h"
#include "wire/passwordfile.h"
#include "wire/printabletext.h"

// Reading the files a user names, on real files, links, folders, devices and FIFOs.
class TestBoundedFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reads_data();
    void reads();
    void fifoNeverHoldsTheReaderUp();
    void passwordFile_data();
    void passwordFile();
    void printableText_data();
    void printableText();

private:
    // Joins a bare name onto the temporary folder; only meaningful after initTestCase has verified
    // that the folder exists.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // QTemporaryDir creates a fresh folder and, by default, deletes it with its contents when the
    // test object is destroyed.
    QTemporaryDir m_dir;
};

namespace {
// The limit every read in this test gets; the "exact" and "over" files sit at 100 and 101 bytes to
// probe both sides of it, and the expected "larger than 100 bytes" text depends on this value.
constexpr qint64 kLimit = 100;
}

void TestBoundedFile::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Fails on an open error or a short write, so the QVERIFY around each call stops setup at the
    // first file that cannot be made.
    auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile f(path(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(write("small", "hello"));
    QVERIFY(write("exact", QByteArray(kLimit, 'x')));
    QVERIFY(write("over", QByteArray(kLimit + 1, 'x')));
    QVERIFY(write("empty", QByteArray()));
    // Both links are symbolic; link-to-zero leads to a device outside the folder, so read must
    // judge the link's target rather than the link itself.
    QVERIFY(QFile::link(path("small"), path("link-to-small")));
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path("link-to-zero")));
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    // The FIFO is created without any writer; QFile::encodeName turns the path into the local
    // 8-bit file name encoding that mkfifo expects.
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
}

void TestBoundedFile::reads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    using F = BoundedFile::Failure;
    QTest::newRow("small file") << "small" << int(F::None) << QByteArray("hello") << "";
    QTest::newRow("exactly the limit") << "exact" << int(F::None) << QByteArray(kLimit, 'x') << "";
    QTest::newRow("one byte over") << "over" << int(F::TooLarge) << QByteArray() << "is larger than 100 bytes";
    QTest::newRow("empty file") << "empty" << int(F::None) << QByteArray() << "";
    QTest::newRow("link to a file") << "link-to-small" << int(F::None) << QByteArray("hello") << "";
    // For a link, the message names the link as the user gave it and adds a hint, rather than
    // naming /dev/zero.
    QTest::newRow("link to /dev/zero") << "link-to-zero" << int(F::NotAFile) << QByteArray()
                                       << "link-to-zero is a device; give the name of a file";
    QTest::newRow("device") << "/dev/zero" << int(F::NotAFile) << QByteArray() << "is a device";
    QTest::newRow("folder") << "folder" << int(F::NotAFile) << QByteArray() << "is a folder";
    QTest::newRow("FIFO") << "fifo" << int(F::NotAFile) << QByteArray() << "is a pipe";
    QTest::newRow("missing") << "missing" << int(F::CannotOpen) << QByteArray() << "cannot read";
    // A path starting with ':' goes through the Qt resource system; the row expects that resource
    // to be over the 100-byte limit.
    QTest::newRow("resource") << ":/res/CHANGELOG.md" << int(F::TooLarge) << QByteArray() << "is larger than 100 bytes";
}

void TestBoundedFile::reads()
{
    QFETCH(QString, name);
    QFETCH(int, failure);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    // Paths starting with '/' (absolute) or ':' (resource) are used unchanged; every other name is
    // resolved inside the temporary folder.
    const QString file = name.startsWith('/') || name.startsWith(':') ? name : path(name);
    // Preset so that failing rows can prove read() leaves the output alone.
    QByteArray read = "untouched";
    QString error;
    BoundedFile::Failure why = BoundedFile::Failure::None;
    const bool ok = BoundedFile::read(file, kLimit, &read, &error, BoundedFile::Accept::RegularFile, &why);
    QCOMPARE(int(why), failure);
    // The return value and the reported Failure must agree: true exactly when Failure::None.
    QCOMPARE(ok, failure == int(BoundedFile::Failure::None));
    if (ok) {
        QCOMPARE(read, bytes);
    } else {
        QCOMPARE(read, QByteArray("untouched"));
        QVERIFY2(error.contains(message), qPrintable(error));
    }
}

void TestBoundedFile::fifoNeverHoldsTheReaderUp()
{
    // Without a writer, opening a FIFO would wait for one: refused at once instead.
    QByteArray bytes;
    QString error;
    // Uses the default Accept, with no Failure pointer.
    QVERIFY(!BoundedFile::read(path("fifo"), kLimit, &bytes, &error));

    // A pipe handed over on purpose is read where asked for, up to the limit plus one byte.
    int fds[2];
    QCOMPARE(::pipe(fds), 0);
    const QByteArray sent = "secret\nrest";
    // The whole payload goes in one write and the write end is then closed, so the reader meets
    // end of file after 11 bytes instead of waiting for more.
    QCOMPARE(::write(fds[1], sent.constData(), size_t(sent.size())), ssize_t(sent.size()));
    ::close(fds[1]);
    // Linux-specific path to the pipe's read end, so a pipe reaches read() through an ordinary
    // file name.
    const QString procPath = QStringLiteral("/proc/self/fd/%1").arg(fds[0]);
    QVERIFY(!BoundedFile::read(procPath, kLimit, &bytes, &error));
    QVERIFY(BoundedFile::read(procPath, kLimit, &bytes, &error, BoundedFile::Accept::RegularFileOrPipe));
    // The earlier refused read consumed nothing: all of "secret\nrest" is still in the pipe for
    // this one.
    QCOMPARE(bytes, sent);
    ::close(fds[0]);
}

void TestBoundedFile::passwordFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty when the file is taken
    QTest::newRow("line") << QByteArray("pw\n") << "pw"
                          << "";
    QTest::newRow("no line end") << QByteArray("pw") << "pw"
                                 << "";
    // The password ends at the first CR, LF or CR LF; whatever follows is ignored.
    QTest::newRow("CR LF") << QByteArray("pw\r\nsecond line\n") << "pw"
                           << "";
    QTest::newRow("CR") << QByteArray("pw\rsecond") << "pw"
                        << "";
    // The hub compares byte for byte: spaces around the password are part of it.
    QTest::newRow("spaces kept") << QByteArray(" two words \nnext") << " two words "
                                 << "";
    QTest::newRow("tab kept") << QByteArray("\tpw\n") << "\tpw"
                              << "";
    QTest::newRow("empty") << QByteArray("") << ""
                           << "";
    // An empty first line gives an empty password even though a later line holds one.
    QTest::newRow("empty first line") << QByteArray("\npw\n") << ""
                                      << "";
    QTest::newRow("UTF-8") << QByteArray("p\xc3\xa4ss\n") << QString::fromUtf8("p\xc3\xa4ss") << "";
    // Both would reach the hub as the same replacement characters.
    QTest::newRow("not UTF-8") << QByteArray("\xff\xfe\n") << ""
                               << "is not UTF-8 text";
    QTest::newRow("other bytes, not UTF-8") << QByteArray("\xfd\xfc\n") << ""
                                            << "is not UTF-8 text";
    QTest::newRow("field separator") << QByteArray("pw:extra\n") << ""
                                     << "must not contain ':'";
    // Invalid bytes and ':' after the first line are never checked.
    QTest::newRow("only the first line counts") << QByteArray("pw\n\xff:\n") << "pw"
                                                << "";
}

void TestBoundedFile::passwordFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(QString, message);
    const QString file = path("password");
    {
        QFile f(file);
        // Truncate, because every row reuses the same file; a shorter row would otherwise read a
        // tail left by the previous one.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The QFile closes at the end of this block, so the bytes are on disk before PasswordFile
        // reads them.
        f.write(content);
    }
    QString read = "untouched";
    QString error;
    const bool ok = PasswordFile::read(file, &read, &error);
    if (message.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(read, password);
    } else {
        QVERIFY(!ok);
        QCOMPARE(read, QStringLiteral("untouched"));
        QVERIFY2(error.contains(file) && error.contains(message), qPrintable(error));
    }

    // Every row also checks that a device refusal from the bounded read is passed on, with the
    // password-file prefix added.
    QVERIFY(!PasswordFile::read(QStringLiteral("/dev/zero"), &read, &error));
    QVERIFY2(error.contains("cannot read the password file: /dev/zero is a device"), qPrintable(error));
}

void TestBoundedFile::printableText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("keepBreaks");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("abc 123") << false << "abc 123";
    QTest::newRow("clipboard write") << QByteArray("\x1b]52;c;ZXZpbA==\x07") << false << "\\x1b]52;c;ZXZpbA==\\x07";
    QTest::newRow("title and clear") << QByteArray("\x1b]0;pwned\x1b\\\x1b[2J") << false
                                     << "\\x1b]0;pwned\\x1b\\\\x1b[2J";
    QTest::newRow("C1 introducer") << QByteArray("a\xc2\x9b"
                                                 "2Jb")
                                   << false << "a\\u009b2Jb";
    QTest::newRow("delete") << QByteArray("a\x7f") << false << "a\\x7f";
    QTest::newRow("line breaks escaped") << QByteArray("a\nb\r\tc") << false << "a\\x0ab\\x0d\\x09c";
    // With Breaks::Keep, LF, CR and tab pass through unchanged, but ESC is still escaped.
    QTest::newRow("line breaks kept") << QByteArray("a\nb\r\tc\x1b") << true << "a\nb\r\tc\\x1b";
    QTest::newRow("invalid UTF-8") << QByteArray("\xff\xfe"
                                                 "ok")
                                   << false << "\\xff\\xfeok";
    // An overlong sequence is not decoded: each byte is escaped on its own.
    QTest::newRow("overlong") << QByteArray("\xc0\x9b") << false << "\\xc0\\x9b";
    QTest::newRow("truncated sequence") << QByteArray("ab\xe2\x82") << false << "ab\\xe2\\x82";
    QTest::newRow("text kept") << QByteArray("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x9a\xb2") << false
                               << QString::fromUtf8("gr\xc3\xbc\xc3\x9f \xe2\x82\xac \xf0\x9f\x9a\xb2");
}

void TestBoundedFile::printableText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, keepBreaks);
    QFETCH(QString, text);
    const auto breaks = keepBreaks ? PrintableText::Breaks::Keep : PrintableText::Breaks::Escape;
    QCOMPARE(PrintableText::fromBytes(bytes, breaks), text);
    // Valid text gives the same through the text form.
    if (QString::fromUtf8(bytes).toUtf8() == bytes) {
        QCOMPARE(PrintableText::escaped(QString::fromUtf8(bytes), breaks), text);
    }
}

QTEST_GUILESS_MAIN(TestBoundedFile)
#include "tst_boundedfile.moc"
