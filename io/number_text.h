// Grid numbers as text, fast and exactly as the C library writes and reads
// them: the writers give the bytes of printf("%.3f ") and printf("%d "), the
// readers the value and the accept/refuse of the strtof and integer readers of
// io/tokens.h (parse_float_strtof, parse_int32_plain), which the run files'
// readers parse_float and parse_int32 are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Room a writer may need: "-", 39 digits of FLT_MAX, ".000", " ".
inline constexpr std::size_t FIXED3_MAX_CHARS = 48;
inline constexpr std::size_t INT_CELL_MAX_CHARS = 12;

// Writes what printf("%.3f ", (double)v) writes, and returns the end.
//
// Why it is exact: a float is m * 2^e with m below 2^24, so |v| * 1000 is
// m * 1000 * 2^e exactly, with m * 1000 below 2^34. For |v| under 2^31 the
// whole part of that product and its remainder are held in 64 bits, and it is
// rounded to nearest with exact ties to even, as printf rounds the exact
// binary value in the default rounding mode. Larger values, infinities and
// NaNs are left to snprintf itself. The sign is written whenever the sign bit
// is set, so -0.0 and tiny negatives give "-0.000" as printf does.
char* put_fixed3(char* out, float v);

// Writes what printf("%d ", v) writes, and returns the end.
char* put_int_cell(char* out, std::int32_t v);

// The short forms of the grids, read in place without a library call. Each
// reads the token that starts at p and ends at the first byte where
// at_end(pointer) holds, and returns that end, or nullptr when the token is
// not of its short form (and nothing is said about it).
//
// An integer of at most 9 digits after an optional sign cannot overflow 32 bits.
template <typename end_test>
inline const char* read_short_int(const char* p, end_test at_end, std::int32_t& value) {
    bool negative = false;
    if (!at_end(p) && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint32_t magnitude = 0;
    int digits = 0;
    for (; !at_end(p); ++p) {
        const auto d = static_cast<unsigned char>(*p - '0');
        if (d > 9 || ++digits > 9) return nullptr;
        magnitude = magnitude * 10 + d;
    }
    if (digits == 0) return nullptr;
    value = negative ? -static_cast<std::int32_t>(magnitude) : static_cast<std::int32_t>(magnitude);
    return p;
}

// A plain decimal of at most 8 digits with at most one point and no exponent,
// whose digits make a whole number N below 2^24, with k decimals: N and 10^k
// are exact floats (5^8 is below 2^24), so N / 10^k is one correctly rounded
// division, the float nearest the decimal, as strtof reads it.
template <typename end_test>
inline const char* read_short_decimal(const char* p, end_test at_end, float& value) {
    constexpr float POWERS_OF_TEN[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};
    bool negative = false;
    if (!at_end(p) && (*p == '+' || *p == '-')) negative = *p++ == '-';
    std::uint32_t whole = 0;
    int digits = 0;
    int decimals = 0;
    for (; !at_end(p) && static_cast<unsigned char>(*p - '0') < 10; ++p) {
        if (++digits > 8) return nullptr;
        whole = whole * 10 + static_cast<std::uint32_t>(*p - '0');
    }
    if (!at_end(p) && *p == '.') {
        for (++p; !at_end(p) && static_cast<unsigned char>(*p - '0') < 10; ++p) {
            if (++digits > 8) return nullptr;
            whole = whole * 10 + static_cast<std::uint32_t>(*p - '0');
            ++decimals;
        }
    }
    if (!at_end(p) || digits == 0 || whole >= (1u << 24)) return nullptr;
    const float magnitude = static_cast<float>(whole) / POWERS_OF_TEN[decimals];
    value = negative ? -magnitude : magnitude;
    return p;
}

// A whole token as a single-precision real: the same value (bit for bit) and
// the same accept/refuse as parse_float_strtof. A short decimal is read in
// place (read_short_decimal); another plain decimal token (optional sign,
// digits with at most one point, at least one digit, an optional exponent with
// digits) is read by std::from_chars, which rounds correctly to nearest as
// strtof does and reads exactly the same characters; every other token (hex,
// inf, nan, a leading blank) and every result from_chars reports out of range
// (overflow to infinity, underflow) goes to parse_float_strtof. Both round in
// the default rounding mode, which a run never changes.
bool fast_parse_float(std::string_view token, float& value);

// A whole token as a 32-bit integer: the same value and accept/refuse as
// parse_int32_plain. A short integer is read in place (read_short_int); every
// other token goes to parse_int32_plain.
bool fast_parse_int32(std::string_view token, std::int32_t& value);
