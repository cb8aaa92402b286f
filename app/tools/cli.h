// The four programs' command lines, callable in-process; each returns the exit status.
#pragma once

#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "rundir/run_directory.h"

namespace tools {

int init_main(int argc, const char* const* argv);
int run_main(int argc, const char* const* argv);
int render_main(int argc, const char* const* argv);
int stats_main(int argc, const char* const* argv);

// Parses the command line (help on standard output, status 0; a bad option is
// named on standard error, status 1), then runs the body under guarded().
template <class Body>
int parse_and_run(CLI::App& app, int argc, const char* const* argv, Body&& body) {
    const std::string name = app.get_name();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\nRun %s --help to see the options.\n", name.c_str(), error.what(), name.c_str());
        return EXIT_REFUSED;
    }
    return guarded(name.c_str(), body);
}

} // namespace tools
