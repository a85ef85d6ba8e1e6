/*
 * Encodes the values of a parameter set into a binary blob and decodes them back, in the order
 * given by m_serializeOrder. Both directions begin with a CRC-32C signature over that order's
 * names, types, transmit types and enum names, so a blob is accepted only by a set whose layout
 * hashes the same. Each parameter's type and transmit type fix its width: serialize writes it,
 * saturating doubles to the transmit range, and deSerialize first checks that the blob is long
 * enough for the whole layout, then pops each field and applies changes through the same signals
 * as the update slots.
 */
#include "config/configparams.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "config/configlogging.h"
#include "config/crc32c.h"
#include "wire/vbytearray.h"

using PT = ConfigParam::ParamType;
using TX = ConfigParam::TxType;

namespace {
// The signature takes the first four bytes of every blob, as a uint32.
constexpr int kSignatureBytes = 4;

// Width in bytes of a fixed-size field, 0 for nothing on the wire, -1 for a zero-terminated string.
int fieldWidth(const ConfigParam &p)
{
    // Must mirror the bytes serialize writes and deSerialize pops: Enum, Bool and Bitfield are one
    // byte whatever their transmit type, and an unknown transmit type gives 0 because both sides
    // write and read nothing for it.
    switch (PT(p.type)) {
    case PT::Enum:
    case PT::Bool:
    case PT::Bitfield:
        return 1;
    case PT::QString:
        return -1;
    case PT::Int:
        switch (TX(p.vTx)) {
        case TX::U8:
        case TX::S8:
            return 1;
        case TX::U16:
        case TX::S16:
            return 2;
        case TX::U32:
        case TX::S32:
            return 4;
        default:
            return 0;
        }
    case PT::Double:
        switch (TX(p.vTx)) {
        case TX::Scaled16:
            return 2;
        case TX::Scaled32:
        case TX::Float32Auto:
            return 4;
        default:
            return 0;
        }
    default:
        return 0;
    }
}

// round(v * scale), half away from zero, saturated to [lo, hi] so that values out of range of their
// transmit type (or not finite) never reach an undefined conversion; NaN goes out as 0.
qint32 scaledSaturated(double v, double scale, double lo, double hi)
{
    // Example: 1.25 with scale 100 gives 125; 2.5 rounds to 3 and -2.5 to -3; 40000 against the
    // Scaled16 bounds clamps to 32767. Infinite inputs land on lo or hi.
    const double x = v * scale;
    if (std::isnan(x)) {
        return 0;
    }
    const double r = x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
    if (r <= lo) {
        return qint32(lo);
    }
    if (r >= hi) {
        return qint32(hi);
    }
    return qint32(r);
}

quint32 crcText(quint32 crc, const QString &text)
{
    // The first loop only inspects: ASCII text is then fed one code unit per byte, which equals
    // its UTF-8 bytes without building a QByteArray. Any unit at or above 0x80 switches to hashing
    // the whole text's UTF-8 from the unchanged starting crc, so both paths hash the UTF-8 form.
    const QChar *c = text.constData();
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        if (c[i].unicode() >= 0x80) {
            const QByteArray utf8 = text.toUtf8();
            return Crc32c::update(crc, utf8.constData(), utf8.size());
        }
    }
    for (int i = 0; i < n; ++i) {
        crc = Crc32c::updateByte(crc, quint8(c[i].unicode()));
    }
    return crc;
}

quint32 crcNumber(quint32 crc, int value)
{
    // Hashes the decimal text of value, e.g. -42 as the bytes '-', '4', '2'. Digits fill buf from
    // its end; 12 bytes hold the ten digits and sign of any int, and widening to qint64 keeps
    // negating the int minimum defined.
    char buf[12];
    int pos = int(sizeof(buf));
    qint64 v = value;
    const bool negative = v < 0;
    if (negative) {
        v = -v;
    }
    do {
        buf[--pos] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) {
        buf[--pos] = '-';
    }
    return Crc32c::update(crc, buf + pos, qsizetype(sizeof(buf)) - pos);
}

double float32Saturated(double v)
{
    // Clamps to ±FLT_MAX so the float32 encoder never receives a value beyond float range; NaN is
    // sent as 0.
    constexpr double kMax = double(std::numeric_limits<float>::max());
    if (std::isnan(v)) {
        return 0.0;
    }
    return v > kMax ? kMax : (v < -kMax ? -kMax : v);
}
}

quint32 ConfigParams::getSignature() const
{
    // CRC-32C of the UTF-8 text formed by the serialize order: each name, then for parameters that
    // exist their type, transmit type and enum names. It is fed piece by piece rather than built as
    // one text, because every encode and decode computes it.
    quint32 crc = Crc32c::kInit;
    for (const QString &name : m_serializeOrder) {
        crc = crcText(crc, name);
        const auto it = m_params.constFind(name);
        if (it == m_params.constEnd()) {
            // Names without a record still contribute their text, so the order itself is part of
            // the signature.
            continue;
        }
        crc = crcNumber(crc, it->type);
        crc = crcNumber(crc, it->vTx);
        for (const QString &e : it->enumNames) {
            crc = crcText(crc, e);
        }
    }
    // Final inversion of the running CRC.
    return ~crc;
}

void ConfigParams::serialize(VByteArray &vb) const
{
    // Names without a record, or with an unknown type or transmit type, are logged and add no
    // bytes, matching the zero width fieldWidth gives them. Integers are cast to the transmit
    // width, so an int out of its range wraps, e.g. 300 sent as U8 becomes 44.
    vb.appendUint32(getSignature());
    for (const QString &name : m_serializeOrder) {
        const auto it = m_params.constFind(name);
        if (it == m_params.constEnd()) {
            qCWarning(lcConfig) << name << "not found";
            continue;
        }
        const ConfigParam &p = *it;
        switch (PT(p.type)) {
        case PT::Double:
            switch (TX(p.vTx)) {
            case TX::Scaled16:
                vb.appendInt16(qint16(scaledSaturated(p.valDouble, p.vTxDoubleScale, -32768.0, 32767.0)));
                break;
            case TX::Scaled32:
                vb.appendInt32(scaledSaturated(p.valDouble, p.vTxDoubleScale, -2147483648.0, 2147483647.0));
                break;
            case TX::Float32Auto:
                vb.appendFloat32Auto(float32Saturated(p.valDouble));
                break;
            default:
                qCWarning(lcConfig) << name << ": wrong tx type set.";
                break;
            }
            break;
        case PT::Int:
            switch (TX(p.vTx)) {
            case TX::U8:
                vb.appendUint8(quint8(p.valInt));
                break;
            case TX::S8:
                vb.appendInt8(qint8(p.valInt));
                break;
            case TX::U16:
                vb.appendUint16(quint16(p.valInt));
                break;
            case TX::S16:
                vb.appendInt16(qint16(p.valInt));
                break;
            case TX::U32:
                vb.appendUint32(quint32(p.valInt));
                break;
            case TX::S32:
                vb.appendInt32(p.valInt);
                break;
            default:
                qCWarning(lcConfig) << name << ": wrong tx type set.";
                break;
            }
            break;
        case PT::Enum:
        case PT::Bool:
        case PT::Bitfield:
            vb.appendInt8(qint8(p.valInt));
            break;
        case PT::QString:
            // Strings travel as UTF-8 whatever the process locale is.
            vb.append(p.valString.toUtf8());
            vb.append('\0');
            break;
        default:
            qCWarning(lcConfig) << name << ": type not defined.";
            break;
        }
    }
}

bool ConfigParams::deSerialize(VByteArray &vb)
{
    // A blob shorter than its layout would decode its missing tail as zeros and overwrite the held
    // values; such a blob is refused before anything is consumed or applied.
    {
        // Adds up the layout's widths; for a string it searches for the terminating zero from the
        // current offset, e.g. need 4 with "ab\0" at offsets 4 to 6 moves need to 7. A missing
        // terminator sets need past size to force refusal.
        qsizetype need = kSignatureBytes;
        const char *data = vb.constData();
        const qsizetype size = vb.size();
        for (const QString &name : m_serializeOrder) {
            const auto it = m_params.constFind(name);
            if (it == m_params.constEnd()) {
                continue;
            }
            const int width = fieldWidth(*it);
            if (width >= 0) {
                need += width;
            } else {
                const void *zero = need < size ? std::memchr(data + need, 0, size_t(size - need)) : nullptr;
                if (!zero) {
                    need = size + 1;
                    break;
                }
                need = static_cast<const char *>(zero) - data + 1;
            }
            if (need > size) {
                break;
            }
        }
        if (need > size) {
            // For a short blob, a mismatched signature is reported in place of the length, since a
            // blob of another layout is the likelier cause; a blob under four bytes always gets
            // the length message.
            if (vb.size() >= kSignatureBytes && VByteArray(vb.left(kSignatureBytes)).popUint32() != getSignature()) {
                qCWarning(lcConfig) << "Invalid signature";
            } else {
                qCWarning(lcConfig) << "Configuration blob too short:" << size << "bytes, layout needs" << need;
            }
            return false;
        }
    }

    if (vb.popUint32() != getSignature()) {
        qCWarning(lcConfig) << "Invalid signature";
        return false;
    }

    // Change signals run receivers synchronously; iterate over a snapshot in case one of them
    // reloads the definitions.
    const QStringList order = m_serializeOrder;
    for (const QString &name : order) {
        const auto it = m_params.find(name);
        if (it == m_params.end()) {
            qCWarning(lcConfig) << name << "not found";
            continue;
        }
        ConfigParam &p = *it;
        // Values are popped even when the update is not allowed, so the read position stays
        // aligned for the following fields; only the assignment and signals are skipped.
        const bool apply = updateAllowed(name);
        switch (PT(p.type)) {
        case PT::Double: {
            double v = 0.0;
            switch (TX(p.vTx)) {
            case TX::Scaled16:
                v = vb.popDouble16(p.vTxDoubleScale);
                break;
            case TX::Scaled32:
                v = vb.popDouble32(p.vTxDoubleScale);
                break;
            case TX::Float32Auto:
                v = vb.popFloat32Auto();
                break;
            // An unknown transmit type pops nothing and decodes as 0.0, matching the zero width
            // used in the length check.
            default:
                qCWarning(lcConfig) << name << ": wrong tx type set.";
                break;
            }
            if (apply && p.valDouble != v) {
                p.valDouble = v;
                emit paramChangedDouble(nullptr, name, v);
                notifyValue(name, nullptr);
            }
            break;
        }
        case PT::Int: {
            int v = 0;
            switch (TX(p.vTx)) {
            case TX::U8:
                v = vb.popUint8();
                break;
            case TX::S8:
                v = vb.popInt8();
                break;
            case TX::U16:
                v = vb.popUint16();
                break;
            case TX::S16:
                v = vb.popInt16();
                break;
            case TX::U32:
                // U32 values above the int range come back negative, 4294967295 as -1, so the
                // quint32 cast in serialize round-trips to the same int.
                v = qint32(vb.popUint32());
                break;
            case TX::S32:
                v = vb.popInt32();
                break;
            default:
                qCWarning(lcConfig) << name << ": wrong tx type set.";
                break;
            }
            if (apply && p.valInt != v) {
                p.valInt = v;
                emit paramChangedInt(nullptr, name, v);
                notifyValue(name, nullptr);
            }
            break;
        }
        case PT::Enum: {
            const int v = vb.popInt8();
            if (apply && p.valInt != v) {
                p.valInt = v;
                emit paramChangedEnum(nullptr, name, v);
                notifyValue(name, nullptr);
            }
            break;
        }
        case PT::Bool: {
            const int v = vb.popInt8();
            if (apply && p.valInt != v) {
                p.valInt = v;
                emit paramChangedBool(nullptr, name, v != 0);
                notifyValue(name, nullptr);
            }
            break;
        }
        case PT::Bitfield: {
            // Bitfield is read unsigned, so the byte written for 255 comes back as 255, whereas an
            // Enum byte is read signed.
            const int v = vb.popUint8();
            if (apply && p.valInt != v) {
                p.valInt = v;
                emit paramChangedInt(nullptr, name, v);
                notifyValue(name, nullptr);
            }
            break;
        }
        case PT::QString: {
            const QString v = vb.popString();
            if (apply && p.valString != v) {
                p.valString = v;
                emit paramChangedQString(nullptr, name, v);
                notifyValue(name, nullptr);
            }
            break;
        }
        default:
            qCWarning(lcConfig) << name << ": type not defined.";
            break;
        }
    }

    // Set only after a fully decoded blob; getStoredConfigVersion then reports kConfigVersion.
    m_storedConfigVersion = kConfigVersion;
    return true;
}
