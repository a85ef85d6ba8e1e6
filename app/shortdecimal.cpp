#include "app/shortdecimal.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kDigits = 6;
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
// Fixed notation covers decimal exponents -4..5; the smallest and the first value that rounds to 1e+06.
constexpr double kFastMin = 1e-4;
constexpr double kFastLimit = 999999.5;
// The scaled value is off by at most an ulp (about 1e-10 below 1e6); closer than this to a half the
// rounding direction is left to the exact conversion.
constexpr double kTieMargin = 1e-6;

// The longest exact decimal expansion of a double has 767 significant digits.
constexpr int kExactDigits = 767;
constexpr int kExactBuffer = kExactDigits + 16;

// Writes text that needs no rounding: zero without a sign (the text stream writes no "-0") and every
// NaN as "nan". Null for other values.
char *special(char *out, char *end, double v, const char *zero, int zeroLen)
{
    const char *text = nullptr;
    int len = 0;
    if (v == 0.0) {
        text = zero;
        len = zeroLen;
    } else if (std::isnan(v)) {
        text = "nan";
        len = 3;
    } else {
        return nullptr;
    }
    if (end - out < len)
        return nullptr;
    for (int i = 0; i < len; ++i)
        out[i] = text[i];
    return out + len;
}

// Whether v lies exactly halfway between two six-digit results: its exact value is a seven-digit
// decimal ending in 5.
bool isSixDigitTie(double v)
{
    char buf[kExactBuffer];
    const char *e = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, kExactDigits).ptr;
    // "d.ddd...de+XX": significant digit i sits at buf[i] for i = 0 and buf[i + 1] after the point.
    const char *digits = buf + (buf[0] == '-' ? 1 : 0);
    if (digits + kDigits + 1 >= e || digits[kDigits + 1] != '5')
        return false;
    for (const char *p = digits + kDigits + 2; p < e && *p != 'e'; ++p) {
        if (*p != '0')
            return false;
    }
    return true;
}

// The text stream's rounding: to nearest, a tie away from zero. std::to_chars rounds a tie to even, so
// a tie is moved one ulp outwards first (far below the sixth digit, so nothing else changes).
char *exact(char *out, char *end, double v)
{
    if (char *p = special(out, end, v, "0", 1))
        return p;
    if (std::isfinite(v) && isSixDigitTie(v))
        v = std::nextafter(v, std::copysign(HUGE_VAL, v));
    return std::to_chars(out, end, v, std::chars_format::general, kDigits).ptr;
}

// Fixed notation: below this magnitude the value times 1e8 stays under 1e13, where the product's
// error (half an ulp, about 0.001) is far inside the margin.
constexpr double kFixedLimit = 1e5;
constexpr double kFixedScale = 1e8;
constexpr int kFixedDecimals = 8;
constexpr double kFixedTieMargin = 0.01;
// A value halfway between two eight-decimal results is an odd multiple of 2^-9 (n / 512 has exactly
// nine decimals, the last one 5); nothing else is.
constexpr double kFixedTieDenominator = 512.0;

// Fixed notation with 8 decimals, a tie rounded away from zero as the text stream does.
char *exactFixed(char *out, char *end, double v)
{
    if (char *p = special(out, end, v, "0.00000000", 10))
        return p;
    const double scaled = v * kFixedTieDenominator;
    if (!std::isfinite(scaled) || scaled != std::floor(scaled) || std::fmod(scaled, 2.0) == 0.0)
        return std::to_chars(out, end, v, std::chars_format::fixed, kFixedDecimals).ptr;

    // Exact with nine decimals; drop the final 5 and add one unit of the eighth decimal to the
    // magnitude. (A one-ulp nudge would not do: above 2^25 an ulp exceeds half of that unit.) The
    // fraction k / 512 is at most 0.998046875, so the carry stays among the decimals.
    char buf[kExactBuffer];
    char *e = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, kFixedDecimals + 1).ptr - 1;
    for (char *p = e - 1; *p != '.'; --p) {
        if (*p != '9') {
            ++*p;
            break;
        }
        *p = '0';
    }
    const long len = long(e - buf);
    if (end - out < len)
        return std::to_chars(out, end, v, std::chars_format::fixed, kFixedDecimals).ptr;
    for (long i = 0; i < len; ++i)
        out[i] = buf[i];
    return out + len;
}

} // namespace

char *writeShortDecimal(char *out, char *end, double v)
{
    const double a = std::fabs(v);
    if (!(a >= kFastMin && a < kFastLimit) || end - out < 16)
        return exact(out, end, v);

    // Decimal exponent e with 10^e <= a < 10^(e+1), then the six digits as an integer.
    int e = 5;
    while (e > -4 && a < (e >= 0 ? kPow10[e] : 1.0 / kPow10[-e]))
        --e;
    double scaled = a * kPow10[kDigits - 1 - e];
    if (scaled >= 1e6) {
        ++e;
        scaled = a * kPow10[kDigits - 1 - e];
    }
    const double whole = std::floor(scaled);
    const double frac = scaled - whole;
    if (std::fabs(frac - 0.5) < kTieMargin)
        return exact(out, end, v);
    auto digits = std::uint32_t(whole) + (frac > 0.5 ? 1 : 0);
    if (digits >= 1000000) {
        digits /= 10;
        ++e;
        if (e > 5)
            return exact(out, end, v);
    }

    char buf[kDigits];
    for (int i = kDigits - 1; i >= 0; --i) {
        buf[i] = char('0' + digits % 10);
        digits /= 10;
    }
    int last = kDigits - 1;
    while (last > 0 && buf[last] == '0')
        --last;

    char *p = out;
    if (std::signbit(v))
        *p++ = '-';
    if (e >= 0) {
        for (int i = 0; i <= e; ++i)
            *p++ = buf[i];
        if (last > e) {
            *p++ = '.';
            for (int i = e + 1; i <= last; ++i)
                *p++ = buf[i];
        }
    } else {
        *p++ = '0';
        *p++ = '.';
        for (int i = -1; i > e; --i)
            *p++ = '0';
        for (int i = 0; i <= last; ++i)
            *p++ = buf[i];
    }
    return p;
}

char *writeFixed8Decimal(char *out, char *end, double v)
{
    const double a = std::fabs(v);
    if (!(a < kFixedLimit) || a == 0.0 || end - out < 24)
        return exactFixed(out, end, v);
    const double scaled = a * kFixedScale;
    const double whole = std::floor(scaled);
    const double frac = scaled - whole;
    if (std::fabs(frac - 0.5) < kFixedTieMargin)
        return exactFixed(out, end, v);
    auto units = std::uint64_t(whole) + (frac > 0.5 ? 1 : 0);

    // Digits from the right: 8 decimals, the point, then at least one integer digit.
    char buf[24];
    char *q = buf + sizeof buf;
    for (int i = 0; i < kFixedDecimals; ++i) {
        *--q = char('0' + units % 10);
        units /= 10;
    }
    *--q = '.';
    do {
        *--q = char('0' + units % 10);
        units /= 10;
    } while (units != 0);
    char *p = out;
    if (std::signbit(v))
        *p++ = '-';
    for (; q != buf + sizeof buf; ++q)
        *p++ = *q;
    return p;
}
