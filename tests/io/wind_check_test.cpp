// Winds whose hop is too long for the lee to be traced are refused at loading;
// every other hop, however long against the grid, runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/run_files.h"

#include "tests/support/run_dir.h"

namespace {

using test_support::run_dir;
using test_support::run_files;

std::string scenario_with_first_period(const std::string& first, int first_iterations) {
    std::string text = first + " " + std::to_string(first_iterations) + "\n";
    for (int k = 1; k < 12; ++k) text += "1 0 1\n";
    return text + "2\n1\n";
}

struct wind_case {
    const char* wind;
    int iterations;
    bool refused;
};

class WindCheck : public testing::TestWithParam<wind_case> {};

TEST_P(WindCheck, RefusesExactlyTheHopsPastTheSquaredRange) {
    const wind_case c = GetParam();
    run_dir dir;
    run_files files;
    files.scenario = scenario_with_first_period(c.wind, c.iterations);
    test_support::write_run(dir, files);
    const test_support::run_result r = test_support::run_vegdune(dir);
    if (c.refused) {
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_NE(r.output.find("\nBad value in file: scenario.txt: the wind of period 1, (" + std::string(c.wind)
                                    .replace(std::string(c.wind).find(' '), 1, ", ") + "), hops too far"),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(dir.exists("outputheights.txt"));
    } else {
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_TRUE(dir.exists("outputheights.txt"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Hops, WindCheck,
    testing::Values(wind_case{"65536 0", 1, true},        // squares wrap to 0: the trace would never end
                    wind_case{"0 -65536", 1, true},
                    wind_case{"46341 0", 1, true},        // first hop whose square passes 2^31 - 1
                    wind_case{"32768 32768", 1, true},
                    wind_case{"46340 0", 1, false},       // the longest axis hop still traced
                    wind_case{"-46340 0", 1, false},
                    wind_case{"32767 32767", 1, false},
                    wind_case{"-2147483648 -2147483648", 1, true}, // squares past 64 signed bits
                    wind_case{"-2147483648 0", 1, true},
                    wind_case{"2147483647 -2147483648", 1, true},
                    wind_case{"0 2147483647", 1, true},
                    wind_case{"65536 0", 0, false},       // a period never played is not refused
                    wind_case{"65536 65536", -5, false}));

__extension__ typedef __int128 wide;

// Against the squared length in 128 bits, over the edges of the 32-bit range
// and a spread of values between them.
TEST(WindCheckExact, AgreesWithTheSquaredLengthForEveryKindOf32BitValue) {
    std::vector<std::int32_t> values = {INT32_MIN, INT32_MIN + 1, -65536, -46341, -46340, -32768, -1, 0, 1,
                                        32767, 32768, 46340, 46341, 65536, INT32_MAX - 1, INT32_MAX};
    std::uint32_t x = 12345;
    for (int k = 0; k < 200; ++k) {
        x = x * 1664525u + 1013904223u;
        values.push_back(static_cast<std::int32_t>(x >> (k % 24)) * (k % 2 ? -1 : 1));
    }
    auto record = std::make_unique<model_record>();
    for (wind_period& p : record->periods) p = wind_period{0, 0, 1};
    record->total_iterations = 1;
    for (const std::int32_t dx : values) {
        for (const std::int32_t dy : values) {
            record->periods[3] = wind_period{dx, dy, 1};
            const wide square = static_cast<wide>(dx) * dx + static_cast<wide>(dy) * dy;
            bool refused = false;
            try {
                check_scenario(*record, "scenario.txt");
            } catch (const run_refused&) {
                refused = true;
            }
            EXPECT_EQ(refused, square > INT32_MAX) << dx << ", " << dy;
        }
    }
}

} // namespace
