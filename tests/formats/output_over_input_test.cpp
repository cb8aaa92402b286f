// No tool writes an output over one of its inputs, whatever the name it is
// given by: the same name, "./", "..", a symbolic or a hard link.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/export/export_cli.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;
namespace fs = std::filesystem;

outcome convert(const std::vector<std::string>& args) { return call(export_tool::export_main, "vegdune-export", args); }

struct output_case {
    const char* tool;
    // HARD and GRID are marks as well, for the hard link and the copied grid beside the run
    // directory.
    std::vector<std::string> args; // RUN stands for the run directory
    const char* output;            // as the refusal names it, RUN for the run directory
    // The name the tool itself has for the file, which can differ from the output's: for HARD it
    // is RUN/heights.txt.
    const char* input;
};

// Makes a finished run, then tries outputs that reach one of its inputs by different names. Each
// must end with status 1 and leave the files as they were.
TEST(OutputOverInput, IsRefusedInEveryToolWhateverTheName) {
    scratch s;
    const std::string dir = s / "run";
    ASSERT_EQ(init({dir, "--size", "6x4", "--iterations", "1"}).status, 0);
    // The run has to be finished first, since one case aims at outputheights.txt, a results file.
    ASSERT_EQ(run({dir, "--seed", "1", "--progress", "none"}).status, 0);
    // A hard link is a second name for the same file, with no path leading from one to the other,
    // so comparing resolved paths would not find it.
    ASSERT_EQ(::link((dir + "/heights.txt").c_str(), (s / "hard.txt").c_str()), 0);
    fs::create_symlink(dir + "/vegetation.txt", s / "soft.txt");
    // A copy, so a separate file from heights.txt. It serves the render cases as both input and
    // output, once as the grid itself and once through --parameters.
    fs::copy_file(dir + "/heights.txt", s / "grid.png");
    const output_case cases[] = {
        {"stats", {"RUN", "-o", "RUN/heights.txt"}, "-o RUN/heights.txt", "RUN/heights.txt"},
        {"stats", {"RUN", "-o", "RUN/./scenario.txt"}, "-o RUN/./scenario.txt", "RUN/scenario.txt"},
        {"stats", {"RUN", "-o", "HARD"}, "-o HARD", "RUN/heights.txt"},
        {"stats", {"RUN", "-o", "RUN/../run/outputheights.txt"}, "-o RUN/../run/outputheights.txt",
         "RUN/outputheights.txt"},
        {"render", {"GRID", "-o", "GRID"}, "-o GRID", "GRID"},
        {"render", {"RUN", "--parameters", "GRID", "-o", "GRID"}, "-o GRID", "GRID"},
        {"render", {"RUN", "--animate", "RUN/scenario_filenames.txt"}, "--animate RUN/scenario_filenames.txt",
         "RUN/scenario_filenames.txt"},
    };
    // Puts the real paths in place of the marks: "RUN/../run/outputheights.txt" has only its
    // capital RUN replaced. The search restarts from the beginning each time, so it ends only if
    // the scratch path contains none of the marks.
    const auto put = [&](std::string text) {
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"RUN", dir}, {"HARD", s / "hard.txt"},
                                       {"GRID", s / "grid.png"}}) {
            for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        }
        return text;
    };
    for (const output_case& c : cases) {
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(put(a));
        // The contents of four files joined into one string, to be compared with the same join
        // after the call.
        const std::string before = read_file(dir + "/heights.txt") + read_file(dir + "/scenario_filenames.txt") +
                                   read_file(dir + "/outputheights.txt") + read_file(s / "grid.png");
        // Any tool name other than "stats" runs render, so a case for a further tool needs a
        // branch here.
        const outcome o = std::string(c.tool) == "stats" ? stats(args) : render(args);
        EXPECT_EQ(o.status, 1) << c.output;
        EXPECT_EQ(o.err, "vegdune-" + std::string(c.tool) + ": " + put(c.output) + " would replace its input " +
                             put(c.input) + "; nothing was written\n");
        EXPECT_EQ(read_file(dir + "/heights.txt") + read_file(dir + "/scenario_filenames.txt") +
                      read_file(dir + "/outputheights.txt") + read_file(s / "grid.png"),
                  before)
            << c.output;
    }
    // vegdune-export: by link and by a second path, not only by the same name.
    for (const std::string& target : {dir + "/./heights.txt", s / "hard.txt"}) {
        const std::string before = read_file(dir + "/heights.txt");
        const outcome o = convert({dir + "/heights.txt", "--to", "asc", "-o", target});
        EXPECT_EQ(o.status, 1) << target;
        // Only part of the message is compared, as export words its refusal differently from the
        // other two tools.
        EXPECT_NE(o.err.find("the output " + target + " would replace its input"), std::string::npos) << o.err;
        EXPECT_EQ(read_file(dir + "/heights.txt"), before);
    }
    // Here the output is a symbolic link whose target is the input, so writing through it would
    // replace the grid being read.
    const outcome through_link = convert({dir + "/vegetation.txt", "--to", "asc", "-o", s / "soft.txt"});
    EXPECT_EQ(through_link.status, 1);
    // Another name is written as ever.
    EXPECT_EQ(stats({dir, "-o", s / "stats.csv"}).status, 0);
}

} // namespace
