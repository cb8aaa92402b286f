// The sand of a measured terrain: the terrain above a base (its lowest cell, a
// level or a grid), and the warning when the sand would be implausibly thick.
#include <gtest/gtest.h>

#include <functional>

#include "formats/terrain_base.h"
#include "tests/support/run_dir.h"
#include "tests/support/refusal_text.h"

namespace {

using formats::raster;

// Builds a 3 x 2 grid whose values run row by row, so value k lies at column k % 3, row k / 3. An
// empty `missing` means that every cell holds a value.
raster terrain(std::vector<double> values, std::vector<std::uint8_t> missing = {}) {
    raster r;
    r.source = "dem.asc";
    r.columns = 3;
    r.rows = 2;
    r.values = std::move(values);
    // The size is taken from r.values because `values` has been moved from by now. The flags must
    // match the values one for one.
    r.missing = missing.empty() ? std::vector<std::uint8_t>(r.values.size(), 0) : std::move(missing);
    return r;
}

using test_support::refusal;

struct base_case {
    const char* base;      // as given to --base ("FILE" is the base grid written below)
    // Five numbers for six cells: the last terrain cell holds no value, so the loop compares the
    // first five and the sixth is checked by its flag.
    std::vector<double> sand; // the values that remain
    const char* note;
};

class Base : public testing::TestWithParam<base_case> {};

TEST_P(Base, TakesTheBaseFromEveryCellAndSaysSo) {
    test_support::run_dir dir;
    dir.write("base.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1000 1000 1000\n1100 1100 -9999\n");
    const std::string text = std::string(GetParam().base) == "FILE" ? dir.file("base.asc") : GetParam().base;
    // The last cell is 0 but flagged missing, so it must not count as the lowest. With "min" the
    // base is then 1100 and 1200 leaves 100; were the flag ignored, the base would be 0 and
    // nothing would be taken away.
    raster grid = terrain({1200, 1210, 1150, 1190, 1100, 0}, {0, 0, 0, 0, 0, 1});
    std::string note;
    formats::subtract_base(grid, formats::parse_base(text, "--base"), note);
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(grid.values[k], GetParam().sand[k]) << k;
    EXPECT_TRUE(grid.missing[5]); // no value stays no value
    std::string said = note;
    // The note for "FILE" names the grid by its full path, which differs from run to run. Cutting
    // the folder leaves "base.asc" as the case expects; the other two notes hold no path and pass
    // through unchanged.
    const auto at = said.find(dir.path() + "/");
    if (at != std::string::npos) said.erase(at, dir.path().size() + 1);
    EXPECT_EQ(said, GetParam().note);
}

// A cell below the base keeps its negative difference: 1100 above the level 1150 gives -50, and
// the note counts that cell. The grid case subtracts cell by cell, so 1200 - 1000 gives 200 in the
// first column but 1190 - 1100 gives 90 in the second row.
INSTANTIATE_TEST_SUITE_P(
    Terrain, Base,
    testing::Values(
        base_case{"min", {100, 110, 50, 90, 0},
                  "the sand is the terrain dem.asc above its lowest cell, 1100 (vegdune has no non-erodible surface: "
                  "every slab above the base can be blown away)"},
        base_case{"1150", {50, 60, 0, 40, -50},
                  "the sand is the terrain dem.asc above the level 1150 (vegdune has no non-erodible surface: every "
                  "slab above the base can be blown away); 1 cell below the base is bare ground"},
        base_case{"FILE", {200, 210, 150, 90, 0},
                  "the sand is the terrain dem.asc above the grid base.asc (vegdune has no non-erodible surface: "
                  "every slab above the base can be blown away)"}));

TEST(BaseRefuses, AGridOfAnotherSizeOrWithoutValuesUnderTheTerrainOrAWordThatIsNoFile) {
    test_support::run_dir dir;
    dir.write("small.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 1\n1 1\n");
    // The hole lies at column 1, row 1, where the terrain below holds 5. A hole is refused only
    // under such a cell; base.asc above has its -9999 under a cell without a value and passes.
    dir.write("holes.asc", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -1\n1 1 1\n1 -1 1\n");
    dir.write("moved.asc", "ncols 3\nnrows 2\nxllcorner 10\nyllcorner 0\ncellsize 1\n1 1 1\n1 1 1\n");
    std::string note;
    raster grid = terrain({1, 2, 3, 4, 5, 6});
    // The corners can be compared only if the terrain has a place. The default one has its corner
    // at (0, 0) and cells of 1, so moved.asc differs in x alone.
    grid.place = formats::grid_place{};
    const std::string d = dir.path() + "/";
    EXPECT_EQ(refusal([&] { formats::subtract_base(grid, formats::parse_base(d + "small.asc", "--base"), note); }),
              d + "small.asc: 2 x 2 cells, but the terrain dem.asc has 3 x 2: a base grid covers the terrain cell for cell");
    EXPECT_EQ(refusal([&] { formats::subtract_base(grid, formats::parse_base(d + "holes.asc", "--base"), note); }),
              d + "holes.asc: the cell at column 1, row 1 holds no value, under a cell of the terrain dem.asc that has one");
    EXPECT_EQ(refusal([&] { formats::subtract_base(grid, formats::parse_base(d + "moved.asc", "--base"), note); }),
              d + "moved.asc: its corner (10, 0) and cells of 1 differ from the terrain's (0, 0) and 1: a base grid "
                  "covers the terrain cell for cell");
    EXPECT_EQ(refusal([] { formats::parse_base("lowest", "--base"); }),
              "--base lowest is neither min, a level nor a grid file");
    // "inf" reads as a number, so it gets a refusal of its own instead of the one for a word that
    // is no file.
    EXPECT_EQ(refusal([] { formats::parse_base("inf", "--base"); }), "--base inf is not a finite level");
    EXPECT_EQ(grid.values[0], 1); // nothing taken from a terrain whose base is refused
}

TEST(ThickSheet, AnElevationModelWarnsWithItsFiguresAndASandSheetDoesNot) {
    const auto dem = formats::thick_sheet_warning(terrain({1200, 1210, 1150, 1190, 1160, 1170}), 0.1);
    ASSERT_TRUE(dem.has_value());
    EXPECT_EQ(*dem,
              "dem.asc: the sand would be 1150 to 1210 m thick (11500 to 12100 slabs of 0.1 m), nowhere thinner than "
              "1150 m: these look like elevations above a datum, not sand. vegdune has no non-erodible surface, so "
              "all of it would be sand free to move; give --base min (the sand above the lowest cell), --base LEVEL or "
              "--base FILE (a grid of the ground beneath) to take the sand alone");
    // The lowest value decides, not the highest: a dune of 120 m with bare ground at 0 raises no
    // warning.
    EXPECT_FALSE(formats::thick_sheet_warning(terrain({0, 120, 30, 5, 40, 49.9}), 0.1).has_value());
    EXPECT_FALSE(formats::thick_sheet_warning(terrain({50, 60, 55, 52, 51, 50}), 0.1).has_value()); // 50 m: still a sheet
    // A thickness of 0 means that the values are slabs already, counted as 0.1 m each. 501 slabs
    // make 50.1 m, just over the bound, while the 500 of the next line make 50 m and pass.
    EXPECT_TRUE(formats::thick_sheet_warning(terrain({501, 600, 700, 800, 900, 999}), 0).has_value()); // slabs of 0.1 m
    EXPECT_FALSE(formats::thick_sheet_warning(terrain({500, 600, 700, 800, 900, 999}), 0).has_value());
}

} // namespace
