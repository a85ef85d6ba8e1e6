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

char *exact(char *out, char *end, double v)
{
    return std::to_chars(out, end, v, std::chars_format::general, kDigits).ptr;
}

// Fixed notation: below this magnitude the value times 1e8 stays under 1e13, where the product's
// error (half an ulp, about 0.001) is far inside the margin.
constexpr double kFixedLimit = 1e5;
constexpr double kFixedScale = 1e8;
constexpr int kFixedDecimals = 8;
constexpr double kFixedTieMargin = 0.01;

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
    if (!(a < kFixedLimit) || end - out < 24)
        return std::to_chars(out, end, v, std::chars_format::fixed, kFixedDecimals).ptr;
    const double scaled = a * kFixedScale;
    const double whole = std::floor(scaled);
    const double frac = scaled - whole;
    if (std::fabs(frac - 0.5) < kFixedTieMargin)
        return std::to_chars(out, end, v, std::chars_format::fixed, kFixedDecimals).ptr;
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
