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

// A whole token as a single-precision real: the same value (bit for bit) and
// the same accept/refuse as parse_float_strtof. A plain decimal token (optional sign,
// digits with at most one point, at least one digit, an optional exponent with
// digits) is read by std::from_chars, which rounds correctly to nearest as
// strtof does and reads exactly the same characters; every other token (hex,
// inf, nan, a leading blank) and every result from_chars reports out of range
// (overflow to infinity, underflow) goes to parse_float_strtof. Both round in
// the default rounding mode, which a run never changes.
bool fast_parse_float(std::string_view token, float& value);

// A whole token as a 32-bit integer: the same value and accept/refuse as
// parse_int32_plain. Up to 9 digits cannot overflow 32 bits and are read
// without a range check; longer tokens go to parse_int32_plain.
bool fast_parse_int32(std::string_view token, std::int32_t& value);
