/*
 * Cuts a file into blank-separated tokens and turns them into numbers or names, refusing with the
 * token's position. A token_file either holds the whole text or, for large limits, one window at a
 * time that refill replaces; next() scans both the same way, because a blank and a non-blank are
 * put after the end of the text to stop its loops. size_ marks where the real text ends, and
 * count_ numbers the tokens for the messages. The read_* functions join next(), a parser and the
 * two refusals.
 */
#include "io/tokens.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "model/model.h"

namespace {

inline bool is_blank(char c) { return TOKEN_BLANKS(c); }

} // namespace

bool token_file::open(const std::string& name, std::size_t max_bytes) {
    name_ = name;
    text_.clear();
    size_ = 0;
    at_ = 0;
    count_ = 0;
    file_bytes_ = 0;
    carry_.clear();
    // The caller's limit decides, not the file's real size: a small file opened with a large limit
    // is read through windows too.
    windowed_ = max_bytes > SMALL_FILE_MAX;
    if (windowed_) {
        if (!reader_.open(name, max_bytes)) return false;
        file_bytes_ = reader_.size();
        ended_ = false;
        // The result is not needed: an empty file still opens, and the first next() reports its
        // end.
        refill();
        return true;
    }
    // The whole text counts as the last window, so refill returns false at once when next() runs
    // out.
    ended_ = true;
    // The file is read whole, in one read (io/files.h); a blank and a
    // non-blank after its end stop the scans of next() without a bound check.
    if (!read_whole_regular_file(name, max_bytes, text_)) return false;
    size_ = text_.size();
    file_bytes_ = size_;
    text_ += " x";
    return true;
}

// Replaces text_, so a view handed out by an earlier next() must not be used after this.
bool token_file::refill() {
    if (ended_) return false;
    constexpr std::size_t WINDOW = std::size_t{1} << 20;
    text_.assign(carry_);
    carry_.clear();
    for (;;) {
        // At the end of the file all that is left becomes the last window, including a final token
        // with no blank after it.
        if (reader_.read(text_, WINDOW) == 0) {
            ended_ = true;
            reader_.close();
            break;
        }
        // The window ends at its last blank, so that no token is cut; the rest
        // waits for the next. Without a blank it is all one token so far.
        std::size_t cut = text_.size();
        while (cut > 0 && !is_blank(text_[cut - 1])) --cut;
        // With "12 34 5" the cut falls after the second blank: "12 34 " is scanned now and "5" is
        // carried, so that a following "6 7" completes it to 56. With no blank at all the loop
        // reads on, and the text grows until the token ends.
        if (cut > 0) {
            carry_.assign(text_, cut, std::string::npos);
            text_.resize(cut);
            break;
        }
    }
    // Taken before the stoppers are added, so they lie past size_ and are not handed out as a
    // token.
    size_ = text_.size();
    at_ = 0;
    text_ += " x";
    return size_ > 0 || !ended_;
}

// An empty view means the end of the file and nothing else, since a real token has at least one
// character. Further calls at the end give the same answer.
std::string_view token_file::next() {
    const char* text = text_.data();
    const char* p = text + at_;
    while (is_blank(*p)) ++p; // stops at the end's non-blank at the latest
    // A loop, not a single test: a fresh window may hold nothing but blanks.
    while (p >= text + size_) {
        at_ = size_;
        if (!refill()) return {};
        text = text_.data();
        p = text;
        while (is_blank(*p)) ++p;
    }
    const char* const start = p;
    while (!is_blank(*p)) ++p; // stops at the end's blank at the latest
    at_ = static_cast<std::size_t>(p - text);
    ++count_;
    return std::string_view(start, static_cast<std::size_t>(p - start));
}

// Reads the file anew by its name, so the position of next() is left alone and the counts cover
// the tokens already taken as well. A file that cannot be opened now gives 0 and 0.
void token_file::count_all(long long& tokens, long long& rows) const {
    tokens = 0;
    rows = 0;
    std::FILE* file = std::fopen(name_.c_str(), "rb");
    if (!file) return;
    bool in_token = false;
    bool row_has_token = false;
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        for (std::size_t k = 0; k < got; ++k) {
            const char c = buffer[k];
            if (c == '\n') {
                // A row counts only when a token starts in it, so empty lines add nothing; a last
                // line without a newline is added after the loop.
                rows += row_has_token ? 1 : 0;
                row_has_token = false;
            }
            const bool blank = is_blank(c);
            if (!blank && !in_token) {
                ++tokens;
                row_has_token = true;
            }
            // Kept from one buffer to the next, so a token split between two reads is counted
            // once.
            in_token = !blank;
        }
    }
    std::fclose(file);
    rows += row_has_token ? 1 : 0;
}

void refuse_more_values(const token_file& file, int size_x, int size_y, const std::string& size_from) {
    long long tokens = 0;
    long long rows = 0;
    file.count_all(tokens, rows);
    // Widened before multiplying: 50000 x 50000 is 2500000000, more than a 32-bit int holds.
    const long long needed = static_cast<long long>(size_x) * size_y;
    throw run_refused(format_message("%s holds %lld values in %lld rows, but the grid is %d x %d cells%s, which "
                                     "needs %lld",
                                     file.name().c_str(), tokens, rows, size_x, size_y,
                                     size_from.empty() ? "" : (" (" + size_from + ")").c_str(), needed));
}

bool parse_int32_plain(std::string_view token, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    // Refuses an empty token and a lone sign; on every refusal `value` is left untouched.
    if (i == token.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        // Tested after each digit, so the 64-bit sum cannot overflow however long the token is.
        // 2147483648 itself must pass here, because with a minus it is the smallest int32; without
        // one it is refused below.
        if (magnitude > 2147483648LL) return false;
    }
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT32_MAX) return false;
    value = static_cast<std::int32_t>(signed_value);
    return true;
}

bool parse_float_strtof(std::string_view token, float& value) {
    char small[64];
    std::string large;
    const char* text;
    // strtof needs a terminating NUL, which a view into the text lacks. Tokens of up to 63
    // characters are copied to the stack, sparing the common case an allocation.
    if (token.size() < sizeof small) {
        token.copy(small, token.size());
        small[token.size()] = '\0';
        text = small;
    } else {
        large.assign(token);
        text = large.c_str();
    }
    char* end = nullptr;
    errno = 0;
    const float parsed = std::strtof(text, &end);
    // The whole token must be used up, so "1.5x" is refused rather than read as 1.5.
    if (end == text || static_cast<std::size_t>(end - text) != token.size()) return false;
    value = parsed; // out-of-range values come back as infinities or denormals, as a formatted read gives them
    return true;
}

std::string cell_name(int x, int y) { return format_message("cell (%d, %d)", x, y); }

void refuse_missing(const token_file& file, const std::string& what) {
    // The missing token is the one after those counted: with 4 read, it is token 5.
    // refuse_unreadable uses the count as it is, since its token has been taken already.
    throw run_refused(format_message("File ends too early: %s: no value for %s (token %lld)",
                                                   file.name().c_str(), what.c_str(), file.count() + 1));
}

void refuse_unreadable(const token_file& file, const std::string& what, std::string_view token,
                       const char* expected) {
    // At most 40 characters are shown, so that a file without blanks does not fill the message.
    const std::string shown(token.substr(0, 40));
    throw run_refused(format_message("Unreadable value in file: %s: %s (token %lld) is \"%s%s\", not %s",
                                     file.name().c_str(), what.c_str(), file.count(), shown.c_str(),
                                     token.size() > 40 ? "..." : "", expected));
}

std::int32_t read_int(token_file& file, const std::string& what) {
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, what);
    std::int32_t value;
    // refuse_unreadable throws, so `value` is set whenever the return is reached.
    if (!parse_int32(token, value)) refuse_unreadable(file, what, token, WHOLE_NUMBER);
    return value;
}

float read_float(token_file& file, const std::string& what) {
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, what);
    float value;
    if (!parse_float(token, value)) refuse_unreadable(file, what, token, "a number");
    return value;
}

std::string read_name(token_file& file, const std::string& what) {
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, what);
    // Copied out, because the view would not outlive the next window.
    return std::string(token);
}
