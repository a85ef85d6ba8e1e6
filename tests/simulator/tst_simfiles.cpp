/*
 * Runs the application's Commands against a simulated motor controller through real framing, and
 * checks what the simulator stores and answers. Rig chains Commands into one Packet, then into a
 * second Packet standing for the device, then into SimBus, and routes replies back the same way
 * but queued. The namespace helpers mirror how the uploaders and readers chunk their transfers:
 * writeArea acknowledges each chunk in turn, and readArea learns the total length from a first
 * short read. Each test builds its own Rig, so devices, faults and request logs never carry over
 * between tests. The simulator's request log is the main way the tests check what the application
 * actually sent.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include "protocol/commands.h"
#include "simulator/simbus.h"
#include "simulator/simmotorcontroller.h"
#include "simulator/simscenario.h"
#include "wire/commandcodes.h"
#include "wire/packet.h"
#include "wire/vbytearray.h"

namespace {
// Upper bound for every single wait on a reply. A spy's wait() returns false once it passes, which
// the helpers turn into failure.
constexpr int kWaitMs = 5000;

// Deterministic test bytes: byte i is (i * 7 + seed) & 0xFF. For example, seed 3 gives 3, 10, 17,
// and so on. Different seeds give different contents at the same offsets, which lets an overwrite
// be told apart from the old data.
QByteArray pattern(int size, int seed = 0)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i) {
        data[i] = char((i * 7 + seed) & 0xFF);
    }
    return data;
}

// The application's command set talking to a simulated bus over real frames: Commands -> Packet ->
// bytes -> Packet -> SimBus, and back. Replies travel queued, as from a transport, and a corrupt
// reply has one byte of its frame flipped so that the receiving framer's CRC check drops it.
struct Rig
{
    // Simulated bus holding the device. It logs every request it decodes, and requests() below
    // reads that log.
    SimBus bus;
    Commands commands;
    // Application-side framer: it frames outgoing payloads from Commands and decodes incoming
    // reply frames for Commands.
    Packet appFramer;
    // Device-side framer: it decodes request frames for the bus and frames the bus's replies.
    Packet devFramer;

    Rig()
    {
        QObject::connect(&commands, &Commands::dataToSend, &appFramer,
                         [this](QByteArray &data) { appFramer.sendPacket(data); });
        // Request frames reach the device framer synchronously, within the same call that sent
        // them.
        QObject::connect(&appFramer, &Packet::dataToSend, &devFramer,
                         [this](QByteArray &frame) { devFramer.processData(frame); });
        QObject::connect(&devFramer, &Packet::packetReceived, &bus,
                         [this](QByteArray &payload) { bus.processPacket(payload, 1); });
        // The flag is stored before sendPacket so that the dataToSend handler below, which handles
        // the frame that sendPacket produces, knows whether to damage it. Each reply overwrites
        // the flag.
        QObject::connect(&bus, &SimBus::replyReady, &devFramer, [this](int, const QByteArray &payload, bool corrupt) {
            m_corruptNext = corrupt;
            devFramer.sendPacket(payload);
        });
        // Only reply frames pass through here. When a reply is marked corrupt, the byte three from
        // the end is XORed with 0x5A, so a 10-byte frame gets index 7 changed. Frames of 4 bytes
        // or fewer pass untouched.
        QObject::connect(&devFramer, &Packet::dataToSend, &devFramer, [this](QByteArray &frame) {
            QByteArray bytes = frame;
            if (m_corruptNext && bytes.size() > 4) {
                bytes[bytes.size() - 3] = char(bytes.at(bytes.size() - 3) ^ 0x5A);
            }
            // The copy is delivered through the event loop, so a reply never reaches Commands
            // inside the call that sent its request.
            QMetaObject::invokeMethod(
                &appFramer, [this, bytes]() { appFramer.processData(bytes); }, Qt::QueuedConnection);
        });
        QObject::connect(&appFramer, &Packet::packetReceived, &commands,
                         [this](QByteArray &payload) { commands.processPacket(payload); });
    }

    SimDevice *device() const { return bus.localDevice(); }

    // Requests of one command code as the simulator logged them.
    QList<SimRequest> requests(int code) const
    {
        QList<SimRequest> out;
        for (const SimRequest &r : bus.requests()) {
            if (r.code == code) {
                out.append(r);
            }
        }
        return out;
    }

    // Corrupt flag of the most recent replyReady. It is read only by the device framer's
    // dataToSend handler.
    bool m_corruptNext = false;
};

// Adds a motor controller with its firmware hwType forced to 0, before the bus takes it over.
void addMotor(Rig &rig)
{
    auto *mc = new SimMotorController(1);
    mc->firmware().hwType = 0;
    rig.bus.addDevice(mc);
}

// Writes a frame into the code or QML area in 384-byte chunks the way the uploaders do, waiting for
// each acknowledgement. False on the first refused chunk.
template <typename WriteFn, typename Signal>
bool writeArea(Rig &rig, const QByteArray &frame, WriteFn write, Signal ack)
{
    // Offsets advance by 384 bytes, and mid() gives the last chunk whatever remains. A 1270-byte
    // frame goes as chunks at 0, 384, 768 and 1152, with the last one 118 bytes long.
    constexpr int kChunk = 384;
    for (int offset = 0; offset < frame.size(); offset += kChunk) {
        // The spy exists before the write call, so the acknowledgement cannot be missed.
        QSignalSpy spy(&rig.commands, ack);
        (rig.commands.*write)(frame.mid(offset, kChunk), uint(offset));
        // A chunk counts as accepted only when an acknowledgement arrives in time, reports
        // success, and echoes this chunk's offset.
        if (!spy.wait(kWaitMs) || !spy.first().at(0).toBool() || spy.first().at(1).toUInt() != uint(offset)) {
            return false;
        }
    }
    return true;
}

// Reads an area back the way the handshake's chunked fetch does: 10 bytes first, then pieces of 400.
template <typename ReadFn, typename Signal>
QByteArray readArea(Rig &rig, ReadFn read, Signal rx, int *totalOut = nullptr)
{
    QByteArray collected;
    // A total of -1 means the length is still unknown. It selects the 10-byte probe at offset 0.
    int total = -1;
    do {
        QSignalSpy spy(&rig.commands, rx);
        // With a total of 1262, the requests are 10, then 400, 400 and 400, then 52. The probe's
        // 10 bytes count as collected.
        const int len = total < 0 ? 10 : qMin(total - collected.size(), 400);
        (rig.commands.*read)(len, total < 0 ? 0 : collected.size());
        // On a timeout the result is empty, the same as an empty area, so callers tell the two
        // apart only through totalOut. That value is left unset in this case.
        if (!spy.wait(kWaitMs)) {
            return QByteArray();
        }
        total = spy.first().at(0).toInt();
        // A reply is appended only when its offset matches what has been collected so far. A stale
        // or repeated reply is dropped, and the next round asks again from the same offset.
        if (spy.first().at(1).toInt() == collected.size()) {
            collected.append(spy.first().at(2).toByteArray());
        }
    } while (collected.size() < total);
    if (totalOut) {
        *totalOut = total;
    }
    return collected;
}

// True only when the signal arrives within kWaitMs and its first argument is true. A timeout and a
// refusal both give false.
bool waitFlag(Rig &rig, void (Commands::*signal)(bool), const std::function<void()> &send)
{
    QSignalSpy spy(&rig.commands, signal);
    send();
    return spy.wait(kWaitMs) && spy.first().at(0).toBool();
}

// The frame is a 32-bit length, then CRC16 of the whole image, then the image. The length counts
// the image minus its first two bytes, so a 12-byte image gets 10. The code-area test expects
// exactly that many bytes back, starting after those two.
QByteArray codeFrame(const QByteArray &image)
{
    VByteArray f;
    f.appendUint32(quint32(image.size() - 2));
    f.appendUint16(Packet::crc16(image));
    f.append(image);
    return std::move(f);
}

// The payload is the 16-bit flags word followed by the compressed data. The length field, payload
// size minus 2, therefore equals the compressed size, while the CRC covers the flags as well.
QByteArray qmlFrame(quint16 flags, const QByteArray &compressed)
{
    VByteArray payload;
    payload.appendUint16(flags);
    payload.append(compressed);
    VByteArray f;
    f.appendUint32(quint32(payload.size() - 2));
    f.appendUint16(Packet::crc16(payload));
    f.append(payload);
    return std::move(f);
}

// Returns a default-constructed FW_RX_PARAMS if no version reply arrives in time.
FW_RX_PARAMS fwVersion(Rig &rig)
{
    QSignalSpy spy(&rig.commands, &Commands::fwVersionReceived);
    rig.commands.getFwVersion();
    return spy.wait(kWaitMs) ? spy.first().at(0).value<FW_RX_PARAMS>() : FW_RX_PARAMS();
}
} // namespace

class TstSimFiles : public QObject
{
    Q_OBJECT

private slots:
    void listPagesPreloadedFiles();
    void writeAndReadBack();
    void mkdirRemoveAndMissing_data();
    void mkdirRemoveAndMissing();
    void transfersSurviveLostAndDamagedReplies();
    void refusedWrites();
    void programmerMemory();
    void codeAreaEraseWriteRead();
    void streamReplAndStats();
    void qmlAreaReplacesDeviceInterface();
};

// The 40 names alternate between an 'l' and an 'L' start, and each carries a two-digit index. Each
// file's size is 100 plus its index, and mid(4, 2) recovers that index from the name for the size
// check.
void TstSimFiles::listPagesPreloadedFiles()
{
    // Names of mixed case, so the application's case-blind sort differs from the device's order.
    QJsonArray files;
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        const QString name =
            QStringLiteral("%1og_%2_measurement.csv").arg(i % 2 ? 'L' : 'l').arg(i, 2, 10, QLatin1Char('0'));
        files.append(QJsonObject{{"path", "logs/" + name}, {"size", 100 + i}});
        expected << name;
    }
    files.append(QJsonObject{{"path", "logs/Archive"}, {"dir", true}});
    files.append(QJsonObject{{"path", "readme.txt"}, {"text", "hello"}});
    expected << QStringLiteral("Archive");
    // The expected order is sorted ignoring case, so the mixed-case names interleave by index and
    // "Archive" comes first.
    std::sort(expected.begin(), expected.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    const QJsonObject scenario{
        {"devices", QJsonArray{QJsonObject{{"type", "motor"}, {"can_id", 1}, {"files", files}}}}};

    Rig rig;
    QVERIFY(SimScenario::load(QJsonDocument(scenario).toJson(), &rig.bus));
    // The listing of 41 entries must arrive over several requests; the request checks below count
    // them.
    const QVariantList list = rig.commands.fileBlockList(QStringLiteral("/logs"));
    QStringList names;
    for (const QVariant &v : list) {
        const FILE_LIST_ENTRY e = v.value<FILE_LIST_ENTRY>();
        names << e.name;
        if (e.name == QLatin1String("Archive")) {
            QVERIFY(e.isDir);
        } else {
            QVERIFY(!e.isDir);
            QCOMPARE(e.size, 100 + e.name.mid(4, 2).toInt());
        }
    }
    QCOMPARE(names, expected);

    // Several pages, each asked for after the last name of the one before.
    const QList<SimRequest> reqs = rig.requests(COMM_FILE_LIST);
    // The first page starts from an empty name. Every later page starts from a non-empty name that
    // is strictly greater than the one before, so pages never repeat.
    QVERIFY(reqs.size() >= 3);
    QCOMPARE(reqs.first().fields.value("from").toString(), QString());
    for (int i = 1; i < reqs.size(); ++i) {
        QVERIFY(!reqs.at(i).fields.value("from").toString().isEmpty());
        QVERIFY(reqs.at(i).fields.value("from").toString() > reqs.at(i - 1).fields.value("from").toString());
    }

    // A file declared with "text" at the root is readable by its bare name.
    QCOMPARE(rig.commands.fileBlockRead(QStringLiteral("readme.txt")), QByteArray("hello"));
}

void TstSimFiles::writeAndReadBack()
{
    Rig rig;
    addMotor(rig);
    const QByteArray data = pattern(3000, 3);
    QVERIFY(rig.commands.fileBlockMkdir(QStringLiteral("data")));
    QSignalSpy progress(&rig.commands, &Commands::fileProgress);
    // 3000 bytes go as seven 384-byte chunks, covering 2688 bytes, plus one of 312. Every request
    // also carries the full size.
    QVERIFY(rig.commands.fileBlockWrite(QStringLiteral("data/blob.bin"), data));
    QCOMPARE(rig.device()->files().fileData(QStringLiteral("data/blob.bin")), data);

    QList<int> offsets, lens;
    for (const SimRequest &r : rig.requests(COMM_FILE_WRITE)) {
        offsets << r.fields.value("offset").toInt();
        lens << r.fields.value("len").toInt();
        QCOMPARE(r.fields.value("size").toInt(), 3000);
    }
    QCOMPARE(offsets, (QList<int>{0, 384, 768, 1152, 1536, 1920, 2304, 2688}));
    QCOMPARE(lens, (QList<int>{384, 384, 384, 384, 384, 384, 384, 312}));
    // The last progress report is the offset of the final chunk, not the total size.
    QCOMPARE(progress.last().at(0).toInt(), 2688);

    // The log is cleared so that only the read requests below are counted.
    rig.bus.clearRequests();
    // The leading slash and the doubled slash still address the same file. Reads go in 400-byte
    // pieces from offset 0, without the 10-byte probe that readArea uses.
    QCOMPARE(rig.commands.fileBlockRead(QStringLiteral("/data//blob.bin")), data);
    QList<int> readOffsets;
    for (const SimRequest &r : rig.requests(COMM_FILE_READ)) {
        readOffsets << r.fields.value("offset").toInt();
    }
    QCOMPARE(readOffsets, (QList<int>{0, 400, 800, 1200, 1600, 2000, 2400, 2800}));

    // A shorter write replaces the file; an empty one leaves an empty file.
    QVERIFY(rig.commands.fileBlockWrite(QStringLiteral("data/blob.bin"), QByteArray("abc")));
    QCOMPARE(rig.commands.fileBlockRead(QStringLiteral("data/blob.bin")), QByteArray("abc"));
    QVERIFY(rig.commands.fileBlockWrite(QStringLiteral("data/empty"), QByteArray()));
    QVERIFY(rig.device()->files().isFile(QStringLiteral("data/empty")));
    QCOMPARE(rig.device()->files().fileSize(QStringLiteral("data/empty")), 0);
}

void TstSimFiles::mkdirRemoveAndMissing_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("ok");
    // Every row runs against a tree holding a/f.txt and an empty directory a/empty.
    QTest::newRow("mkdir new") << "mkdir"
                               << "a/new" << true;
    QTest::newRow("mkdir existing") << "mkdir"
                                    << "a" << false;
    QTest::newRow("mkdir without parent") << "mkdir"
                                          << "x/y" << false;
    QTest::newRow("mkdir dot-dot") << "mkdir"
                                   << "a/../b" << false;
    QTest::newRow("remove file") << "remove"
                                 << "a/f.txt" << true;
    QTest::newRow("remove empty dir") << "remove"
                                      << "a/empty" << true;
    QTest::newRow("remove full dir") << "remove"
                                     << "a" << false;
    QTest::newRow("remove missing") << "remove"
                                    << "a/none" << false;
    QTest::newRow("remove root") << "remove"
                                 << "/" << false;
    QTest::newRow("write without parent") << "write"
                                          << "q/f.txt" << false;
    QTest::newRow("write over dir") << "write"
                                    << "a/empty" << false;
    QTest::newRow("read missing") << "read"
                                  << "a/none" << false;
    QTest::newRow("read dir") << "read"
                              << "a" << false;
}

void TstSimFiles::mkdirRemoveAndMissing()
{
    QFETCH(QString, op);
    QFETCH(QString, path);
    QFETCH(bool, ok);
    Rig rig;
    addMotor(rig);
    QVERIFY(rig.device()->files().addFile(QStringLiteral("a/f.txt"), "text"));
    QVERIFY(rig.device()->files().addDir(QStringLiteral("a/empty")));

    bool result = false;
    if (op == QLatin1String("mkdir")) {
        result = rig.commands.fileBlockMkdir(path);
        // "a" is a directory before the call, so it stays one even though the mkdir is refused.
        QCOMPARE(rig.device()->files().isDir(path), ok || path == QLatin1String("a"));
    } else if (op == QLatin1String("remove")) {
        const bool existed = rig.device()->files().isDir(path) || rig.device()->files().isFile(path);
        result = rig.commands.fileBlockRemove(path);
        // The path exists afterwards exactly when it existed before and the removal failed.
        QCOMPARE(rig.device()->files().isDir(path) || rig.device()->files().isFile(path), existed && !ok);
    } else if (op == QLatin1String("write")) {
        result = rig.commands.fileBlockWrite(path, "x");
    } else {
        // A missing file is answered at once (size -1), so the reader gives up without retries.
        result = !rig.commands.fileBlockRead(path).isEmpty();
        QCOMPARE(rig.requests(COMM_FILE_READ).size(), 1);
    }
    QCOMPARE(result, ok);
}

void TstSimFiles::transfersSurviveLostAndDamagedReplies()
{
    Rig rig;
    addMotor(rig);
    SimFaults faults;
    // About a fifth of replies are dropped and a fifth are damaged. The fixed seed makes the same
    // replies fail on every run.
    faults.dropFraction = 0.2;
    faults.corruptFraction = 0.2;
    rig.bus.setLinkFaults(faults);
    rig.bus.setSeed(7);
    const QByteArray data = pattern(1500, 9);
    QVERIFY(rig.commands.fileBlockWrite(QStringLiteral("f.bin"), data));
    QCOMPARE(rig.commands.fileBlockRead(QStringLiteral("f.bin")), data);
    // Some step had to be repeated: more requests than pieces.
    QVERIFY(rig.requests(COMM_FILE_WRITE).size() + rig.requests(COMM_FILE_READ).size() > 4 + 4);
}

void TstSimFiles::refusedWrites()
{
    Rig rig;
    addMotor(rig);
    QVERIFY(rig.device()->files().addFile(QStringLiteral("keep.txt"), "kept"));
    SimFaults faults;
    faults.refuseWrites = true;
    // The fault is set on the device rather than the link, so requests arrive and decode but every
    // write-like operation is refused.
    rig.device()->setFaults(faults);

    QVERIFY(!rig.commands.fileBlockWrite(QStringLiteral("new.txt"), "data"));
    QVERIFY(!rig.commands.fileBlockMkdir(QStringLiteral("dir")));
    QVERIFY(!rig.commands.fileBlockRemove(QStringLiteral("keep.txt")));
    QVERIFY(!rig.device()->files().isFile(QStringLiteral("new.txt")));
    QVERIFY(rig.device()->files().isFile(QStringLiteral("keep.txt")));
    // Reading is not a write.
    QCOMPARE(rig.commands.fileBlockRead(QStringLiteral("keep.txt")), QByteArray("kept"));

    QVERIFY(!waitFlag(rig, &Commands::lispEraseCodeRx, [&]() { rig.commands.lispEraseCode(100); }));
    QVERIFY(!waitFlag(rig, &Commands::eraseQmluiResReceived, [&]() { rig.commands.qmlUiErase(100); }));
    QSignalSpy conn(&rig.commands, &Commands::bmConnRes);
    rig.commands.bmConnect();
    // Connecting first ensures that the result below is the refusal and not kNotConnected.
    QVERIFY(conn.wait(kWaitMs));
    QCOMPARE(rig.commands.bmWriteMemWait(0x100, "abcd"), int(SimProgrammerTarget::kRefused));
    // The flash still reads as all 0xFF, the same value the programmer test reads from flash that
    // was never written.
    QCOMPARE(rig.device()->programmer().peek(0x100, 4), QByteArray(4, char(0xFF)));
}

void TstSimFiles::programmerMemory()
{
    Rig rig;
    addMotor(rig);
    // Nothing is reachable before a connect.
    QCOMPARE(rig.commands.bmReadMemWait(0x0, 16), QByteArray());
    QCOMPARE(rig.commands.bmWriteMemWait(0x0, "abcd"), int(SimProgrammerTarget::kNotConnected));

    QSignalSpy conn(&rig.commands, &Commands::bmConnRes);
    rig.commands.bmConnect();
    QVERIFY(conn.wait(kWaitMs));
    QCOMPARE(conn.first().at(0).toInt(), int(SimProgrammerTarget::kOk));

    const QByteArray block = pattern(1024, 1);
    QCOMPARE(rig.commands.bmWriteMemWait(0x2000, block), int(SimProgrammerTarget::kOk));
    QCOMPARE(rig.commands.bmReadMemWait(0x2000, 1024), block);
    // The 8 bytes at 0x1FFC span 4 bytes never written, which read as 0xFF, followed by the first
    // 4 bytes of the block.
    QCOMPARE(rig.commands.bmReadMemWait(0x1FFC, 8), QByteArray(4, char(0xFF)) + block.left(4));
    // Flash takes new values only where erased; RAM takes anything.
    QCOMPARE(rig.commands.bmWriteMemWait(0x2000, pattern(16, 2)), int(SimProgrammerTarget::kNotErased));
    QCOMPARE(rig.commands.bmWriteMemWait(0x20000010, "ram!"), int(SimProgrammerTarget::kOk));
    QCOMPARE(rig.commands.bmWriteMemWait(0x20000010, "RAM?"), int(SimProgrammerTarget::kOk));
    QCOMPARE(rig.commands.bmReadMemWait(0x20000010, 4), QByteArray("RAM?"));
    // Outside the target's memory.
    QCOMPARE(rig.commands.bmReadMemWait(0x10000000, 4), QByteArray());
    // A 4-byte write starting 2 bytes before the flash end runs past it and is refused as a whole.
    QCOMPARE(rig.commands.bmWriteMemWait(SimProgrammerTarget::kFlashSize - 2, "abcd"),
             int(SimProgrammerTarget::kOutOfRange));

    QSignalSpy erase(&rig.commands, &Commands::bmEraseFlashAllRes);
    rig.commands.bmEraseFlashAll();
    QVERIFY(erase.wait(kWaitMs));
    QCOMPARE(erase.first().at(0).toInt(), int(SimProgrammerTarget::kOk));
    // After the mass erase, the same address accepts the bytes that were refused as kNotErased
    // before.
    QCOMPARE(rig.commands.bmWriteMemWait(0x2000, pattern(16, 2)), int(SimProgrammerTarget::kOk));
    QCOMPARE(rig.commands.bmReadMemWait(0x2000, 16), pattern(16, 2));

    const QList<SimRequest> reads = rig.requests(COMM_BM_MEM_READ);
    QCOMPARE(reads.at(1).fields.value("addr").toUInt(), 0x2000u);
    // The 1024-byte read went out as a single request, not split into pieces.
    QCOMPARE(reads.at(1).fields.value("size").toInt(), 1024);
}

void TstSimFiles::codeAreaEraseWriteRead()
{
    Rig rig;
    addMotor(rig);
    // The image is 2 zero bytes, 59 source bytes, 3 zero bytes and 1200 pattern bytes, 1264 in
    // all. codeFrame adds 6 bytes of header, giving 1270 bytes and four chunks.
    QByteArray image("\0\0", 2);
    image += "(define speed 42)\n(define gain 1.5)\n(loopwhile t (sleep 1))";
    image += QByteArray("\0\0\0", 3); // end of source, no imports
    image += pattern(1200); // as if an import followed: makes the frame several chunks long
    const QByteArray frame = codeFrame(image);

    // The area is erased with room to spare before writing, because writing over data that differs
    // fails, as the check after the stats shows.
    QVERIFY(waitFlag(rig, &Commands::lispEraseCodeRx, [&]() { rig.commands.lispEraseCode(image.size() + 100); }));
    QVERIFY(writeArea(rig, frame, &Commands::lispWriteCode, &Commands::lispWriteCodeRx));
    int total = 0;
    // The read-back drops the image's first two bytes, and the reported total is 1262.
    QCOMPARE(readArea(rig, &Commands::lispReadCode, &Commands::lispReadCodeRx, &total), image.mid(2));
    QCOMPARE(total, image.size() - 2);

    QVERIFY(waitFlag(rig, &Commands::lispRunningResRx, [&]() { rig.commands.lispSetRunning(true); }));
    QSignalSpy stats(&rig.commands, &Commands::lispStatsRx);
    rig.commands.lispGetStats(true);
    QVERIFY(stats.wait(kWaitMs));
    const LISP_STATS s = stats.first().at(0).value<LISP_STATS>();
    QVERIFY(s.cpu_use > 0.0);
    // The two bindings are the two defines in the source, in source order.
    QCOMPARE(s.bindings.size(), 2);
    QCOMPARE(s.bindings.at(0).first, QStringLiteral("speed"));
    QCOMPARE(s.bindings.at(0).second, 42.0);

    // A different frame over the old one without an erase fails like flash does.
    const QByteArray other = codeFrame(QByteArray("\0\0(+ 1 2)\0\0\0", 12));
    QVERIFY(!writeArea(rig, other, &Commands::lispWriteCode, &Commands::lispWriteCodeRx));

    // The uninstall erase: nothing to read, nothing to start.
    QVERIFY(waitFlag(rig, &Commands::lispEraseCodeRx, [&]() { rig.commands.lispEraseCode(16); }));
    QCOMPARE(readArea(rig, &Commands::lispReadCode, &Commands::lispReadCodeRx, &total), QByteArray());
    QCOMPARE(total, 0);
    // Starting is refused while the code area holds no program.
    QVERIFY(!waitFlag(rig, &Commands::lispRunningResRx, [&]() { rig.commands.lispSetRunning(true); }));

    // A frame longer than a motor controller's code area does not fit.
    QVERIFY(waitFlag(rig, &Commands::lispEraseCodeRx, [&]() { rig.commands.lispEraseCode(0x20000); }));
    QSignalSpy ack(&rig.commands, &Commands::lispWriteCodeRx);
    // An 8-byte chunk starting 4 bytes before the area's end would overrun it by 4 bytes, so the
    // device refuses it.
    rig.commands.lispWriteCode(QByteArray(8, 'x'), SimDevice::kCodeAreaSizeMotor - 4);
    QVERIFY(ack.wait(kWaitMs));
    QVERIFY(!ack.first().at(0).toBool());
}

void TstSimFiles::streamReplAndStats()
{
    Rig rig;
    addMotor(rig);
    // The source is 18 + 500 + 17 = 535 bytes, streamed as 384 bytes and then 151. Each
    // acknowledgement echoes the chunk's offset.
    const QByteArray source = "(define rate 2.5)\n" + QByteArray(500, ' ') + "\n(define limit 7)";
    for (int offset = 0; offset < source.size(); offset += 384) {
        QSignalSpy spy(&rig.commands, &Commands::lispStreamCodeRx);
        rig.commands.lispStreamCode(source.mid(offset, 384), uint(offset), uint(source.size()), 1);
        QVERIFY(spy.wait(kWaitMs));
        QCOMPARE(spy.first().at(0).toUInt(), uint(offset));
        QCOMPARE(spy.first().at(1).toInt(), int(SimDevice::kStreamOk));
    }
    // The streamed source is reassembled as UTF-8 text, and the mode given with the first chunk
    // leaves the program running.
    QCOMPARE(rig.device()->streamedSource(), QString::fromUtf8(source));
    QVERIFY(rig.device()->lispRunning());
    QCOMPARE(rig.requests(COMM_LISP_STREAM_CODE).first().fields.value("mode").toInt(), 1);

    // A piece out of order and one past the announced length are refused with the device's numbers.
    QSignalSpy gap(&rig.commands, &Commands::lispStreamCodeRx);
    // With the stream already complete, a chunk at offset 10 does not continue anything.
    rig.commands.lispStreamCode("abc", 10, uint(source.size()), 0);
    QVERIFY(gap.wait(kWaitMs));
    QCOMPARE(gap.first().at(1).toInt(), int(SimDevice::kStreamWrongOffset));
    QSignalSpy tooLong(&rig.commands, &Commands::lispStreamCodeRx);
    // 6 bytes against an announced total of 4 exceeds the length.
    rig.commands.lispStreamCode("abcdef", 0, 4, 0);
    QVERIFY(tooLong.wait(kWaitMs));
    QCOMPARE(tooLong.first().at(1).toInt(), int(SimDevice::kStreamBadLength));

    QSignalSpy print(&rig.commands, &Commands::lispPrintReceived);
    rig.commands.lispSendReplCmd(QStringLiteral("limit"));
    QVERIFY(print.wait(kWaitMs));
    // The REPL evaluates the symbol against the streamed program, so "limit" prints the value 7
    // from its define.
    QCOMPARE(print.first().at(0).toString(), QStringLiteral("7"));
}

void TstSimFiles::qmlAreaReplacesDeviceInterface()
{
    Rig rig;
    addMotor(rig);
    // The second argument, false, shows up as a QML app that is not fullscreen in the firmware
    // reply.
    rig.device()->setQmlApp(QStringLiteral("import QtQuick 2.0\nItem {}"), false);
    FW_RX_PARAMS fw = fwVersion(rig);
    QVERIFY(fw.hasQmlApp);
    QVERIFY(!fw.qmlAppFullscreen);

    const QByteArray text = "import Drommel.zelk.zelkinterface 1.0;import \"qrc:/mobile\";Item { property int v: 3 }";
    const QByteArray compressed = qCompress(text, 9);
    QVERIFY(
        waitFlag(rig, &Commands::eraseQmluiResReceived, [&]() { rig.commands.qmlUiErase(compressed.size() + 100); }));
    // The erase alone already removes the app from the firmware reply.
    QVERIFY(!fwVersion(rig).hasQmlApp);
    QVERIFY(writeArea(rig, qmlFrame(2, compressed), &Commands::qmlUiWrite, &Commands::writeQmluiResReceived));

    fw = fwVersion(rig);
    QVERIFY(fw.hasQmlApp);
    // Written with flags 2, the app reports as fullscreen.
    QVERIFY(fw.qmlAppFullscreen);
    const QByteArray back = readArea(rig, &Commands::qmlUiAppGet, &Commands::qmluiAppRx);
    // Reading back returns only the compressed data, without the flags word or the frame header.
    QCOMPARE(back, compressed);
    QCOMPARE(qUncompress(back), text);

    // A frame whose CRC does not match is stored but never served.
    QVERIFY(
        waitFlag(rig, &Commands::eraseQmluiResReceived, [&]() { rig.commands.qmlUiErase(compressed.size() + 100); }));
    QByteArray bad = qmlFrame(1, compressed);
    // Flipping the last data byte breaks the frame's CRC, but the chunk writes are still
    // acknowledged.
    bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 1);
    QVERIFY(writeArea(rig, bad, &Commands::qmlUiWrite, &Commands::writeQmluiResReceived));
    QVERIFY(!fwVersion(rig).hasQmlApp);
    int total = -1;
    QCOMPARE(readArea(rig, &Commands::qmlUiAppGet, &Commands::qmluiAppRx, &total), QByteArray());
    // The bad frame reads back with a total of 0 and no data, so readArea stops after its probe.
    QCOMPARE(total, 0);
}

QTEST_MAIN(TstSimFiles)
#include "tst_simfiles.moc"
