// QMiniMp3 on MP3 files that lame makes here from generated tones, checked against what mpg123 itself
// decodes from the same files: sample rate, the first channel and the sample count with gapless
// trimming off.

#include "scripting/qminimp3.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

namespace {

// Time limit for each run of lame or mpg123: 60 s.
constexpr int kToolTimeoutMs = 60000;

bool writeWav(const QString &path, int rate, int channels, double seconds)
{
    // The frame count is truncated: 44100 Hz for 1.3 s gives 57330 frames.
    const int frames = int(rate * seconds);
    QByteArray data;
    QDataStream ds(&data, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < frames; ++i) {
        // Left: a 440 Hz tone at half scale; right: silence, so a wrong channel shows at once.
        ds << qint16(qRound(16384.0 * qSin(2.0 * M_PI * 440.0 * i / rate)));
        if (channels == 2)
            ds << qint16(0);
    }
    QByteArray wav;
    QDataStream h(&wav, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes: 36 more header bytes plus the sample
    // data.
    h << quint32(36 + data.size());
    h.writeRawData("WAVEfmt ", 8);
    // PCM fmt chunk: size 16, format 1, channel count, rate, byte rate rate*channels*2 (176400 for
    // stereo 44.1 kHz), block align channels*2 and 16 bits per sample.
    h << quint32(16) << quint16(1) << quint16(channels) << quint32(rate) << quint32(rate * channels * 2)
      << quint16(channels * 2) << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(data.size());
    QFile f(path);
    // Header and samples go out in one write; the result is true only if all of their bytes were
    // written.
    return f.open(QIODevice::WriteOnly) && f.write(wav + data) == wav.size() + data.size();
}

bool run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    // Success needs the tool to finish within the limit, exit normally and return 0. A program
    // that cannot be started makes waitForFinished return false.
    return p.waitForFinished(kToolTimeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// What mpg123 decodes: rate, channel count and the first channel as 16-bit samples.
struct Reference
{
    int rate = 0;
    int channels = 0;
    QVector<qint16> left;
};

bool decodeWithMpg123(const QString &mp3, const QString &wavOut, Reference *ref)
{
    // --no-gapless keeps the encoder padding, so mpg123 outputs whole frames, the same count
    // QMiniMp3 is compared against.
    if (!run(QStringLiteral("mpg123"), {"-q", "--no-gapless", "-w", wavOut, mp3}))
        return false;
    QFile f(wavOut);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray wav = f.readAll();
    // The chunk tags are searched rather than taken at fixed offsets, and "data" is searched only
    // after "fmt " so an earlier match is not taken.
    const int fmt = wav.indexOf("fmt ");
    const int data = wav.indexOf("data", fmt);
    if (fmt < 0 || data < 0)
        return false;
    // Reads an unsigned little-endian 16-bit value at a byte offset, with no bounds check.
    const auto u16 = [&](int at) { return int(quint8(wav[at])) | (int(quint8(wav[at + 1])) << 8); };
    // Within the fmt chunk the tag is at 0, the size at 4, the format at 8, the channels at 10,
    // and the 32-bit rate at 12, built from two 16-bit halves.
    ref->channels = u16(fmt + 10);
    ref->rate = u16(fmt + 12) | (u16(fmt + 14) << 16);
    const QByteArray samples = wav.mid(data + 8);
    // Frames are sample bytes over 2*channels; for stereo, 8 bytes make 2 frames. Only the first
    // channel is kept, at offset i*2*channels past the data header.
    const int frames = samples.size() / (2 * ref->channels);
    for (int i = 0; i < frames; ++i)
        ref->left.append(qint16(u16(i * 2 * ref->channels + data + 8)));
    return true;
}

} // namespace

class TestQMiniMp3 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesReferenceDecoder_data();
    void matchesReferenceDecoder();
    void refusals();
    void sizeLimit();
    void notMp3Data();

private:
    // Holds every generated WAV and MP3 for the test object's lifetime.
    QTemporaryDir m_dir;
};

void TestQMiniMp3::initTestCase()
{
    // QFAIL instead of QSKIP, so missing tools fail the run rather than skipping it.
    if (QStandardPaths::findExecutable("lame").isEmpty() || QStandardPaths::findExecutable("mpg123").isEmpty())
        QFAIL("lame and mpg123 are needed (scripts/deps.sh installs them)");
}

void TestQMiniMp3::matchesReferenceDecoder_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("extension");
    QTest::newRow("stereo 44.1 kHz") << 44100 << 2 << "mp3";
    // The upper- and mixed-case extensions check that the decoder accepts the file name regardless
    // of case.
    QTest::newRow("mono 22.05 kHz, upper-case name") << 22050 << 1 << "MP3";
    QTest::newRow("stereo 8 kHz") << 8000 << 2 << "Mp3";
}

void TestQMiniMp3::matchesReferenceDecoder()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, extension);
    const QString tag = QStringLiteral("%1_%2").arg(rate).arg(channels);
    const QString wav = m_dir.filePath(tag + ".wav");
    const QString mp3 = m_dir.filePath(tag + "." + extension);
    QVERIFY(writeWav(wav, rate, channels, 1.3));
    // "-m s" encodes stereo and "-m m" mono, matching the channel count of the WAV.
    QVERIFY(run(QStringLiteral("lame"), {"--quiet", "-m", channels == 2 ? "s" : "m", wav, mp3}));

    Reference ref;
    QVERIFY(decodeWithMpg123(mp3, m_dir.filePath(tag + "_ref.wav"), &ref));
    QCOMPARE(ref.channels, channels);

    QMiniMp3 dec;
    const MiniMp3Dec out = dec.decodeFileMono(mp3);
    // The rate has to match both mpg123's reading and the rate written into the WAV.
    QCOMPARE(out.fSamp, ref.rate);
    QCOMPARE(out.fSamp, rate);
    QCOMPARE(out.samples.size(), ref.left.size());
    // Whole frames: with trimming off every frame yields its full sample count.
    const int perFrame = rate >= 32000 ? 1152 : 576;
    QCOMPARE(out.samples.size() % perFrame, 0);
    double maxDiff = 0;
    // A half-scale sine has an RMS of about 0.5/√2 ≈ 0.354, well above the 0.2 threshold, while
    // the silent right channel would give about 0.
    double energy = 0;
    for (int i = 0; i < out.samples.size(); ++i) {
        // Reference samples are divided by 32768 to bring the 16-bit values onto the decoder's
        // scale.
        maxDiff = qMax(maxDiff, qAbs(out.samples.at(i) - ref.left.at(i) / 32768.0));
        energy += out.samples.at(i) * out.samples.at(i);
    }
    // The same samples as the reference's first channel, up to its 16-bit rounding ...
    QVERIFY2(maxDiff < 2.0 / 32768.0, qPrintable(QString::number(maxDiff)));
    // ... and that channel is the tone, not the silent one.
    QVERIFY(qSqrt(energy / out.samples.size()) > 0.2);
}

void TestQMiniMp3::refusals()
{
    QMiniMp3 dec;
    // ignoreMessage both requires this debug message and keeps it out of the test output.
    QTest::ignoreMessage(QtDebugMsg, "Could not open MP3 file");
    MiniMp3Dec out = dec.decodeFileMono(m_dir.filePath("missing.mp3"));
    QCOMPARE(out.fSamp, -1);
    QVERIFY(out.samples.isEmpty());

    QFile wav(m_dir.filePath("tone.wav"));
    QVERIFY(wav.open(QIODevice::WriteOnly));
    // Four bytes with a .wav name: the test expects a refusal because of the name, not the
    // contents.
    wav.write("RIFF");
    wav.close();
    QTest::ignoreMessage(QtDebugMsg, "Invalid file ending");
    out = dec.decodeFileMono(wav.fileName());
    QCOMPARE(out.fSamp, -1);
}

void TestQMiniMp3::sizeLimit()
{
    QVERIFY(writeWav(m_dir.filePath("s.wav"), 44100, 1, 0.2));
    QVERIFY(run(QStringLiteral("lame"), {"--quiet", "-m", "m", m_dir.filePath("s.wav"), m_dir.filePath("s.mp3")}));
    const MiniMp3Dec small = QMiniMp3().decodeFileMono(m_dir.filePath("s.mp3"));
    QVERIFY(!small.samples.isEmpty());

    // Padded with zeros to exactly the limit: still decoded, the tone at its start is found.
    QVERIFY(QFile::copy(m_dir.filePath("s.mp3"), m_dir.filePath("big.mp3")));
    QFile big(m_dir.filePath("big.mp3"));
    // resize pads with zero bytes up to exactly kMaxFileSize; the zeros are expected to add no
    // samples, so the count equals the small file's.
    QVERIFY(big.resize(QMiniMp3::kMaxFileSize));
    MiniMp3Dec out = QMiniMp3().decodeFileMono(big.fileName());
    QCOMPARE(out.fSamp, 44100);
    QCOMPARE(out.samples.size(), small.samples.size());

    // One byte over the limit is refused with "Too large file" and gives no samples.
    QVERIFY(big.resize(QMiniMp3::kMaxFileSize + 1));
    QTest::ignoreMessage(QtDebugMsg, "Too large file");
    out = QMiniMp3().decodeFileMono(big.fileName());
    QCOMPARE(out.fSamp, -1);
    QVERIFY(out.samples.isEmpty());
    big.remove();
}

void TestQMiniMp3::notMp3Data()
{
    // Fifty lines of plain text contain no MP3 frame, so the result is fSamp -1 with no samples;
    // an empty buffer gives no samples either.
    const MiniMp3Dec out = QMiniMp3::decodeBuffer(QByteArray("this is not audio at all, only text\n").repeated(50));
    QVERIFY(out.samples.isEmpty());
    QCOMPARE(out.fSamp, -1);
    QVERIFY(QMiniMp3::decodeBuffer(QByteArray()).samples.isEmpty());
}

QTEST_GUILESS_MAIN(TestQMiniMp3)
#include "tst_qminimp3.moc"
