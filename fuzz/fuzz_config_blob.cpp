// Decodes arbitrary bytes as a motor configuration blob. The input's first four bytes are replaced
// by the set's signature half of the time so that the field decoding is reached, not only the
// signature check. A rejected blob must leave every value as it was.
#include <QByteArray>
#include <QXmlStreamReader>
#include <QtGlobal>

#include <cstdlib>

#include "config/configparams.h"
#include "motorfixture.h"
#include "wire/vbytearray.h"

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
    if (size < 1) {
        return 0;
    }
    ConfigParams set;
    set = motorSet();
    VByteArray vb;
    if (data[0] & 1) {
        vb.appendUint32(set.getSignature());
        vb.append(reinterpret_cast<const char *>(data) + 1, int(size) - 1);
    } else {
        vb.append(reinterpret_cast<const char *>(data), int(size));
    }
    const int before = vb.size();
    if (set.deSerialize(vb)) {
        // Whatever was decoded encodes again without trouble.
        VByteArray out;
        set.serialize(out);
        VByteArray again = out;
        if (!set.deSerialize(again) || !again.isEmpty()) {
            abort();
        }
    } else if (!set.getDifferingParams(motorSet()).isEmpty() || (vb.size() != before && vb.size() != before - 4)) {
        abort();
    }
    return 0;
}
