// Scratch directories and in-process calls of the companion programs.
#pragma once

#include <gtest/gtest.h>

#include <regex.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tools/cli.h"

namespace tool_test {

inline std::string scratch_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vegdune-tools-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp failed";
    return pattern;
}

// Removes the directory when the test ends.
struct scratch {
    std::string dir = scratch_dir();
    ~scratch() {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    std::string operator/(const std::string& name) const { return dir + "/" + name; }
};

struct outcome {
    int status;
    std::string out;
    std::string err;
};

// Calls a tool's main with the arguments after the program name.
inline outcome call(int (*tool)(int, const char* const*), const char* program, const std::vector<std::string>& args) {
    std::vector<const char*> argv{program};
    for (const std::string& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = tool(static_cast<int>(argv.size()), argv.data());
    outcome result{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return result;
}

inline outcome init(const std::vector<std::string>& args) { return call(tools::init_main, "vegdune-init", args); }
inline outcome run(const std::vector<std::string>& args) { return call(tools::run_main, "vegdune-run", args); }
inline outcome render(const std::vector<std::string>& args) { return call(tools::render_main, "vegdune-render", args); }
inline outcome stats(const std::vector<std::string>& args) { return call(tools::stats_main, "vegdune-stats", args); }

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
}

// True when the whole of `text` matches the extended regular expression
// `pattern`. The system's matcher, not std::regex, whose inlined automaton
// the compiler warns of under the sanitizers.
inline bool matches_whole(const std::string& text, const std::string& pattern) {
    regex_t compiled;
    if (regcomp(&compiled, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    const bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return matched;
}

} // namespace tool_test
