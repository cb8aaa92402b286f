// The programs an ensemble starts, and small ensembles made for the tests.
#pragma once

#include <string>
#include <vector>

#include "ensemble/create.h"
#include "ensemble/local_run.h"
#include "ensemble/process.h"

namespace ensemble_test {

inline std::string tool(const std::string& name) { return std::string(VEGDUNE_TOOLS_DIR) + "/" + name; }

// vegdune-init's options for a member that runs in a fraction of a second.
inline ensemble::create_settings small(const std::string& dir, int iterations = 6) {
    ensemble::create_settings s;
    s.dir = dir;
    s.init_program = tool("vegdune-init");
    s.init_options = {{"--preset", "nebkha"}, {"--size", "16x12"}, {"--iterations", std::to_string(iterations)},
                      {"--season", "2"}};
    s.command_line = "test";
    return s;
}

inline ensemble::create_report make(const ensemble::create_settings& s) {
    std::ostringstream log;
    return ensemble::create_ensemble(s, log);
}

const char* const RESULTS[] = {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"};

} // namespace ensemble_test
