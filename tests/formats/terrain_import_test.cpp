// Starting a run from a measured terrain: the grid fitted to the run, NODATA
// filled only when asked, metres turned into slabs; and vegdune-init with it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/export/export_cli.h"
#include "formats/esri_ascii.h"
#include "formats/georef.h"
#include "io/run_settings.h"
#include "formats/netcdf_grid.h"
#include "formats/terrain.h"
#include "tests/app/tool_test_support.h"
#include "tests/formats/formats_test_support.h"
#include "tests/support/test_names.h"
#include "tests/support/refusal_text.h"

namespace {

using formats::raster;

// Gives each test a grid with as little as it needs: without values every cell is 1, and without
// flags none is missing. Values run row by row, the north row first.
raster grid_of(int columns, int rows, std::vector<double> values = {}, std::vector<std::uint8_t> missing = {}) {
    raster r;
    r.source = "dem.asc";
    r.columns = columns;
    r.rows = rows;
    if (values.empty()) values.assign(static_cast<std::size_t>(columns) * rows, 1.0);
    // This must follow the line above, since the flags take their number from the values after any
    // default has been filled in.
    if (missing.empty()) missing.assign(values.size(), 0);
    r.values = values;
    r.missing = missing;
    return r;
}

using test_support::refusal;

// One call of fit_grid and what it must give. A wanted size of 0 x 0 asks for no particular size,
// and `message` is compared whole in both outcomes.
struct fit_case {
    const char* name;
    int columns, rows;
    bool cut;
    int wanted_x, wanted_y;
    int size_x, size_y; // 0: refused with `message`
    const char* message; // the refusal, or the note ("" for none)
};

class Fit : public testing::TestWithParam<fit_case> {};

TEST_P(Fit, TakesTheGridWholeOrItsNorthWestCornerOrSaysWhyNot) {
    const fit_case& c = GetParam();
    const raster grid = grid_of(c.columns, c.rows);
    int sx = 0, sy = 0;
    std::string note;
    // A refused case ends here, because fit_grid throws and leaves no size or note worth
    // comparing.
    if (c.size_x == 0) {
        EXPECT_EQ(refusal([&] { formats::fit_grid(grid, c.cut, c.wanted_x, c.wanted_y, sx, sy, note); }), c.message);
        return;
    }
    formats::fit_grid(grid, c.cut, c.wanted_x, c.wanted_y, sx, sy, note);
    EXPECT_EQ(sx, c.size_x);
    EXPECT_EQ(sy, c.size_y);
    EXPECT_EQ(note, c.message);
}

// The bound of 8192 is itself allowed and 8193 is not. A cut shortens just the side that is too
// long, so 5 x 8200 becomes 5 x 8192. Asking for 20 x 5 from 10 x 10 fails even with --cut,
// because a cut can't add the 10 columns that are lacking.
INSTANTIATE_TEST_SUITE_P(
    Cases, Fit,
    testing::Values(
        fit_case{"whole", 701, 701, false, 0, 0, 701, 701, ""},
        fit_case{"whole_beyond_701", 8192, 3, false, 0, 0, 8192, 3, ""},
        fit_case{"too_wide", 8193, 3, false, 0, 0, 0, 0,
                 "dem.asc: 8193 x 3 cells is more than the 8192 x 8192 of a run; give --cut to take its north-west corner"},
        fit_case{"too_tall_cut", 5, 8200, true, 0, 0, 5, 8192, "cut dem.asc from 5 x 8200 cells to its north-west 5 x 8192"},
        fit_case{"not_the_size_asked", 10, 10, false, 5, 5, 0, 0,
                 "dem.asc: 10 x 10 cells, not the 5 x 5 asked for; give --cut to take its north-west corner"},
        fit_case{"the_size_asked_cut", 10, 10, true, 5, 4, 5, 4, "cut dem.asc from 10 x 10 cells to its north-west 5 x 4"},
        fit_case{"too_small_to_cut", 10, 10, true, 20, 5, 0, 0, "dem.asc: 10 x 10 cells cannot give the 20 x 5 asked for"}),
    [](const testing::TestParamInfo<fit_case>& info) { return test_support::upper_camel(info.param.name); });

// The size is set before the import, and each test passes the size of the grid it then imports.
// Making the grid fit is the work of fit_grid, tested above.
std::unique_ptr<landscape> sized(int sx, int sy) {
    auto land = std::make_unique<landscape>();
    land->size_x = sx;
    land->size_y = sy;
    return land;
}

TEST(ImportHeights, MetresBecomeTheNearestSlabAndRowsGoNorthFirst) {
    // 4 x 2 cells; row 0 is the north.
    const raster grid = grid_of(4, 2, {0.0, 0.24, 0.25, -0.25, 1.0, 3276.7, -3276.8, 0.149});
    formats::import_options options;
    options.slab_thickness = 0.1;
    auto land = sized(4, 2);
    std::string note;
    formats::import_heights(grid, options, *land, note);
    // Halves go away from zero: 0.25 m is 2.5 slabs and becomes 3, and -0.25 m becomes -3, while
    // 0.149 m is 1.49 slabs and becomes 1. The values 3276.7 and -3276.8 land exactly on the
    // largest and smallest heights a cell holds.
    const int expected[2][4] = {{0, 2, 3, -3}, {10, 32767, -32768, 1}};
    for (int y = 0; y < 2; ++y) {
        // Cells are indexed by column first, while the expected table is written row by row, hence
        // [x][y] against [y][x].
        for (int x = 0; x < 4; ++x) EXPECT_EQ(land->cells[x][y].height, expected[y][x]) << x << "," << y;
    }
    EXPECT_EQ(note, "");
}

TEST(ImportHeights, RefusesWhatIsNotAHeightOfSlabs) {
    // Left at its defaults, this takes the values as slabs, which must then be whole numbers.
    // `metres` divides by its thickness first, so the same bounds are met at other values.
    formats::import_options slabs;
    formats::import_options metres;
    metres.slab_thickness = 0.5;
    auto land = sized(2, 1);
    std::string note;
    EXPECT_EQ(refusal([&] { formats::import_heights(grid_of(2, 1, {3, 4.5}), slabs, *land, note); }),
              "dem.asc: the value of column 1, row 0 is 4.5, not a whole number of slabs; give --slab-thickness to "
              "turn metres into slabs");
    // 32768 is one above the largest height. It must be refused, since storing it in the cell
    // could not keep its value.
    EXPECT_EQ(refusal([&] { formats::import_heights(grid_of(2, 1, {32768, 0}), slabs, *land, note); }),
              "dem.asc: the value of column 0, row 0 is 32768 slabs, beyond the heights a cell holds (-32768 to 32767 "
              "slabs)");
    // The bound applies after the division: 20000 would fit as it stands, but 20000 / 0.5 gives
    // 40000 slabs. The message therefore shows both numbers.
    EXPECT_EQ(refusal([&] { formats::import_heights(grid_of(2, 1, {0, 20000}), metres, *land, note); }),
              "dem.asc: the value of column 1, row 0 is 20000, 40000 slabs of 0.5, beyond the heights a cell holds "
              "(-32768 to 32767 slabs)");
}

struct fill_case {
    const char* text;
    int filled; // the height the two NODATA cells take
    const char* note;
};

class NodataFill : public testing::TestWithParam<fill_case> {};

TEST_P(NodataFill, FillsOnlyAsTold) {
    const fill_case& c = GetParam();
    // The flagged cells are values 1 and 4, which is column 1 in both rows. Their stored zeros
    // must stay out of the statistics: the mean is (2 + 9 + 4 + 3) / 4 = 4.5, where counting them
    // would give 3, and the lowest value is 2, not 0.
    const raster grid = grid_of(3, 2, {2, 0, 9, 4, 0, 3}, {0, 1, 0, 0, 1, 0});
    formats::import_options options;
    options.fill = formats::parse_fill(c.text, "--fill");
    auto land = sized(3, 2);
    std::string note;
    formats::import_heights(grid, options, *land, note);
    EXPECT_EQ(land->cells[1][0].height, c.filled);
    EXPECT_EQ(land->cells[1][1].height, c.filled);
    // A measured cell next to the filled ones keeps its own value.
    EXPECT_EQ(land->cells[2][0].height, 9);
    EXPECT_EQ(note, c.note);
}

// The mean of 4.5 is stored as 5 although no thickness is given, so a fill is rounded where a
// measured 4.5 would be refused. The note keeps the unrounded 4.5.
INSTANTIATE_TEST_SUITE_P(Cases, NodataFill,
                         testing::Values(fill_case{"7", 7, "filled 2 NODATA cells of dem.asc with 7, the value given"},
                                         fill_case{"min", 2, "filled 2 NODATA cells of dem.asc with 2, the lowest value"},
                                         fill_case{"max", 9, "filled 2 NODATA cells of dem.asc with 9, the highest value"},
                                         fill_case{"mean", 5, "filled 2 NODATA cells of dem.asc with 4.5, the mean"}));

TEST(ImportHeights, NodataWithoutAFillIsRefusedNamingTheFirstCell) {
    // Value 1 is also 0 here but is not flagged, so it counts as a height. Only the flag marks a
    // cell as empty, and the message names column 1, row 1.
    const raster grid = grid_of(3, 2, {2, 0, 9, 4, 0, 3}, {0, 0, 0, 0, 1, 0});
    auto land = sized(3, 2);
    std::string note;
    EXPECT_EQ(refusal([&] { formats::import_heights(grid, {}, *land, note); }),
              "dem.asc: 1 cell holds no value (NODATA), the first at column 1, row 1; give --fill VALUE, min, max or "
              "mean to fill them");
    EXPECT_EQ(refusal([] { formats::parse_fill("lowest", "--fill"); }), "--fill lowest is neither a number nor min, max or mean");
}

TEST(ImportVegetation, TakesValuesFrom0To1Only) {
    auto land = sized(2, 1);
    std::string note;
    // Both ends of the range are allowed, and 1.0 converts to float exactly, so the test below can
    // compare for equality.
    formats::import_vegetation(grid_of(2, 1, {0.0, 1.0}), {}, *land, note);
    EXPECT_EQ(land->cells[1][0].vegetation, 1.0f);
    EXPECT_EQ(refusal([&] { formats::import_vegetation(grid_of(2, 1, {0.5, 45}), {}, *land, note); }),
              "dem.asc: the value of column 1, row 0 is 45, and vegetation lies from 0 to 1");
}

// ---- vegdune-init ----

using tool_test::init;
using tool_test::read_file;
using tool_test::scratch;
using tool_test::write_file;

// Four columns by three rows with one empty cell at column 3, row 1. Without --slab-thickness its
// first value, 0.1, is no whole number of slabs, and without --fill the empty cell is refused; the
// refusal cases below use both.
const char* DEM = "ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 2\nNODATA_value -9999\n"
                  "0.1 0.2 0.3 0.4\n1 1.1 1.2 -9999\n2 2.1 2.2 2.3\n";

TEST(InitFromTerrain, HeightsInMetresBecomeTheRunGridNorthRowFirst) {
    scratch s;
    write_file(s / "dem.asc", DEM);
    const tool_test::outcome o = init({s / "run", "--heights-from", s / "dem.asc", "--slab-thickness", "0.1", "--fill", "0"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Row order is the same in both files. The writer puts a space after each value, the last of a
    // row included, and the filled cell appears as 0 at the end of the second row.
    EXPECT_EQ(read_file(s / "run/heights.txt"), "1 2 3 4 \n10 11 12 0 \n20 21 22 23 \n");
    EXPECT_NE(o.out.find("note: filled 1 NODATA cell of " + s / "dem.asc" + " with 0, the value given"), std::string::npos)
        << o.out;
    // The 2 m cells and slabs of 0.1 m declare the run's units, whose ratio is the slab height.
    EXPECT_NE(o.out.find("note: declared in run_settings.json: cells 2 m wide and slabs 0.1 m thick (slab height 0.05)\n"),
              std::string::npos)
        << o.out;
    const std::string parameters = read_file(s / "run/parameters.txt");
    // Width, height and slab height stand on consecutive lines. The slab height is the thickness
    // over the cell side, 0.1 / 2 = 0.05, though no --slab-height was given.
    EXPECT_NE(parameters.find("\n4\n3\n0.05\n"), std::string::npos) << parameters;
    // Reading the declaration back with the program's own reader shows that it can be used by
    // later runs, not just that the note was printed.
    const run_settings declared = read_run_settings(s / "run");
    ASSERT_TRUE(declared.units.has_value());
    EXPECT_EQ(declared.units->cell_size_m, 2);
    EXPECT_EQ(declared.units->slab_thickness_m, 0.1);
}

// What vegdune-export writes, vegdune-init reads back as the same run grids.
TEST(InitFromTerrain, AnExportedRunStartsAgainFromItsOwnGrids) {
    scratch s;
    ASSERT_EQ(init({s / "first", "--preset", "nebkha", "--size", "30x20"}).status, 0);
    // This export writes metres, at 0.05 m a slab. The import below must be given the same
    // thickness, or the heights would come back multiplied by the ratio of the two.
    tool_test::outcome o = tool_test::call(export_tool::export_main, "vegdune-export",
                                           {s / "first", "--input", "--to", "asc", "--slab-thickness", "0.05"});
    ASSERT_EQ(o.status, 0) << o.err;
    // No thickness here, so the heights stay in slabs and the import from this file needs none
    // either.
    o = tool_test::call(export_tool::export_main, "vegdune-export", {s / "first", "--input", "--to", "nc", "-o", s / "first.nc"});
    ASSERT_EQ(o.status, 0) << o.err;
    o = init({s / "asc", "--heights-from", s / "first/heights.asc", "--slab-thickness", "0.05", "--vegetation-from",
              s / "first/vegetation.asc"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Comparing the text of the files checks every cell and the layout in one step.
    EXPECT_EQ(read_file(s / "asc/heights.txt"), read_file(s / "first/heights.txt"));
    EXPECT_EQ(read_file(s / "asc/vegetation.txt"), read_file(s / "first/vegetation.txt"));
    o = init({s / "nc", "--heights-from", s / "first.nc:height", "--vegetation-from", s / "first.nc:vegetation"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(read_file(s / "nc/heights.txt"), read_file(s / "first/heights.txt"));
    EXPECT_EQ(read_file(s / "nc/vegetation.txt"), read_file(s / "first/vegetation.txt"));
}

TEST(InitFromTerrain, AGridTooLargeIsCutOnlyWhenAsked) {
    scratch s;
    std::string dem = "ncols 8193\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
    for (int row = 0; row < 2; ++row) {
        // Each value tells its row and column: column k holds k in the north row and 1000 + k in
        // the next. They are whole numbers up to 9192, so they import as slabs without a
        // thickness.
        for (int k = 0; k < 8193; ++k) dem += std::to_string(row * 1000 + k) + " ";
        dem += "\n";
    }
    write_file(s / "wide.asc", dem);
    tool_test::outcome o = init({s / "run", "--heights-from", s / "wide.asc"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-init: " + s / "wide.asc" +
                         ": 8193 x 2 cells is more than the 8192 x 8192 of a run; give --cut to take its north-west corner\n");
    // The refused call must leave no folder behind; the next call then uses the same name.
    EXPECT_FALSE(std::filesystem::exists(s / "run"));
    o = init({s / "run", "--heights-from", s / "wide.asc", "--cut"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("note: cut " + s / "wide.asc" + " from 8193 x 2 cells to its north-west 8192 x 2"), std::string::npos);
    const std::string heights = read_file(s / "run/heights.txt");
    EXPECT_EQ(heights.substr(0, 6), "0 1 2 ");
    // 8191 ends the first row and 1000 starts the second, so just the easternmost column, with
    // 8192 and 9192, was dropped.
    EXPECT_NE(heights.find(" 8191 \n1000 1001 "), std::string::npos);
}

struct init_refusal_case {
    const char* name;
    std::vector<std::string> args; // "@" is the scratch directory
    // The text after the "vegdune-init: " prefix, without the line end. "@" is replaced here too.
    const char* message;
};

class InitRefusal : public testing::TestWithParam<init_refusal_case> {};

// Each case gets the same set of input files and names the ones it needs. The whole error output
// is compared, so a second line of errors would fail the case as well.
TEST_P(InitRefusal, SaysWhyAndWritesNoRun) {
    const init_refusal_case& c = GetParam();
    scratch s;
    write_file(s / "dem.asc", DEM);
    write_file(s / "rect.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ndx 2\ndy 1\n1 2\n");
    write_file(s / "plants.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n0.5 2\n");
    write_file(s / "dem2.asc", "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 2\n0.5 2\n");
    write_file(s / "geo.asc", "ncols 2\nnrows 1\nxllcorner 10\nyllcorner 50\ncellsize 0.001\n0.5 2\n");
    // A .prj file with the same stem gives geo.asc its coordinate system, since the .asc header
    // has no field for one.
    write_file(s / "geo.prj", formats::normalised_wkt("EPSG:4326", "test"));
    auto land = formats_test::marked_landscape(4, 3);
    // Only the height layer is written, so asking this file for `elevation` fails and the message
    // can list what it holds.
    formats::write_netcdf_grid(s / "grid.nc", *land, {formats::layer::height}, {});
    // The search starts from the beginning after each replacement, so it ends only if the scratch
    // path holds no "@" itself.
    auto at = [&](std::string text) {
        for (auto k = text.find('@'); k != std::string::npos; k = text.find('@')) text.replace(k, 1, s.dir);
        return text;
    };
    // The run folder comes first in every case; its absence afterwards is what shows that nothing
    // was written.
    std::vector<std::string> args{s / "run"};
    for (const std::string& a : c.args) args.push_back(at(a));
    const tool_test::outcome o = init(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-init: " + at(c.message) + "\n");
    EXPECT_FALSE(std::filesystem::exists(s / "run"));
}

// The order of the checks shows in some cases. In "two_sizes" plants.asc also holds a 2, outside
// the vegetation range, but its size is refused first, against the 4 x 3 that the heights have
// set. The two slab height cases give 0.1 where 0.1 m on 2 m cells makes 0.05; they differ in
// whether the cell side comes from an option or from dem2.asc, and so in the end of the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitRefusal,
    testing::Values(
        init_refusal_case{"nodata", {"--heights-from", "@/dem.asc", "--slab-thickness", "0.1"},
                          "@/dem.asc: 1 cell holds no value (NODATA), the first at column 3, row 1; give --fill VALUE, "
                          "min, max or mean to fill them"},
        init_refusal_case{"metres_without_thickness", {"--heights-from", "@/dem.asc", "--fill", "0"},
                          "@/dem.asc: the value of column 0, row 0 is 0.1, not a whole number of slabs; give "
                          "--slab-thickness to turn metres into slabs"},
        init_refusal_case{"non_square", {"--heights-from", "@/rect.asc"},
                          "@/rect.asc: non-square cells: dx 2 and dy 1 differ, and vegdune's cells are square"},
        init_refusal_case{"missing_variable", {"--heights-from", "@/grid.nc:elevation"},
                          "@/grid.nc: no variable elevation (it holds x, y, height)"},
        init_refusal_case{"netcdf_without_variable", {"--heights-from", "@/grid.nc"},
                          "@/grid.nc: a netCDF file: name the variable to read as @/grid.nc:VARIABLE"},
        init_refusal_case{"vegetation_out_of_range", {"--vegetation-from", "@/plants.asc"},
                          "@/plants.asc: the value of column 1, row 0 is 2, and vegetation lies from 0 to 1"},
        init_refusal_case{"two_sizes", {"--heights-from", "@/grid.nc:height", "--vegetation-from", "@/plants.asc"},
                          "@/plants.asc: 2 x 1 cells, not the 4 x 3 asked for; give --cut to take its north-west corner"},
        init_refusal_case{"sand_and_terrain", {"--heights-from", "@/grid.nc:height", "--sand", "cone"},
                          "give either --sand or --heights-from, not both"},
        init_refusal_case{"thickness_alone", {"--slab-thickness", "0.1"},
                          "--cell-size and --slab-thickness declare the run's units together (or --slab-thickness "
                          "converts the heights of --heights-from): give both"},
        init_refusal_case{"days_without_units", {"--iteration-days", "1"},
                          "--cell-size and --slab-thickness declare the run's units together (or --slab-thickness "
                          "converts the heights of --heights-from): give both"},
        init_refusal_case{"base_alone", {"--base", "min"},
                          "--base takes the sand of --heights-from above a base: give it"},
        init_refusal_case{"slab_height_against_units", {"--cell-size", "2", "--slab-thickness", "0.1", "--slab-height", "0.1"},
                          "--slab-height 0.1 disagrees with slabs 0.1 m thick on cells 2 m wide, which make a slab "
                          "height of 0.05; leave --slab-height out and the units set it"},
        init_refusal_case{"slab_height_against_terrain",
                          {"--heights-from", "@/dem2.asc", "--slab-thickness", "0.1", "--slab-height", "0.1"},
                          "--slab-height 0.1 disagrees with slabs 0.1 m thick on cells 2 m wide, which make a slab "
                          "height of 0.05; leave --slab-height out and the import sets it"},
        init_refusal_case{"geographic", {"--heights-from", "@/geo.asc", "--slab-thickness", "0.1"},
                          "@/geo.asc: the coordinate system WGS 84 is geographic (degrees), and vegdune's cells are "
                          "square in metres: reproject the grid first, e.g. gdalwarp -t_srs EPSG:326NN for its UTM zone"}),
    [](const testing::TestParamInfo<init_refusal_case>& info) { return test_support::upper_camel(info.param.name); });

} // namespace
