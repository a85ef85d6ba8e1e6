// Feeds arbitrary bytes as a value file to a motor-like set, and the same bytes as a compressed
// value text (Base64 + LZO1X), which must never read or write outside its buffers. The checks a restore
// runs on a stored backup (parse the document, check every value, clamp) take the same bytes.
#include <QByteArray>
#include <QXmlStreamReader>
#include <QtGlobal>

#include "config/configparams.h"
#include "config/valuecheck.h"
#include "motorfixture.h"

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }

ConfigParams &motorSet()
{
    static ConfigParams *set = [] {
        auto *s = new ConfigParams;
        QXmlStreamReader r(MotorFixture::definitions());
        s->loadParamDefinitions(r);
        return s;
    }();
    return *set;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    ConfigParams set;
    set = motorSet();
    QXmlStreamReader reader(bytes);
    set.readValues(reader, QStringLiteral("MCConfiguration"));
    set.setCompressedValues(QString::fromLatin1(bytes), QStringLiteral("MCConfiguration"));
    set.setCompressedValues(QString::fromLatin1(bytes.toBase64()), QStringLiteral("MCConfiguration"));

    QByteArray document = bytes;
    QByteArray inflated;
    if (ConfigParams::decompressValues(QString::fromLatin1(bytes), &inflated))
        document = inflated;
    ValueCheck::Entries entries;
    QString error;
    if (ValueCheck::parse(document, QStringLiteral("MCConfiguration"), QStringLiteral("fuzz"), &entries, &error)) {
        QStringList problems;
        QList<ValueCheck::Clamp> clamps;
        ValueCheck::check(motorSet(), entries, true, ValueCheck::UnknownNames::Skip, &problems, &clamps);
        ValueCheck::applyClamps(&set, clamps);
    }
    return 0;
}
