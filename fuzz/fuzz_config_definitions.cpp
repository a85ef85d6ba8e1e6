// Feeds arbitrary bytes to the definitions reader, then exercises the resulting set the way the
// application does after loading definitions: signature, encoding, groups and a value file.
#include <QByteArray>
#include <QXmlStreamReader>
#include <QtGlobal>

#include "config/configparams.h"
#include "wire/vbytearray.h"

namespace {
void silence(QtMsgType, const QMessageLogContext &, const QString &) { }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (qInstallMessageHandler(silence), true);
    Q_UNUSED(quiet)
    ConfigParams set;
    QXmlStreamReader reader(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)));
    set.loadParamDefinitions(reader);
    VByteArray vb;
    set.serialize(vb);
    set.deSerialize(vb);
    for (const QString &g : set.getParamGroups()) {
        for (const QString &s : set.getParamSubgroups(g)) {
            set.getParamsFromSubgroup(g, s);
        }
    }
    for (const QString &name : set.getParamOrder()) {
        set.getParamDouble(name);
        set.getParamInt(name);
    }
    set.getCompressedValues(QStringLiteral("mcconf"));
    return 0;
}
