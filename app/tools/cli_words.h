// CLI11's refusals of a command line in the words of this system, for
// parse_and_run (cli.h): the argument it could not place, named with the
// nearest valid option or command, and its own messages said plainly.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

namespace tools {

// The first argument the command line could not place, said plainly
// ("unknown option --sed; did you mean --seed?"); empty when all were placed.
std::string leftover_message(CLI::App& app);

// A ParseError of CLI11 as one plain line ("--seed needs a value").
std::string plain_message(CLI::App& app, const CLI::ParseError& error);

} // namespace tools
