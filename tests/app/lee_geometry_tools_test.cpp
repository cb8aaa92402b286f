// The lee geometry a run directory states, as the programs write, keep and
// report it: vegdune-init and vegdune-wind --run write it, a run records it in
// run.json and stats.csv, vegdune-stats measures the shadow under it.
#include <nlohmann/json.hpp>

#include "io/run_settings.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// Yields the same outcome (status, out and err) that the tests here read from init, run and stats.
outcome wind(const std::vector<std::string>& args) { return call(tools::wind_main, "vegdune-wind", args); }

// Reads the choice back from disk rather than from what a program printed. "none" is no case's
// expected value, so a program that leaves the choice out of run_settings.json fails the
// comparison.
std::string stated_lee(const std::string& dir) {
    const run_settings s = read_run_settings(dir);
    return s.lee ? lee_geometry_name(*s.lee) : "none";
}

// Kept as one named pointer because InitLee picks out its units case by comparing addresses, not
// text; a case spelling out the same JSON as its own literal could skip that check. It states no
// lee geometry, so it also serves WindLee as a file that leaves the choice open.
const char* UNITS = "{\"units\": {\"cell_size_m\": 1, \"slab_thickness_m\": 0.1}}\n";

struct init_case {
    const char* name;
    std::vector<std::string> options;
    const char* settings_before; // run_settings.json already there, or null
    const char* lee;
};

class InitLee : public testing::TestWithParam<init_case> {};

TEST_P(InitLee, IsWrittenAndStaleUnitsLeaveWithTheOldLandscape) {
    scratch s;
    const std::string dir = s / "run";
    // With null the directory is not created here at all, so init also has to cope with a path
    // that does not exist yet.
    if (GetParam().settings_before) {
        std::filesystem::create_directories(dir);
        write_file(dir + "/run_settings.json", GetParam().settings_before);
    }
    std::vector<std::string> args{dir, "--size", "6"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const outcome o = init(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(stated_lee(dir), GetParam().lee);
    // Units belong to the landscape a run was made from: a generated landscape
    // that declares none leaves no stale ones behind.
    if (GetParam().settings_before == UNITS) {
        // Only over_units gets here: the other cases hold null or a different text.
        EXPECT_FALSE(read_run_settings(dir).units.has_value());
    }
}

// With no option given, init does not inherit an earlier choice: over_another_choice starts from
// legacy and must end as mirrored. The lambda's names become part of the test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InitLee,
                         testing::Values(init_case{"by_default", {}, nullptr, "mirrored"},
                                         init_case{"legacy", {"--lee-geometry", "legacy"}, nullptr, "legacy"},
                                         init_case{"mirrored", {"--lee-geometry", "mirrored"}, nullptr, "mirrored"},
                                         init_case{"over_units", {"--lee-geometry", "legacy"}, UNITS, "legacy"},
                                         init_case{"over_another_choice", {}, "{\"lee_geometry\": \"legacy\"}", "mirrored"}),
                         [](const testing::TestParamInfo<init_case>& info) { return std::string(info.param.name); });

// A plain TEST can share the name, as the parameterised cases are registered under Cases/InitLee.
// The message has to give both the option at fault and a value that would be accepted.
TEST(InitLee, AMisspeltChoiceIsRefusedInTheRulesWords) {
    scratch s;
    const outcome o = init({s / "run", "--lee-geometry", "mirror"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("--lee-geometry"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("mirrored"), std::string::npos) << o.err;
}

// An hour of easterlies and a calm: period 4 hops (-3, 0), toward the west.
const char* EASTERLY = "time,sknt,drct\n2023-01-01 00:00,20,90\n2023-01-01 01:00,0,0\n";

// In these cases noted is true exactly where lee is legacy, since the mirrored geometry does give
// the westward hop a lee.
struct wind_case {
    const char* name;
    const char* settings_before; // null: the directory states nothing
    std::vector<std::string> options;
    const char* lee;
    bool noted; // the note that the westward hop has no lee
};

class WindLee : public testing::TestWithParam<wind_case> {};

// The order of precedence is the option, then what the directory states, then mirrored. The result
// is checked in the settings file, in the report on out and through the note on err.
TEST_P(WindLee, IsTheStatedOneElseMirrored) {
    scratch s;
    write_file(s / "e.csv", EASTERLY);
    ASSERT_EQ(init({s / "run", "--size", "20"}).status, 0);
    // init has just written its own lee geometry here. Left in place, it would make states_nothing
    // a test of a stated mirrored choice, not of the fallback.
    std::filesystem::remove(s / "run/run_settings.json");
    if (GetParam().settings_before) write_file(s / "run/run_settings.json", GetParam().settings_before);
    std::vector<std::string> args{s / "e.csv", "--run", s / "run"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    const outcome o = wind(args);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(stated_lee(s / "run"), GetParam().lee);
    EXPECT_NE(o.out.find(std::string("the run directory's lee geometry: ") + GetParam().lee), std::string::npos);
    // Comparing two truth values checks both directions: the note must appear when expected and be
    // absent otherwise.
    EXPECT_EQ(o.err.find("period 4 (-3,0)") != std::string::npos, GetParam().noted) << o.err;
    // Unlike init, which drops the units of the landscape it replaces, vegdune-wind must keep them
    // when it rewrites the settings. The text is searched here, so any case mentioning units is
    // covered.
    if (GetParam().settings_before && std::string(GetParam().settings_before).find("units") != std::string::npos) {
        EXPECT_TRUE(read_run_settings(s / "run").units.has_value());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindLee,
    testing::Values(wind_case{"states_nothing", nullptr, {}, "mirrored", false},
                    wind_case{"states_legacy", "{\"lee_geometry\": \"legacy\"}", {}, "legacy", true},
                    wind_case{"states_units_only", UNITS, {}, "mirrored", false},
                    wind_case{"told_legacy", nullptr, {"--lee-geometry", "legacy"}, "legacy", true},
                    wind_case{"told_mirrored_over_legacy", "{\"lee_geometry\": \"legacy\"}",
                              {"--lee-geometry", "mirrored"}, "mirrored", false}),
    [](const testing::TestParamInfo<wind_case>& info) { return std::string(info.param.name); });

// Without --run there is no directory to record the choice in, so the option is refused even
// though --scenario gives the winds somewhere to go.
TEST(WindLee, TheOptionNeedsARunDirectory) {
    scratch s;
    write_file(s / "e.csv", EASTERLY);
    const outcome o = wind({s / "e.csv", "--scenario", s / "sc.txt", "--lee-geometry", "legacy"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-wind: --lee-geometry is the run directory's: give --run DIR too\n");
}

// A westerly run on a rough sheet: under the mirrored geometry cells lie in
// its lee, under the legacy one none; run.json, stats.csv and vegdune-stats say which.
TEST(RunLee, IsRecordedAndMeasuredUnder) {
    scratch s;
    for (const char* lee : {"mirrored", "legacy"}) {
        const std::string dir = s / lee;
        ASSERT_EQ(init({dir, "--size", "16", "--relief", "4", "--wind", "-1,0", "--iterations", "2", "--lee-geometry",
                        lee})
                      .status,
                  0);
        const outcome r = run({dir, "--seed", "3", "--every", "1", "--progress", "none", "--no-pictures"});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto record = nlohmann::json::parse(read_file(dir + "/run.json"));
        EXPECT_EQ(record["lee_geometry"], lee);
        const std::string csv = read_file(dir + "/snapshots/stats.csv");
        // The commas on both sides match a whole column name, and hold only while the column is
        // neither first nor last in stats.csv.
        EXPECT_NE(csv.substr(0, csv.find('\n')).find(",lee_geometry,"), std::string::npos);
        // The header holds ",lee_geometry," but neither ",mirrored," nor ",legacy,", so a match
        // has to come from a data row.
        EXPECT_NE(csv.find(std::string(",") + lee + ","), std::string::npos) << csv;
        const outcome o = stats({dir, "--no-snapshots"});
        ASSERT_EQ(o.status, 0) << o.err;
        std::istringstream lines(o.out);
        std::string header, input;
        std::getline(lines, header);
        std::getline(lines, input);
        // 13 is the length of ",lee_geometry" with its comma: here the column must be the last
        // one, unlike in stats.csv.
        EXPECT_EQ(header.substr(header.size() - 13), ",lee_geometry");
        EXPECT_EQ(input.substr(input.rfind(',') + 1), lee);
        // shadow_fraction is the tenth column.
        std::istringstream cells(input);
        std::string field;
        // Each pass overwrites field, so after ten passes it holds the tenth value. A column added
        // before shadow_fraction would shift this count.
        for (int k = 0; k < 10; ++k) std::getline(cells, field, ',');
        if (std::string(lee) == "legacy") {
            // Compared as printed, to four decimals.
            EXPECT_EQ(field, "0.0000") << input;
        } else {
            EXPECT_NE(field, "0.0000") << input;
        }
    }
}

} // namespace
