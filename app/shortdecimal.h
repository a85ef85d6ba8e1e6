#pragma once

// Writes a double as a text stream writes it by default (6 significant digits, the shorter of fixed and
// exponent notation, no trailing zeros) into out and returns the end. out needs room for 16 characters.
// The text is that of std::to_chars with std::chars_format::general and precision 6, except where the
// text stream differs: zero has no sign ("0" for -0.0), every NaN is "nan", and a value exactly halfway
// between two results rounds away from zero (to_chars rounds it to even). Values a realtime log holds
// (magnitudes from 1e-4 to below 1e6) take a short integer path; the rest, and the rare values that lie
// on a rounding boundary, go through std::to_chars.
char *writeShortDecimal(char *out, char *end, double v);

// Writes a double as a text stream writes it in fixed notation with 8 decimals: std::to_chars with
// std::chars_format::fixed and precision 8, with the same three exceptions; positions and altitudes take
// a short integer path.
char *writeFixed8Decimal(char *out, char *end, double v);
