#include "io/tokens.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model/model.h"

namespace {

// The blanks that separate tokens: those of the C locale.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

bool token_file::open(const std::string& name) {
    name_ = name;
    text_.clear();
    at_ = 0;
    count_ = 0;
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(name.c_str(), "r"));
    if (!file) return false;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text_.append(buffer, got);
    return std::ferror(file.get()) == 0;
}

std::string_view token_file::next() {
    const std::size_t size = text_.size();
    while (at_ < size && is_blank(text_[at_])) ++at_;
    const std::size_t start = at_;
    while (at_ < size && !is_blank(text_[at_])) ++at_;
    if (at_ == start) return {};
    ++count_;
    return std::string_view(text_).substr(start, at_ - start);
}

bool parse_int32(std::string_view token, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) negative = token[i++] == '-';
    if (i == token.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < token.size(); ++i) {
        const char c = token[i];
        if (c < '0' || c > '9') return false;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648LL) return false;
    }
    const std::int64_t signed_value = negative ? -magnitude : magnitude;
    if (signed_value > INT32_MAX) return false;
    value = static_cast<std::int32_t>(signed_value);
    return true;
}

bool parse_float(std::string_view token, float& value) {
    char small[64];
    std::string large;
    const char* text;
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
    if (end == text || static_cast<std::size_t>(end - text) != token.size()) return false;
    value = parsed; // out-of-range values come back as infinities or denormals, as a formatted read gives them
    return true;
}

std::string cell_name(int x, int y) { return format_message("cell (%d, %d)", x, y); }

void refuse_missing(const token_file& file, const std::string& what) {
    throw run_refused(format_message("File ends too early: %s: no value for %s (token %lld)",
                                                   file.name().c_str(), what.c_str(), file.count() + 1));
}

void refuse_unreadable(const token_file& file, const std::string& what, std::string_view token,
                       const char* expected) {
    const std::string shown(token.substr(0, 40));
    throw run_refused(format_message("Unreadable value in file: %s: %s (token %lld) is \"%s%s\", not %s",
                                     file.name().c_str(), what.c_str(), file.count(), shown.c_str(),
                                     token.size() > 40 ? "..." : "", expected));
}

std::int32_t read_int(token_file& file, const std::string& what) {
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, what);
    std::int32_t value;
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
    return std::string(token);
}
