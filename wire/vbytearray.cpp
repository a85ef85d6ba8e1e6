/*
 * Encodes and decodes big-endian payload fields on a QByteArray. Appends write at the end; pops
 * read from the front and remove what they read. Signed values travel as their unsigned bit
 * patterns, scaled doubles as rounded integers, and auto floats as a sign, exponent and fraction
 * word. Strings travel as UTF-8 followed by a NUL.
 */
#include "wire/vbytearray.h"

#include <cmath>

namespace {
constexpr double kAutoZeroThreshold = 1.5e-38;
constexpr int kFractionBits = 23;
}

void VByteArray::appendInt32(qint32 number) { appendUint32(quint32(number)); }

void VByteArray::appendUint32(quint32 number)
{
    const char bytes[4] = {char(number >> 24), char(number >> 16), char(number >> 8), char(number)};
    append(bytes, 4);
}

void VByteArray::appendInt16(qint16 number) { appendUint16(quint16(number)); }

void VByteArray::appendUint16(quint16 number)
{
    const char bytes[2] = {char(number >> 8), char(number)};
    append(bytes, 2);
}

void VByteArray::appendInt8(qint8 number) { append(char(number)); }

void VByteArray::appendUint8(quint8 number) { append(char(number)); }

qint32 VByteArray::roundScaled(double number, double scale)
{
    const double x = number * scale;
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double r = x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
    return qint32(qint64(r));
}

void VByteArray::appendDouble32(double number, double scale) { appendInt32(roundScaled(number, scale)); }

void VByteArray::appendDouble16(double number, double scale) { appendInt16(qint16(roundScaled(number, scale))); }

void VByteArray::appendFloat32Auto(double number)
{
    // Magnitudes below the threshold are sent as exactly 0.
    if (std::fabs(number) < kAutoZeroThreshold) {
        number = 0.0;
    }
    const float f = float(number);
    int e = 0;
    const float m = std::frexp(f, &e);
    const float absM = std::fabs(m);
    quint32 fraction = 0;
    quint32 exponent = 0;
    // Zero gives m = 0 and so keeps an all-zero word.
    if (absM >= 0.5f) {
        // frexp gives |m| in [0.5, 1). Dropping the leading 0.5 and scaling by 2^24 leaves 23
        // fraction bits, and the exponent gets a bias of 126. For 1.0, m = 0.5 and e = 1, so the
        // word is 0x3F800000.
        fraction = quint32((absM - 0.5f) * 2.0f * float(1 << kFractionBits)) & 0x7FFFFFu;
        exponent = quint32(e + 126) & 0xFFu;
    }
    quint32 word = (exponent << kFractionBits) | fraction;
    if (m < 0) {
        word |= 1u << 31;
    }
    appendUint32(word);
}

void VByteArray::appendString(const QString &str)
{
    // Devices expect UTF-8 whatever the locale of the machine running the tool.
    append(str.toUtf8());
    append('\0');
}

bool VByteArray::popRaw(int width, quint64 &value)
{
    // Cleared first, so a short read yields 0.
    value = 0;
    if (size() < width) {
        return false;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(constData());
    for (int i = 0; i < width; ++i) {
        value = (value << 8) | bytes[i];
    }
    remove(0, width);
    return true;
}

qint32 VByteArray::popInt32() { return qint32(popUint32()); }

quint32 VByteArray::popUint32()
{
    quint64 v;
    popRaw(4, v);
    return quint32(v);
}

qint16 VByteArray::popInt16() { return qint16(popUint16()); }

quint16 VByteArray::popUint16()
{
    quint64 v;
    popRaw(2, v);
    return quint16(v);
}

qint8 VByteArray::popInt8() { return qint8(popUint8()); }

quint8 VByteArray::popUint8()
{
    quint64 v;
    popRaw(1, v);
    return quint8(v);
}

double VByteArray::popDouble64(double scale)
{
    quint64 v;
    popRaw(8, v);
    // The eight bytes are taken as a signed 64-bit value before scaling.
    return double(qint64(v)) / scale;
}

double VByteArray::popDouble32(double scale) { return double(popInt32()) / scale; }

double VByteArray::popDouble16(double scale) { return double(popInt16()) / scale; }

double VByteArray::popFloat32Auto()
{
    const quint32 w = popUint32();
    const int exponent = int((w >> kFractionBits) & 0xFFu);
    const quint32 fraction = w & 0x7FFFFFu;
    float m = 0.0f;
    int e = 0;
    if (exponent != 0 || fraction != 0) {
        // Reverses appendFloat32Auto: 0x3F800000 gives exponent 127 and fraction 0, so m = 0.5, e
        // = 1 and the result is 1.0. An all-zero word gives 0.
        m = float(fraction) / float(1 << (kFractionBits + 1)) + 0.5f;
        e = exponent - 126;
    }
    if (w & (1u << 31)) {
        m = -m;
    }
    return double(std::ldexp(m, e));
}

double VByteArray::popDouble64Auto()
{
    const double first = popFloat32Auto();
    const double second = popFloat32Auto();
    // The value is the sum of two consecutive auto-float words.
    return first + second;
}

QString VByteArray::popString()
{
    int end = indexOf('\0');
    const bool terminated = end >= 0;
    if (!terminated) {
        end = size();
    }
    QByteArray text = left(end);
    // The NUL is removed along with the text; without a NUL, the rest of the array is taken.
    remove(0, terminated ? end + 1 : end);
    if (text.startsWith("\xEF\xBB\xBF")) {
        text.remove(0, 3);
    }
    return QString::fromUtf8(text);
}
