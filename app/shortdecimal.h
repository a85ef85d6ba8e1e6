#pragma once

// Writes a double as a text stream writes it by default (printf's "%g": 6 significant digits, the
// shorter of fixed and exponent notation, no trailing zeros) into out and returns the end. out needs
// room for 16 characters, or for to_chars' longest general output when the value is not finite.
// Values a realtime log holds (magnitudes from 1e-4 to below 1e6) take a short integer path; the rest,
// and the rare values that lie on a rounding boundary, go through std::to_chars, so the text is always
// the same as to_chars with std::chars_format::general and precision 6.
char *writeShortDecimal(char *out, char *end, double v);

// Writes a double in fixed notation with 8 decimals, the same text as std::to_chars with
// std::chars_format::fixed and precision 8; positions and altitudes take a short integer path.
char *writeFixed8Decimal(char *out, char *end, double v);
