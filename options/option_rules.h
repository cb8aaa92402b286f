// Option texts read by rules, with plain-worded refusals: whole numbers and
// numbers within bounds, one of a few names, and the nearest valid name for a
// mistyped one. The command lines and the Python module read their options
// with these, so that both refuse in the same words.
#pragma once

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"

namespace tools {

// A bad option value (the one refusal of the house): the message is the whole line after "PROGRAM: ".
using option_error = run_refused;

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
int edit_distance(const std::string& a, const std::string& b);
// The name in `names` nearest to `given`, when it is near enough to be what was meant; else empty.
std::string nearest_name(const std::string& given, const std::vector<std::string>& names);
// "a, b or c".
std::string word_list(const std::vector<std::string>& words, const char* last_joint = " or ");

constexpr long long NO_LIMIT = std::numeric_limits<long long>::max();

// A whole number from `from` to `to` (NO_LIMIT: no upper bound), in `unit` (may be empty).
// read_whole refuses (option_error) any other text, a blank before it included:
// "--every must be a whole number of iterations from 1, not "0"".
struct whole_rule {
    long long from;
    long long to = NO_LIMIT;
    std::string unit;
};
long long read_whole(const std::string& option, const std::string& text, const whole_rule& rule);
std::string whole_rule_text(const whole_rule& rule);

// Plain digits, 1 to `most` of them (no sign, no space), as their number;
// nothing for any other text. The reader of numbers in files and fields that
// say no more than that (an iteration column, a seed of a list), beside
// read_whole for options, which says why it refuses.
std::optional<long long> read_digits(const std::string& text, std::size_t most);

// read_whole into a narrower type: a value it cannot hold is refused
// (option_error) in the rule's words.
template <class Int>
Int read_whole_as(const std::string& option, const std::string& text, const whole_rule& rule) {
    const long long value = read_whole(option, text, rule);
    if (!std::in_range<Int>(value)) {
        throw option_error(option + " must be " + whole_rule_text(rule) + ", not \"" + text + "\"");
    }
    return static_cast<Int>(value);
}

// A finite number within bounds, each closed (from/to) or open (above/below), in `unit`.
// read_real refuses (option_error) any other text, a blank before it included:
// "--altitude must be a number of degrees from 1 to 90, not "nan"".
struct real_rule {
    std::optional<double> from;  // at least
    std::optional<double> above; // more than
    std::optional<double> to;    // at most
    std::optional<double> below; // less than
    std::string unit;
    std::string noun = "number"; // "a probability from 0 to 1"
};
// From `from` to `to`; above `low` (and up to `to`); between `low` and `high`, neither end.
real_rule range_rule(double from, double to, const std::string& unit = {}, const std::string& noun = "number");
real_rule above_rule(double low, const std::string& unit = {}, std::optional<double> to = {});
real_rule between_rule(double low, double high, const std::string& unit = {});
double read_real(const std::string& option, const std::string& text, const real_rule& rule);
std::string real_rule_text(const real_rule& rule);

// One of `choices` (or of `aliases`, accepted but not listed), given back as written.
// Refuses (option_error) any other: "--progress must be auto, bar, lines or none,
// not "loud"", and the nearest choice when one is near.
std::string read_choice(const std::string& option, const std::string& text, const std::vector<std::string>& choices,
                        const std::vector<std::string>& aliases = {});

// The long name of an option ("--every" of "-e,--every").
std::string long_name(const std::string& names);

} // namespace tools
