// The companion programs' command lines, callable in-process (each returns the
// exit status), and the pieces every command line of this system shares:
// --version, options that read numbers and names by the rules of
// options/option_rules.h, the nearest valid name for a mistyped option or
// command, and one line "PROGRAM: message" with status 1 for every option error.
#pragma once

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "options/option_rules.h"
#include "rundir/run_directory.h"

namespace tools {

int init_main(int argc, const char* const* argv);
int run_main(int argc, const char* const* argv);
int render_main(int argc, const char* const* argv);
int stats_main(int argc, const char* const* argv);
int wind_main(int argc, const char* const* argv);
int dunes_main(int argc, const char* const* argv);

// The version of this build: "0.3.0 (709c795)" from a git checkout, "0.3.0" from an archive.
const char* program_version();
// "PROGRAM VERSION", the one line --version prints.
std::string version_line(const std::string& program);

// Options that read their value by those rules; the target keeps its
// value when the option is not given. option->count() tells whether it was.
template <class Int>
CLI::Option* add_whole(CLI::App& app, const std::string& names, Int& target, const whole_rule& rule,
                       const std::string& help) {
    const std::string name = long_name(names);
    auto* option = app.add_option_function<std::string>(
        names, [&target, name, rule](const std::string& text) { target = read_whole_as<Int>(name, text, rule); }, help);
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
