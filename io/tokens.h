// Whitespace-separated tokens of a run file, with the conversions of the run
// files: integers with optional sign, reals in plain or exponent notation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/files.h"
#include "io/number_text.h"

// The blanks that separate tokens: those of the C locale.
struct blank_table {
    bool blank[256];
    constexpr blank_table() : blank{} {
        for (const unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) blank[c] = true;
    }
    bool operator()(char c) const { return blank[static_cast<unsigned char>(c)]; }
};
inline constexpr blank_table TOKEN_BLANKS;

class token_file {
public:
    // False when the file cannot be opened. A file that is not a regular file
    // or holds more than `max_bytes` is refused (run_refused, naming it). Files
    // allowed more than SMALL_FILE_MAX (grids) are read a window at a time, so
    // that a large grid is never held whole; a failed read or a file grown past
    // the bound is then refused when it is met.
    bool open(const std::string& name, std::size_t max_bytes = SMALL_FILE_MAX);

    // The next token, or an empty view at the end of the file.
    std::string_view next();

    // The next token when it is a short integer or a short decimal
    // (io/number_text.h), read in place and handed out as next() would; false
    // leaves that token (or the end) to next().
    bool next_short_int(std::int32_t& value) { return next_short(value, read_short_int<at_blank>); }
    bool next_short_decimal(float& value) { return next_short(value, read_short_decimal<at_blank>); }

    // Number of tokens handed out so far: the number of the last one.
    long long count() const { return count_; }
    // Whether a token follows those handed out (it is handed out: ask only
    // before refusing the file); the whole file's tokens and the lines that
    // hold one, read afresh (for the message of a grid of another shape).
    bool has_more() { return !next().empty(); }
    void count_all(long long& tokens, long long& rows) const;
    // The most tokens the file can hold: a character and a blank each.
    long long most_tokens() const { return static_cast<long long>((file_bytes_ + 1) / 2); }
    const std::string& name() const { return name_; }

private:
    struct at_blank {
        bool operator()(const char* p) const { return TOKEN_BLANKS(*p); }
    };
    template <typename number, typename reader>
    bool next_short(number& value, reader read) {
        const char* const text = text_.data();
        const char* p = text + at_;
        while (TOKEN_BLANKS(*p)) ++p; // stops at the end's non-blank at the latest
        at_ = static_cast<std::size_t>(p - text);
        if (at_ >= size_) return false;
        const char* const end = read(p, at_blank{}, value); // stops at the end's blank at the latest
        if (end == nullptr) return false;
        at_ = static_cast<std::size_t>(end - text);
        ++count_;
        return true;
    }

    // The next window of a file read a window at a time; false at its end.
    bool refill();

    std::string name_;
    // The file's bytes (or a window of them that ends at a blank), then a blank
    // and a non-blank that end every scan without a bound check; size_ is the
    // length of the bytes themselves.
    std::string text_;
    regular_file_reader reader_;
    bool windowed_ = false;
    bool ended_ = true;
    std::string carry_; // the start of a token cut by the end of a window
    std::size_t size_ = 0;
    std::size_t at_ = 0;
    long long count_ = 0;
    std::size_t file_bytes_ = 0; // the whole file's, when it was opened
};

// The readers as the C library reads: the integer loop, and strtof for reals.
// They are the yardstick of the fast readers below and take the tokens those
// leave to them.
bool parse_int32_plain(std::string_view token, std::int32_t& value);
bool parse_float_strtof(std::string_view token, float& value);

// A whole token as a 32-bit integer; false when it is not one.
inline bool parse_int32(std::string_view token, std::int32_t& value) { return fast_parse_int32(token, value); }
// A whole token as a single-precision real; false when it is not one.
inline bool parse_float(std::string_view token, float& value) { return fast_parse_float(token, value); }

// The low 16 bits of an integer, two's complement: 32768 is stored as -32768.
inline std::int16_t low_16_bits(std::int32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
}

// What an integer token must be, for the refusal message.
constexpr const char* WHOLE_NUMBER = "a whole number from -2147483648 to 2147483647";

// Readers that refuse the run when a value is missing or unreadable
// (run_refused, as refuse_missing and refuse_unreadable say). `what` names the
// value in the message ("total_iterations", "cell (3, 4)").
std::int32_t read_int(token_file& file, const std::string& what);
float read_float(token_file& file, const std::string& what);
std::string read_name(token_file& file, const std::string& what);

// The two refusals (run_refused) of a value: "File ends too early: FILE: no
// value for WHAT (token N)", and "Unreadable value in file: FILE: WHAT (token
// N) is "TOKEN", not EXPECTED", the token cut at 40 characters.
[[noreturn]] void refuse_missing(const token_file& file, const std::string& what);
[[noreturn]] void refuse_unreadable(const token_file& file, const std::string& what, std::string_view token,
                                    const char* expected);

// Refuses (run_refused) a grid file that holds more values than the grid's
// size needs, with the counts: "heights.txt holds 30 values in 5 rows, but the
// grid is 6 x 4 cells (from parameters.txt), which needs 24". `size_from` says
// where the size comes from ("from parameters.txt"); empty: not said.
void refuse_more_values(const token_file& file, int size_x, int size_y, const std::string& size_from);

// "cell (x, y)", the name of a grid value in a message.
std::string cell_name(int x, int y);

// One grid value of cell (x, y) read in place; the cell is named only when the
// read fails (refuse_missing, refuse_unreadable), so reading a whole grid
// builds no message.
inline std::int32_t read_grid_int(token_file& file, int x, int y) {
    std::int32_t value;
    if (file.next_short_int(value)) [[likely]]
        return value;
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, cell_name(x, y));
    if (!parse_int32(token, value)) refuse_unreadable(file, cell_name(x, y), token, WHOLE_NUMBER);
    return value;
}

inline float read_grid_float(token_file& file, int x, int y) {
    float value;
    if (file.next_short_decimal(value)) [[likely]]
        return value;
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, cell_name(x, y));
    if (!parse_float(token, value)) refuse_unreadable(file, cell_name(x, y), token, "a number");
    return value;
}
