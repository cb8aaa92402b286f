// The run directory's settings file: absent means today's model, what is
// written reads back the same, and every malformed declaration is refused in
// one line naming the file rather than run with a default.
#include <gtest/gtest.h>

#include <memory>

#include "io/run_files.h"
#include "io/run_settings.h"
#include "model/model.h"
#include "support/run_dir.h"

namespace {

using test_support::run_dir;

// Exercises the settings reader and writer directly on a scratch run directory, then through
// load_run and the vegdune program. The first tests pin down what an absent, an empty and a full
// settings file give; a parameterised suite feeds malformed texts and matches the refusal line;
// the others set declared units against the parameter file's slab height. The load_run and program
// tests write a whole run first and add the settings file beside it, since the settings take
// effect at loading. Each case starts from its own directory, so nothing carries over.
TEST(RunSettings, AbsentFileIsTheHistoricalModel) {
    run_dir dir;
    const run_settings s = read_run_settings(dir.path());
    EXPECT_FALSE(s.lee.has_value());
    EXPECT_EQ(s.lee_or_default(), lee_geometry::legacy);
    EXPECT_FALSE(s.units.has_value());
    EXPECT_FALSE(s.georef.has_value());
}

// Also fixes the writer's form: settings that state nothing come out as the same "{}" and newline
// that was read.
TEST(RunSettings, EmptyObjectStatesNothing) {
    run_dir dir;
    dir.write(RUN_SETTINGS_NAME, "{}\n");
    const run_settings s = read_run_settings(dir.path());
    EXPECT_FALSE(s.lee.has_value());
    EXPECT_EQ(run_settings_text(s), "{}\n");
}

TEST(RunSettings, WrittenSettingsReadBackWhole) {
    run_dir dir;
    run_settings s;
    s.lee = lee_geometry::mirrored;
    s.units = run_units{2.0, 0.1, 0.5};
    // The quotes inside the coordinate system text must be escaped on writing and restored on
    // reading, or the file would not be valid JSON.
    s.georef = georeference{500000.0, 4000000.0, "PROJCS[\"WGS 84 / UTM zone 33N\"]"};
    write_run_settings(dir.path(), s);
    const run_settings back = read_run_settings(dir.path());
    // An ASSERT, because the lines below dereference the three optionals and must not run on an
    // empty one.
    ASSERT_TRUE(back.lee && back.units && back.georef);
    EXPECT_EQ(*back.lee, lee_geometry::mirrored);
    EXPECT_EQ(back.units->cell_size_m, 2.0);
    // Compared exactly: 0.1 has no finite binary form, so the writer must print enough digits for
    // the reader to arrive at the same double.
    EXPECT_EQ(back.units->slab_thickness_m, 0.1);
    EXPECT_EQ(back.units->iteration_days, 0.5);
    EXPECT_EQ(back.georef->x_origin, 500000.0);
    EXPECT_EQ(back.georef->y_origin, 4000000.0);
    EXPECT_EQ(back.georef->crs_wkt, s.georef->crs_wkt);
    EXPECT_EQ(run_settings_text(back), run_settings_text(s));
}

// The text becomes the whole content of the settings file, so it may be empty or broken JSON.
struct bad_settings {
    const char* text;
    const char* says; // part of the one refusal line
};

class RunSettingsRefused : public testing::TestWithParam<bad_settings> {};

TEST_P(RunSettingsRefused, InOneLineNamingTheFile) {
    run_dir dir;
    dir.write(RUN_SETTINGS_NAME, GetParam().text);
    try {
        read_run_settings(dir.path());
        // Reached only when nothing was thrown; an exception other than run_refused passes the
        // catch below and fails the test as well.
        FAIL() << "accepted: " << GetParam().text;
    } catch (const run_refused& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(RUN_SETTINGS_NAME), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
        // No newline is allowed anywhere in the message, not even at its end.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// Empty text, an array and an unclosed object are refused alike, as not being one JSON object.
// Unknown keys are refused too, so a misspelt one cannot be dropped unnoticed, and nested keys are
// reported with their path, as in units.cell. The iteration_days key may be left out, but when
// given it must be above 0, as the cell size must.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunSettingsRefused,
    testing::Values(bad_settings{"", "one JSON object"}, bad_settings{"[1, 2]", "one JSON object"},
                    bad_settings{"{\"lee_geometry\": \"mirrored\"", "one JSON object"},
                    bad_settings{"{\"lee\": \"mirrored\"}", "unknown key \"lee\""},
                    bad_settings{"{\"lee_geometry\": \"mirror\"}", "\"legacy\" or \"mirrored\""},
                    bad_settings{"{\"lee_geometry\": 1}", "\"legacy\" or \"mirrored\""},
                    bad_settings{"{\"units\": {\"cell_size_m\": 2}}", "units.slab_thickness_m is missing"},
                    bad_settings{"{\"units\": {\"cell_size_m\": 0, \"slab_thickness_m\": 0.1}}", "above 0"},
                    bad_settings{"{\"units\": {\"cell_size_m\": -2, \"slab_thickness_m\": 0.1}}", "above 0"},
                    bad_settings{"{\"units\": {\"cell_size_m\": \"2\", \"slab_thickness_m\": 0.1}}", "a number"},
                    bad_settings{"{\"units\": {\"cell_size_m\": 2, \"slab_thickness_m\": 0.1, \"cell\": 1}}",
                                 "unknown key \"units.cell\""},
                    bad_settings{"{\"units\": {\"cell_size_m\": 2, \"slab_thickness_m\": 0.1, \"iteration_days\": 0}}",
                                 "above 0"},
                    bad_settings{"{\"georeference\": {\"x_origin\": 1}}", "georeference.y_origin is missing"},
                    bad_settings{"{\"georeference\": {\"x_origin\": 1, \"y_origin\": 2, \"crs_wkt\": 3}}", "a text"}));

TEST(RunSettings, UnitsMustGiveTheParameterFilesSlabHeight) {
    const run_units units{2.0, 0.1, std::nullopt};
    // The slab height is the thickness as a share of the cell width: 0.1 / 2 = 0.05, compared in
    // single precision.
    EXPECT_EQ(slab_height_of(units), 0.05f);
    EXPECT_NO_THROW(check_units_against_slab_height(units, 0.05f, "parameters.txt"));
    try {
        check_units_against_slab_height(units, 0.1f, "parameters.txt");
        FAIL() << "slab height 0.1 accepted for 0.1 m slabs on 2 m cells";
    } catch (const run_refused& e) {
        // The whole text is compared, so the numbers must print in short form: 0.1f as 0.1, not
        // with the further digits of its binary value.
        EXPECT_STREQ(e.what(), "Bad value in file: parameters.txt: slab height is 0.1, but run_settings.json "
                               "declares slabs 0.1 m thick on cells 2 m wide, which is 0.05");
    }
}

} // namespace

namespace {

using test_support::run_files;
using test_support::run_vegdune;
using test_support::write_run;

// A westerly on a ridge of sand: whether the lee shelters slabs changes the result.
run_files westerly_ridge() {
    run_files f;
    // Cleared because the lines below append to it.
    f.scenario.clear();
    for (int p = 0; p < 12; ++p) f.scenario += "-1 0 2\n";
    // Six iterations in all with a season length of 100, so the run ends before a season is due.
    f.scenario += "6\n100\n";
    // The seventh and eighth values are the grid size, 8 columns by 4 rows, and must match the
    // grids below; the last is the slab height.
    f.parameters = "0.4\n0.6\n1\n30\n35\n15\n8\n4\n0.1\n";
    f.heights = "1 2 9 2 1 1 1 1\n1 2 9 2 1 1 1 1\n1 2 9 2 1 1 1 1\n1 2 9 2 1 1 1 1\n";
    f.vegetation = "0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0\n";
    f.changes = f.vegetation;
    return f;
}

} // namespace

// Every program loads a run through load_run, which takes the directory's
// choice; stating the legacy geometry is the same as stating nothing.
TEST(RunSettingsInTheBatchProgram, LoadingTakesTheDirectorysLeeGeometry) {
    // A null pointer stands for writing no settings file at all.
    const char* settings[3] = {nullptr, "{\"lee_geometry\": \"legacy\"}\n", "{\"lee_geometry\": \"mirrored\"}\n"};
    const lee_geometry expected[3] = {lee_geometry::legacy, lee_geometry::legacy, lee_geometry::mirrored};
    for (int i = 0; i < 3; ++i) {
        test_support::run_dir dir;
        write_run(dir, westerly_ridge());
        if (settings[i] != nullptr) dir.write(RUN_SETTINGS_NAME, settings[i]);
        auto record = std::make_unique<model_record>();
        // The record starts with the opposite of the expected geometry, so a load that leaves the
        // field alone fails, in the legacy cases too.
        record->land.lee = expected[i] == lee_geometry::legacy ? lee_geometry::mirrored : lee_geometry::legacy;
        load_run(*record, dir.path());
        EXPECT_EQ(record->land.lee, expected[i]) << (settings[i] ? settings[i] : "no settings file");
    }
}

TEST(RunSettingsInTheBatchProgram, UnitsDisagreeingWithTheSlabHeightAreRefused) {
    test_support::run_dir dir;
    write_run(dir, westerly_ridge()); // slab height 0.1
    // These units give 0.1 / 2 = 0.05, half of what the parameter file says.
    dir.write(RUN_SETTINGS_NAME, "{\"units\": {\"cell_size_m\": 2, \"slab_thickness_m\": 0.1}}\n");
    const auto r = run_vegdune(dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("slab height is 0.1, but run_settings.json declares slabs 0.1 m thick on cells 2 m wide"),
              std::string::npos)
        << r.output;
    // Only the thickness changes: 0.2 / 2 = 0.1 now agrees with the parameter file, and the same
    // run loads.
    dir.write(RUN_SETTINGS_NAME, "{\"units\": {\"cell_size_m\": 2, \"slab_thickness_m\": 0.2}}\n");
    auto record = std::make_unique<model_record>();
    EXPECT_NO_THROW(load_run(*record, dir.path()));
}

TEST(RunSettingsInTheBatchProgram, BadSettingsAreRefusedAtLoading) {
    test_support::run_dir dir;
    write_run(dir, run_files{});
    dir.write(RUN_SETTINGS_NAME, "{\"lee_geometry\": \"mirror\"}\n");
    const auto r = run_vegdune(dir);
    EXPECT_EQ(r.status, 1);
    // There is no "loading complete" in the text: the refusal comes before the scenario is
    // started.
    EXPECT_EQ(r.output, "\n\n\nstart loading  .....  \nBad value in file: run_settings.json: lee_geometry is "
                        "\"mirror\", it must be \"legacy\" or \"mirrored\"\n");
    EXPECT_FALSE(dir.exists("outputheights.txt"));
}
