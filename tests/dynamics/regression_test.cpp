// Regression fixture: two small seeded runs whose result grids, vegetation bit
// patterns and console are kept under tests/data/regression/. The expected files
// were made by the straightforward dynamics as first committed (commit a9359bd),
// by exactly the steps below, so any later change to the hot paths (shadow test,
// avalanching, transport) must leave every byte of them as it is.
//
//   grassland: veg_type 1, 40 x 30, a diagonal wind, a negative wind, a calm, a
//              period of 0 and one of -1 iterations; 28 iterations, season every
//              3, so the scenario wraps twice and ends inside a negative wind.
//   scrub:     veg_type 3, 40 x 30, a diagonal negative wind, a calm, a skipped
//              period, seven skipped periods and a wind in period 11; 16
//              iterations, season every 5, ending inside period 3.
//
// To see a difference, diff the file named in the failure against the output of
// the same steps (load, ranmar_init(1802, K), run_scenario, write_grids).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "support/test_calls.h"
#include "dynamics/scenario.h"
#include "io/run_files.h"
#include "random/ranmar.h"
#include "support/ranmar_drive.h"
#include "support/run_dir.h"

namespace {

struct regression_case {
    const char* name; // directory under tests/data/regression
    int seed;         // second seed of ranmar_init(1802, seed)
};

void PrintTo(const regression_case& c, std::ostream* os) { *os << c.name << " (seed 1802, " << c.seed << ")"; }

std::string data_dir(const regression_case& c) {
    return std::string(VEGDUNE_SOURCE_DIR) + "/tests/data/regression/" + c.name + "/";
}

std::string read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<cannot read " + path + ">";
    std::string text;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    std::fclose(f);
    return text;
}

// The vegetation as stored, bit for bit: the result grid rounds it to 3 decimals.
std::string vegetation_bits(const landscape& land) {
    std::string text;
    char word[16];
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            std::uint32_t bits;
            std::memcpy(&bits, &land.cells[x][y].vegetation, sizeof bits);
            std::snprintf(word, sizeof word, "%08x ", static_cast<unsigned>(bits));
            text += word;
        }
        text += '\n';
    }
    return text;
}

// Line (1-based) and text of the first difference, so that a failure stays readable.
std::string first_difference(const std::string& expected, const std::string& actual) {
    std::size_t line = 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i < expected.size() || i < actual.size(); ++i) {
        if (i >= expected.size() || i >= actual.size() || expected[i] != actual[i]) {
            const auto line_of = [&](const std::string& s) {
                if (start >= s.size()) return std::string("<end>");
                return s.substr(start, s.find('\n', start) - start);
            };
            return "first difference on line " + std::to_string(line) + "\n  expected: " + line_of(expected) +
                   "\n  actual:   " + line_of(actual);
        }
        if (expected[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    return "identical";
}

class RegressionRun : public vegdune_test::ranmar_guard,
                       public ::testing::WithParamInterface<regression_case> {};

TEST_P(RegressionRun, ResultsAndConsoleMatchTheKeptRunByteForByte) {
    const regression_case& c = GetParam();
    const std::string dir = data_dir(c);
    auto record = std::make_unique<model_record>();
    load_run_files(*record, run_names{dir + "scenario.txt", dir + "parameters.txt", dir + "heights.txt",
                                      dir + "vegetation.txt", dir + "changes.txt"}, ".");
    ranmar_init(1802, c.seed);
    testing::internal::CaptureStdout();
    run_scenario(*record);
    const std::string console = testing::internal::GetCapturedStdout();

    test_support::run_dir out;
    write_grids(record->land, out.file("outputheights.txt"), out.file("outputvegetation.txt"),
                out.file("outputchanges.txt"));
    const struct {
        std::string expected;
        std::string actual;
        const char* file;
    } checks[] = {
        {read_file(dir + "console.txt"), console, "console.txt"},
        {read_file(dir + "outputheights.txt"), out.read("outputheights.txt"), "outputheights.txt"},
        {read_file(dir + "outputvegetation.txt"), out.read("outputvegetation.txt"), "outputvegetation.txt"},
        {read_file(dir + "outputchanges.txt"), out.read("outputchanges.txt"), "outputchanges.txt"},
        {read_file(dir + "vegetation_bits.txt"), vegetation_bits(record->land), "vegetation_bits.txt"},
    };
    for (const auto& check : checks) {
        EXPECT_TRUE(check.expected == check.actual)
            << c.name << "/" << check.file << ": " << first_difference(check.expected, check.actual);
    }
}

INSTANTIATE_TEST_SUITE_P(KeptRuns, RegressionRun,
                         ::testing::Values(regression_case{"grassland", 9373}, regression_case{"scrub", 4242}),
                         [](const ::testing::TestParamInfo<regression_case>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
