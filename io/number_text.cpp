/*
 * Turns grid numbers into text and back, with quick paths for ordinary values and library routines
 * for the rest. The writers put bytes at the caller's pointer without a terminating zero and
 * return the end, so cells can be written one after another; the caller must provide the room. The
 * readers try the in-place short form first, and what no quick path accepts is decided by the
 * parsers of io/tokens.h.
 */
#include "io/number_text.h"

#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "io/tokens.h"

namespace {

// "000 " to "999 ": the three decimals of a cell and the blank after them.
struct decimals_table {
    // Four bytes an entry with no terminator, so point-side digits and blank are copied together:
    // entry 7 is "007 ".
    char text[1000][4];
    constexpr decimals_table() : text{} {
        for (int k = 0; k < 1000; ++k) {
            text[k][0] = static_cast<char>('0' + k / 100);
            text[k][1] = static_cast<char>('0' + k / 10 % 10);
            text[k][2] = static_cast<char>('0' + k % 10);
            text[k][3] = ' ';
        }
    }
};
constexpr decimals_table DECIMALS;

char* put_fixed3_by_printf(char* out, float v) {
    // The extra byte is for the zero snprintf adds, which is not copied out.
    char text[FIXED3_MAX_CHARS + 1];
    const int length = std::snprintf(text, sizeof text, "%.3f ", static_cast<double>(v));
    std::memcpy(out, text, static_cast<std::size_t>(length));
    return out + length;
}

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

} // namespace

char* put_fixed3(char* out, float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t biased = (bits >> 23) & 0xFFu;
    // 2^31 and above, infinities and NaNs: printf itself.
    if (biased >= 127 + 31) return put_fixed3_by_printf(out, v);
    // Normal floats have an implied leading bit; subnormals do not, and share the exponent -149.
    const std::uint64_t mantissa = biased == 0 ? (bits & 0x7FFFFFu) : ((bits & 0x7FFFFFu) | 0x800000u);
    const int exponent = biased == 0 ? -149 : static_cast<int>(biased) - 150;
    const std::uint64_t scaled = mantissa * 1000u; // below 2^34
    std::uint64_t thousandths;
    if (exponent >= 0) {
        thousandths = scaled << exponent; // exponent <= 7 here
    } else if (exponent > -36) {
        // The shift is 1 to 35 here, so the mask and half are well defined. For 0.0625 it is 27:
        // thousandths is 62 and rest equals half, a tie that stays at the even 62 and prints
        // "0.062 ".
        const int shift = -exponent;
        thousandths = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        thousandths += (rest > half || (rest == half && (thousandths & 1u))) ? 1u : 0u;
    } else {
        thousandths = 0; // below 2^34 * 2^-36 = 1/4 thousandth, and never a tie
    }
    if (bits >> 31) *out++ = '-';
    // Splitting after the rounding lets a carry reach the whole part: 0.9996 rounds to 1000
    // thousandths and prints "1.000 ".
    const std::uint64_t whole = thousandths / 1000u;
    const auto decimals = static_cast<unsigned>(thousandths % 1000u);
    if (whole < 10) {
        *out++ = static_cast<char>('0' + whole);
    } else {
        out = std::to_chars(out, out + 20, whole).ptr;
    }
    *out++ = '.';
    std::memcpy(out, DECIMALS.text[decimals], 4);
    return out + 4;
}

char* put_int_cell(char* out, std::int32_t v) {
    // As unsigned, a negative number becomes huge, so one comparison tests both ends.
    if (static_cast<std::uint32_t>(v) < 10u) {
        out[0] = static_cast<char>('0' + v);
        out[1] = ' ';
        return out + 2;
    }
    // The longest value, -2147483648, takes 11 characters; the blank makes the 12 of
    // INT_CELL_MAX_CHARS.
    out = std::to_chars(out, out + 11, v).ptr;
    *out++ = ' ';
    return out;
}

bool fast_parse_float(std::string_view token, float& value) {
    const char* p = token.data();
    const char* const end = p + token.size();
    if (read_short_decimal(p, [end](const char* q) { return q == end; }, value)) return true;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // Keeps "inf", "nan", a second sign and an empty token away from from_chars.
    if (p == end || !(is_digit(*p) || *p == '.')) return parse_float_strtof(token, value);
    // from_chars reads no '+'; it is past here, and a '-' is handed on.
    const char* const start = negative ? p - 1 : p;
    float parsed;
    const std::from_chars_result got = std::from_chars(start, end, parsed, std::chars_format::general);
    // Stopping early is not yet a refusal: from "0x10" from_chars takes just the "0", and
    // parse_float_strtof then judges the whole token.
    if (got.ec == std::errc{} && got.ptr == end) {
        value = parsed;
        return true;
    }
    return parse_float_strtof(token, value);
}

bool fast_parse_int32(std::string_view token, std::int32_t& value) {
    const char* const end = token.data() + token.size();
    if (read_short_int(token.data(), [end](const char* q) { return q == end; }, value)) return true;
    return parse_int32_plain(token, value);
}
