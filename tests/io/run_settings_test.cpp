// The run directory's settings file: absent means today's model, what is
// written reads back the same, and every malformed declaration is refused in
// one line naming the file rather than run with a default.
#include <gtest/gtest.h>

#include "io/run_settings.h"
#include "model/model.h"
#include "support/run_dir.h"

namespace {

using test_support::run_dir;

TEST(RunSettings, AbsentFileIsTheHistoricalModel) {
    run_dir dir;
    const run_settings s = read_run_settings(dir.path());
    EXPECT_FALSE(s.lee.has_value());
    EXPECT_EQ(s.lee_or_default(), lee_geometry::legacy);
    EXPECT_FALSE(s.units.has_value());
    EXPECT_FALSE(s.georef.has_value());
}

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
    s.georef = georeference{500000.0, 4000000.0, "PROJCS[\"WGS 84 / UTM zone 33N\"]"};
    write_run_settings(dir.path(), s);
    const run_settings back = read_run_settings(dir.path());
    ASSERT_TRUE(back.lee && back.units && back.georef);
    EXPECT_EQ(*back.lee, lee_geometry::mirrored);
    EXPECT_EQ(back.units->cell_size_m, 2.0);
    EXPECT_EQ(back.units->slab_thickness_m, 0.1);
    EXPECT_EQ(back.units->iteration_days, 0.5);
    EXPECT_EQ(back.georef->x_origin, 500000.0);
    EXPECT_EQ(back.georef->y_origin, 4000000.0);
    EXPECT_EQ(back.georef->crs_wkt, s.georef->crs_wkt);
    EXPECT_EQ(run_settings_text(back), run_settings_text(s));
}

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
        FAIL() << "accepted: " << GetParam().text;
    } catch (const run_refused& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(RUN_SETTINGS_NAME), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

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
    EXPECT_EQ(slab_height_of(units), 0.05f);
    EXPECT_NO_THROW(check_units_against_slab_height(units, 0.05f, "parameters.txt"));
    try {
        check_units_against_slab_height(units, 0.1f, "parameters.txt");
        FAIL() << "slab height 0.1 accepted for 0.1 m slabs on 2 m cells";
    } catch (const run_refused& e) {
        EXPECT_STREQ(e.what(), "Bad value in file: parameters.txt: slab height is 0.1, but run_settings.json "
                               "declares slabs 0.1 m thick on cells 2 m wide, which is 0.05");
    }
}

} // namespace
