// Synchronous file and programmer-memory operations against a small simulated device that answers
// over a real framed byte path, with failure modes as switches and a log of what it received.
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <algorithm>

#include "protocol/commands.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"

namespace {
// One request as the simulated device decoded it. Which fields are set depends on code. A listing
// sets path and from, and a read sets path and offset. A write sets path, offset, the announced
// total size and the bytes after its header. A memory read keeps the address in offset and the
// length in size. A flash write keeps the address and data. All other fields keep their defaults.
struct Request
{
    quint8 code = 0;
    QString path;
    QString from;
    qint32 offset = 0;
    qint32 size = 0;
    QByteArray data;
};

// Two framers joined back to back: the application's side feeds Commands, the device's side feeds the
// simulated device. Bytes travel through the event loop, as from a socket.
class Device : public QObject
{
    Q_OBJECT
public:
    explicit Device(Commands &commands) : m_commands(commands)
    {
        // Each framed chunk is copied and handed to the other framer from a zero-delay timer, in
        // both directions. The copy is needed because the signal passes a reference, and the
        // deferred lambda runs after the emit has returned. Because of the deferral, nothing
        // reaches either side until the event loop runs.
        connect(&commands, &Commands::dataToSend, &m_appFramer, [this](QByteArray &d) { m_appFramer.sendPacket(d); });
        connect(&m_appFramer, &Packet::dataToSend, this, [this](QByteArray &bytes) {
            const QByteArray copy = bytes;
            QTimer::singleShot(0, this, [this, copy]() { m_devFramer.processData(copy); });
        });
        connect(&m_devFramer, &Packet::packetReceived, this, [this](QByteArray &p) { handle(p); });
        connect(&m_devFramer, &Packet::dataToSend, this, [this](QByteArray &bytes) {
            const QByteArray copy = bytes;
            QTimer::singleShot(0, this, [this, copy]() { m_appFramer.processData(copy); });
        });
        // Replies framed by the device side end up in Commands::processPacket, completing the loop
        // that started at Commands::dataToSend.
        connect(&m_appFramer, &Packet::packetReceived, &commands,
                [this](QByteArray &p) { m_commands.processPacket(p); });
    }

    // Failure modes.
    int dropRequests = 0; // the next n requests get no answer
    bool silent = false; // nothing is ever answered
    bool wrongOffset = false; // read replies name another offset
    bool emptyPieces = false; // read replies carry no data
    qint32 announcedSize = -1; // read replies announce this size instead of the file's
    bool flagOk = true; // answer of write, mkdir and remove
    bool ignoreFrom = false; // the listing restarts at the first entry on every page
    // Runs after the request is logged and before silent or dropRequests are checked, so it sees
    // every request, including those that get no answer. Tests use it to cancel mid-transfer or to
    // inject a hand-made reply.
    std::function<void()> onRequest;

    // Contents.
    QByteArray file;
    // Largest number of bytes in one read reply. file.mid clips at the end, so with 1000 bytes and
    // 300 per piece the reply for offset 900 carries 100.
    int pieceLen = 300;
    QStringList names;
    // Names sent per listing page.
    int pageLen = 1;
    // Data the device accepted from write requests. A piece is appended only when its offset
    // equals the current length, so a resent piece is not stored twice.
    QByteArray written;
    QByteArray memory;
    // Returned as the 16-bit status of every flash write.
    int memWriteResult = 0;

    // Every request in arrival order, including dropped and unanswered ones. offsetsOf and the
    // size checks in the tests read it.
    QList<Request> log;

private:
    void reply(const VByteArray &vb) { m_devFramer.sendPacket(vb); }

    // Decodes the request into a Request, logs it and calls onRequest. It then applies silent and
    // dropRequests before building a reply that starts with the same command code.
    void handle(const QByteArray &payload)
    {
        VByteArray vb(payload);
        Request r;
        r.code = vb.popUint8();
        switch (r.code) {
        case COMM_FILE_LIST:
            r.path = vb.popString();
            r.from = vb.popString();
            break;
        case COMM_FILE_READ:
            r.path = vb.popString();
            r.offset = vb.popInt32();
            break;
        case COMM_FILE_WRITE:
            r.path = vb.popString();
            r.offset = vb.popInt32();
            r.size = vb.popInt32();
            // With the header fields already popped, vb holds only the trailing bytes, which are
            // the piece's data.
            r.data = vb;
            break;
        case COMM_FILE_MKDIR:
        case COMM_FILE_REMOVE:
            r.path = vb.popString();
            break;
        case COMM_BM_MEM_READ:
            // The address travels as an unsigned 32-bit field and is stored in the signed offset;
            // the length is 16 bits.
            r.offset = qint32(vb.popUint32());
            r.size = vb.popUint16();
            break;
        case COMM_BM_WRITE_FLASH:
            r.offset = qint32(vb.popUint32());
            r.data = vb;
            break;
        default:
            break;
        }
        log.append(r);
        if (onRequest) {
            onRequest();
        }
        // silent is checked first, so while it is set dropRequests is never counted down.
        if (silent) {
            return;
        }
        if (dropRequests > 0) {
            --dropRequests;
            return;
        }

        VByteArray out;
        out.appendUint8(r.code);
        switch (r.code) {
        case COMM_FILE_LIST: {
            // The page resumes after the entry named by from; indexOf gives -1 for an unknown
            // name, so the page then starts at 0. With names b, A, c and one per page, from ""
            // gives b and from "b" gives A. from "A" gives c with the more-flag cleared.
            int start = 0;
            if (!r.from.isEmpty() && !ignoreFrom) {
                start = names.indexOf(r.from) + 1;
            }
            const int end = std::min<int>(names.size(), start + pageLen);
            // More-flag byte: 1 while names remain past this page.
            out.appendInt8(end < names.size() ? 1 : 0);
            for (int i = start; i < end; ++i) {
                // Each entry is a flag byte, a 32-bit size of ten times the index, and the name,
                // so "A" at index 1 reports 10.
                out.appendInt8(0);
                out.appendInt32(i * 10);
                out.appendString(names[i]);
            }
            break;
        }
        case COMM_FILE_READ:
            // The reply holds the requested offset, or one past it when wrongOffset is set, then
            // the announced total size, then up to pieceLen bytes from that offset.
            out.appendInt32(wrongOffset ? r.offset + 1 : r.offset);
            out.appendInt32(announcedSize >= 0 ? announcedSize : file.size());
            if (!emptyPieces) {
                out.append(file.mid(r.offset, pieceLen));
            }
            break;
        case COMM_FILE_WRITE:
            // The reply echoes the request's offset and the flag whether or not the piece was
            // stored.
            if (flagOk && r.offset == written.size()) {
                written.append(r.data);
            }
            out.appendInt32(r.offset);
            out.appendInt8(flagOk ? 1 : 0);
            break;
        case COMM_FILE_MKDIR:
        case COMM_FILE_REMOVE:
            out.appendInt8(flagOk ? 1 : 0);
            break;
        case COMM_BM_MEM_READ:
            // Status 0, then the requested range; mid clips past the end of memory.
            out.appendInt16(0);
            out.append(memory.mid(r.offset, r.size));
            break;
        case COMM_BM_WRITE_FLASH:
            out.appendInt16(qint16(memWriteResult));
            break;
        default:
            // Codes the device does not know are logged but never answered.
            return;
        }
        reply(out);
    }

    Commands &m_commands;
    Packet m_appFramer;
    Packet m_devFramer;
};

// Bytes depend on position, i*7+3 truncated to char (3, 10, 17, ...), so a piece stored at the
// wrong offset changes the result.
QByteArray pattern(int len)
{
    QByteArray data;
    for (int i = 0; i < len; ++i) {
        data.append(char(i * 7 + 3));
    }
    return data;
}

QList<qint32> offsetsOf(const QList<Request> &log)
{
    QList<qint32> offsets;
    for (const Request &r : log) {
        offsets << r.offset;
    }
    return offsets;
}
}

class TestFileBlock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void writeInPieces();
    void writeEmptyFile();
    void writeRetriesLostReply();
    void writeRefused();
    void writeCancel();
    void listPages();
    void listStopsWhenPagesRepeat();
    void read_data();
    void read();
    void readRetriesLostReply();
    void readBadDevice_data();
    void readBadDevice();
    void readNeverAnswered();
    void readCancel();
    void mkdirAndRemove();
    void memoryWaits();
};

// QSignalSpy needs qint32 registered to record the fileProgress arguments.
void TestFileBlock::initTestCase() { qRegisterMetaType<qint32>("qint32"); }

void TestFileBlock::writeInPieces()
{
    Commands c;
    Device dev(c);
    QSignalSpy progress(&c, &Commands::fileProgress);
    const QByteArray data = pattern(1000);
    QVERIFY(c.fileBlockWrite("/f.bin", data));

    QCOMPARE(dev.log.size(), 3);
    QCOMPARE(offsetsOf(dev.log), (QList<qint32>{0, 384, 768}));
    QCOMPARE(dev.log[0].data.size(), 384);
    QCOMPARE(dev.log[1].data.size(), 384);
    QCOMPARE(dev.log[2].data.size(), 232);
    for (const Request &r : qAsConst(dev.log)) {
        QCOMPARE(r.path, QString("/f.bin"));
        QCOMPARE(r.size, 1000);
    }
    QCOMPARE(dev.written, data);
    QCOMPARE(progress.count(), 2);
    QCOMPARE(progress.at(0).at(0).toInt(), 384);
    QCOMPARE(progress.at(0).at(1).toInt(), 1000);
    QCOMPARE(progress.at(0).at(2).toDouble(), 38.4);
    QCOMPARE(progress.at(1).at(0).toInt(), 768);
    QVERIFY(progress.at(1).at(3).toDouble() > 0.0);
    QCOMPARE(c.getFilePercentage(), 76.8);
}

void TestFileBlock::writeEmptyFile()
{
    Commands c;
    Device dev(c);
    // An empty file still costs one write request, with size 0 and no data.
    QVERIFY(c.fileBlockWrite("/empty", QByteArray()));
    QCOMPARE(dev.log.size(), 1);
    QCOMPARE(dev.log[0].size, 0);
    QVERIFY(dev.log[0].data.isEmpty());
}

void TestFileBlock::writeRetriesLostReply()
{
    Commands c;
    Device dev(c);
    // The first request gets no answer, so the piece at offset 0 is sent again before the
    // remaining 116 bytes at 384.
    dev.dropRequests = 1;
    const QByteArray data = pattern(500);
    QVERIFY(c.fileBlockWrite("/f", data));
    QCOMPARE(offsetsOf(dev.log), (QList<qint32>{0, 0, 384}));
    QCOMPARE(dev.written, data);
}

void TestFileBlock::writeRefused()
{
    Commands c;
    Device dev(c);
    // Every write is refused, so offset 0 is tried four times before fileBlockWrite returns false.
    dev.flagOk = false;
    QVERIFY(!c.fileBlockWrite("/f", pattern(1000)));
    QCOMPARE(offsetsOf(dev.log), (QList<qint32>{0, 0, 0, 0}));
}

void TestFileBlock::writeCancel()
{
    Commands c;
    Device dev(c);
    QSignalSpy progress(&c, &Commands::fileProgress);
    // The user cancels while the second piece is in flight.
    dev.onRequest = [&]() {
        // onRequest runs before the second piece is answered, so the cancel arrives while that
        // piece is in flight, and no third request follows.
        if (dev.log.size() == 2) {
            c.fileBlockCancel();
        }
    };
    QVERIFY(!c.fileBlockWrite("/f", pattern(1000)));
    QCOMPARE(dev.log.size(), 2);
    QVERIFY(c.fileBlockDidCancel());
    // Cancelling resets percentage and speed, and the last progress signal carries all zeros.
    QCOMPARE(c.getFilePercentage(), 0.0);
    QCOMPARE(c.getFileSpeed(), 0.0);
    QCOMPARE(progress.last(), (QList<QVariant>{0, 0, 0.0, 0.0}));
    // The next transfer starts afresh.
    dev.onRequest = nullptr;
    // Discards the first 384 bytes kept from the cancelled transfer, so the device stores the new
    // file from offset 0.
    dev.written.clear();
    QVERIFY(c.fileBlockWrite("/g", pattern(10)));
    // A successful transfer clears the cancelled state.
    QVERIFY(!c.fileBlockDidCancel());
}

void TestFileBlock::listPages()
{
    Commands c;
    Device dev(c);
    dev.names = QStringList{"b", "A", "c"};
    // The log checks show each page being asked for with from set to the last name of the previous
    // page. The device sends b, A, c in that order, while the result lists A, b, c.
    const QVariantList entries = c.fileBlockList("/dir");

    QCOMPARE(dev.log.size(), 3);
    QCOMPARE(dev.log[0].from, QString());
    QCOMPARE(dev.log[1].from, QString("b"));
    QCOMPARE(dev.log[2].from, QString("A"));
    QCOMPARE(dev.log[2].path, QString("/dir"));
    QStringList names;
    for (const QVariant &v : entries) {
        names << v.value<FILE_LIST_ENTRY>().name;
    }
    QCOMPARE(names, (QStringList{"A", "b", "c"}));
    // "A" sat at index 1 on the device, hence size 10.
    QCOMPARE(entries[0].value<FILE_LIST_ENTRY>().size, 10);
}

void TestFileBlock::listStopsWhenPagesRepeat()
{
    Commands c;
    Device dev(c);
    dev.names = QStringList{"x", "y"};
    // With ignoreFrom set and one name per page, every reply is the first page ("x") with the
    // more-flag set.
    dev.ignoreFrom = true;
    // A device that always sends the first page with hasMore set must not be asked forever.
    const QVariantList entries = c.fileBlockList("/");
    QCOMPARE(dev.log.size(), 2);
    QCOMPARE(entries.size(), 2);
}

void TestFileBlock::read_data()
{
    // Expected read offsets for each file and piece length. An empty file still takes one request
    // at offset 0, and its reply announces size 0.
    QTest::addColumn<int>("fileLen");
    QTest::addColumn<int>("pieceLen");
    QTest::addColumn<QList<qint32>>("offsets");
    QTest::newRow("pieces") << 1000 << 300 << QList<qint32>{0, 300, 600, 900};
    QTest::newRow("one piece") << 100 << 300 << QList<qint32>{0};
    QTest::newRow("empty file") << 0 << 300 << QList<qint32>{0};
}

void TestFileBlock::read()
{
    QFETCH(int, fileLen);
    QFETCH(int, pieceLen);
    QFETCH(QList<qint32>, offsets);
    Commands c;
    Device dev(c);
    dev.file = pattern(fileLen);
    dev.pieceLen = pieceLen;
    QSignalSpy progress(&c, &Commands::fileProgress);
    QCOMPARE(c.fileBlockRead("/r"), dev.file);
    QCOMPARE(offsetsOf(dev.log), offsets);
    // Progress follows every piece but the last, so a single-piece read emits none. In the
    // "pieces" row the first signal reports 300 of 1000, which is 30 percent.
    QCOMPARE(progress.count(), offsets.size() - 1);
    if (!progress.isEmpty()) {
        QCOMPARE(progress.at(0).at(0).toInt(), pieceLen);
        QCOMPARE(progress.at(0).at(1).toInt(), fileLen);
        QCOMPARE(progress.at(0).at(2).toDouble(), 30.0);
    }
}

void TestFileBlock::readRetriesLostReply()
{
    Commands c;
    Device dev(c);
    dev.file = pattern(500);
    // With the default 300-byte pieces, a lost first reply gives offsets 0, 0, 300.
    dev.dropRequests = 1;
    QCOMPARE(c.fileBlockRead("/r"), dev.file);
    QCOMPARE(offsetsOf(dev.log), (QList<qint32>{0, 0, 300}));
}

void TestFileBlock::readBadDevice_data()
{
    // requests is how many reads the device sees. Mismatched offsets and empty pieces are retried
    // four times, while an oversized or negative announced size ends the read after the first
    // reply. When the device announces 10 bytes but sends 300, only the first 10 are kept.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("resultLen");
    QTest::newRow("wrong offset") << "wrongOffset" << 4 << 0;
    QTest::newRow("empty pieces") << "emptyPieces" << 4 << 0;
    QTest::newRow("huge size") << "huge" << 1 << 0;
    QTest::newRow("negative size") << "negative" << 1 << 0;
    QTest::newRow("more data than announced") << "short" << 1 << 10;
}

void TestFileBlock::readBadDevice()
{
    QFETCH(QString, mode);
    QFETCH(int, requests);
    QFETCH(int, resultLen);
    Commands c;
    Device dev(c);
    dev.file = pattern(1000);
    dev.wrongOffset = mode == "wrongOffset";
    dev.emptyPieces = mode == "emptyPieces";
    if (mode == "huge") {
        // One byte over Commands::kFileReadMaxSize.
        dev.announcedSize = qint32(Commands::kFileReadMaxSize + 1);
    } else if (mode == "negative") {
        dev.announcedSize = -5;
        // The file is emptied so that the expected result, dev.file.left(0), is empty.
        dev.file = QByteArray();
    } else if (mode == "short") {
        dev.announcedSize = 10;
    }
    if (mode == "negative") {
        // The device simulator cannot announce a negative size itself; send the reply by hand.
        dev.silent = true;
        dev.onRequest = [&]() {
            VByteArray vb;
            vb.appendUint8(COMM_FILE_READ);
            vb.appendInt32(0);
            vb.appendInt32(-5);
            vb.append("abc");
            // The hand-made reply goes straight into processPacket, skipping both framers. It is
            // deferred through the event loop like the device's own replies, and vb is captured by
            // value because the lambda outlives this call.
            QTimer::singleShot(0, &c, [&c, vb]() { c.processPacket(vb); });
        };
    }
    const QByteArray result = c.fileBlockRead("/r");
    QCOMPARE(result.size(), resultLen);
    QCOMPARE(result, dev.file.left(resultLen));
    QCOMPARE(dev.log.size(), requests);
}

void TestFileBlock::readNeverAnswered()
{
    Commands c;
    Device dev(c);
    dev.silent = true;
    QVERIFY(c.fileBlockRead("/r").isEmpty());
    // A device that never answers sees exactly kFileStepAttempts requests.
    QCOMPARE(dev.log.size(), Commands::kFileStepAttempts);
}

void TestFileBlock::readCancel()
{
    Commands c;
    Device dev(c);
    dev.file = pattern(1000);
    // The handler takes only the first two signal arguments, which Qt allows, and cancels on the
    // first progress with a nonzero position.
    connect(&c, &Commands::fileProgress, &c, [&](qint32 prog, qint32) {
        if (prog > 0) {
            c.fileBlockCancel();
        }
    });
    QVERIFY(c.fileBlockRead("/r").isEmpty());
    // The cancelled read returns empty after two requests.
    QCOMPARE(dev.log.size(), 2);
}

void TestFileBlock::mkdirAndRemove()
{
    Commands c;
    Device dev(c);
    QVERIFY(c.fileBlockMkdir("/d"));
    QVERIFY(c.fileBlockRemove("/d"));
    QCOMPARE(dev.log.size(), 2);
    QCOMPARE(dev.log[0].code, quint8(COMM_FILE_MKDIR));
    QCOMPARE(dev.log[1].code, quint8(COMM_FILE_REMOVE));
    QCOMPARE(dev.log[1].path, QString("/d"));

    dev.log.clear();
    dev.flagOk = false;
    QVERIFY(!c.fileBlockRemove("/d"));
    // A refused remove is tried four times.
    QCOMPARE(dev.log.size(), 4);
    dev.log.clear();
    dev.flagOk = true;
    dev.dropRequests = 2;
    QVERIFY(c.fileBlockMkdir("/e"));
    // Two requests are dropped, so the mkdir succeeds on the third.
    QCOMPARE(dev.log.size(), 3);
}

void TestFileBlock::memoryWaits()
{
    Commands c;
    Device dev(c);
    dev.memory = pattern(64);
    // Reads 16 bytes from address 8.
    QCOMPARE(c.bmReadMemWait(8, 16), dev.memory.mid(8, 16));
    dev.memWriteResult = -3;
    // The device's 16-bit status -3 comes back as the result, and the logged request holds the
    // address and the data.
    QCOMPARE(c.bmWriteMemWait(0x100, "ab"), -3);
    QCOMPARE(dev.log.last().data, QByteArray("ab"));
    QCOMPARE(dev.log.last().offset, 0x100);

    dev.silent = true;
    // Against a silent device, with 200 passed as the third argument, the read returns empty and
    // the write returns kBmWriteTimeoutResult.
    QVERIFY(c.bmReadMemWait(0, 4, 200).isEmpty());
    QCOMPARE(c.bmWriteMemWait(0, "x", 200), Commands::kBmWriteTimeoutResult);
    QCOMPARE(Commands::kBmMemTimeoutMs, 3000);
}

QTEST_GUILESS_MAIN(TestFileBlock)
#include "tst_fileblock.moc"
