// The companion programs' command lines, callable in-process (each returns the
// exit status), and the pieces every command line of this system shares:
// --version, options that read numbers and names with plain-worded refusals,
// the nearest valid name for a mistyped option or command, and one line
// "PROGRAM: message" with status 1 for every option error.
#pragma once

#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "rundir/run_directory.h"

namespace tools {

int init_main(int argc, const char* const* argv);
int run_main(int argc, const char* const* argv);
int render_main(int argc, const char* const* argv);
int stats_main(int argc, const char* const* argv);

struct init_settings;
// vegdune-init's settings from its options (all but DIR and --force), read
// and checked as the program reads them: tool_error with its texts.
init_settings read_init_options(const std::vector<std::string>& options);

// The version of this build (from the source history when it was built), e.g. "0.1.0-c4cab1e".
const char* program_version();
// "PROGRAM VERSION", the one line --version prints.
std::string version_line(const std::string& program);

// A bad option value: the message is the whole line after "PROGRAM: ".
struct option_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
int edit_distance(const std::string& a, const std::string& b);
// The name in `names` nearest to `given`, when it is near enough to be what was meant; else empty.
std::string nearest_name(const std::string& given, const std::vector<std::string>& names);
// "a, b or c".
std::string word_list(const std::vector<std::string>& words, const char* last_joint = " or ");

constexpr long long NO_LIMIT = std::numeric_limits<long long>::max();

// A whole number from `from` to `to` (NO_LIMIT: no upper bound), in `unit` (may be empty).
// Refusal: "--every must be a whole number of iterations from 1, not "0"".
struct whole_rule {
    long long from;
    long long to = NO_LIMIT;
    std::string unit;
};
long long read_whole(const std::string& option, const std::string& text, const whole_rule& rule);
std::string whole_rule_text(const whole_rule& rule);

// A finite number within bounds, each closed (from/to) or open (above/below), in `unit`.
// Refusal: "--altitude must be a number of degrees from 1 to 90, not "nan"".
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

// The long name of an option ("--every" of "-e,--every").
std::string long_name(const std::string& names);

// Options that read their value with the rules above; the target keeps its
// value when the option is not given. option->count() tells whether it was.
template <class Int>
CLI::Option* add_whole(CLI::App& app, const std::string& names, Int& target, const whole_rule& rule,
                       const std::string& help) {
    const std::string name = long_name(names);
    auto* option = app.add_option_function<std::string>(
        names,
        [&target, name, rule](const std::string& text) {
            const long long value = read_whole(name, text, rule);
            if (value < static_cast<long long>(std::numeric_limits<Int>::min()) ||
                static_cast<unsigned long long>(value) > static_cast<unsigned long long>(std::numeric_limits<Int>::max())) {
                throw option_error(name + " must be " + whole_rule_text(rule) + ", not \"" + text + "\"");
            }
            target = static_cast<Int>(value);
        },
        help);
    option->type_name("N");
    return option;
}

template <class Real>
CLI::Option* add_real(CLI::App& app, const std::string& names, Real& target, const real_rule& rule,
                      const std::string& help) {
    const std::string name = long_name(names);
    auto* option = app.add_option_function<std::string>(
        names, [&target, name, rule](const std::string& text) { target = static_cast<Real>(read_real(name, text, rule)); },
        help);
    option->type_name("X");
    return option;
}

// One of `choices` (or of `aliases`, accepted but not listed).
// Refusal: "--progress must be auto, bar, lines or none, not "loud"" and the nearest choice.
CLI::Option* add_choice(CLI::App& app, const std::string& names, std::string& target,
                        const std::vector<std::string>& choices, const std::string& help,
                        const std::vector<std::string>& aliases = {});

// Parses the command line, then runs the body under guarded(). --help prints
// the help on standard output and --version the version line, status 0. Any
// option error is one line "PROGRAM: message" on standard error and status 1;
// an unknown option or command is named first, with the nearest valid one.
int parse_and_run(CLI::App& app, int argc, const char* const* argv, const std::function<int()>& body);

} // namespace tools
