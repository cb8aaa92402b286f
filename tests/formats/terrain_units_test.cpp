// One declaration of a run's units: what a terrain import declares (units,
// place, the slab height they make), and the tools' unit options against a
// declaration.
#include <gtest/gtest.h>

#include <functional>

#include "formats/terrain_units.h"
#include "options/declared_units.h"
#include "options/option_rules.h"
#include "tests/support/refusal_text.h"

namespace {

// A grid of 4 x 10 cells, all 1, whose content does not matter to these tests. A `cell` of 0
// stands for a file that gives no cell side, and `placed` decides whether the grid knows where it
// lies.
formats::raster dem(double cell, bool placed) {
    formats::raster r;
    r.source = "dem.asc";
    r.columns = 4;
    r.rows = 10;
    r.cell_size = cell;
    r.values.assign(40, 1.0);
    r.missing.assign(40, 0);
    if (placed) {
        formats::grid_place p;
        // The cell side is held both by the grid and by its place, so the two are set to the same
        // number.
        p.cell_size = cell;
        p.georef = {500000, 4000000, formats::normalised_wkt("EPSG:32633", "t")};
        r.place = p;
    }
    return r;
}

using test_support::refusal;

TEST(TerrainUnits, ATwoMetreDemInMetresDeclaresItsUnitsPlaceAndSlabHeight) {
    formats::terrain_request request;
    request.slab_thickness = 0.1;
    request.size_y = 6; // the north-west 4 x 6 of 4 x 10: the south edge rises by 4 rows of 2 m
    const formats::terrain_declaration d = formats::declare_terrain(dem(2, true), request);
    // All three are optional and are read through below, so the test has to stop here if one is
    // absent.
    ASSERT_TRUE(d.units && d.georef && d.slab_height);
    EXPECT_EQ(d.units->cell_size_m, 2);
    EXPECT_EQ(d.units->slab_thickness_m, 0.1);
    // The expected value is a float because the slab height is one; the double 0.05 is a slightly
    // different number and would not compare equal.
    EXPECT_EQ(*d.slab_height, 0.05f);
    // The cut keeps the north-west corner, so the west edge stays where it was and only the
    // southern origin moves.
    EXPECT_EQ(d.georef->x_origin, 500000);
    EXPECT_EQ(d.georef->y_origin, 4000008);
    ASSERT_EQ(d.notes.size(), 1u);
    EXPECT_EQ(d.notes[0], "declared in run_settings.json: cells 2 m wide and slabs 0.1 m thick (slab height 0.05), the "
                          "grid's corner at (500000, 4000008) in WGS 84 / UTM zone 33N");
}

TEST(TerrainUnits, WithoutMetresOrACellSideNothingIsDeclaredAndTheNoteSaysWhatWouldKeepThePlace) {
    // The file gives a cell side of 2 m and a place, but without a thickness there are no units,
    // and the place is not declared without them. The note is what tells the user so.
    const formats::terrain_declaration slabs = formats::declare_terrain(dem(2, true), {});
    EXPECT_FALSE(slabs.units || slabs.georef || slabs.slab_height);
    ASSERT_EQ(slabs.notes.size(), 1u);
    EXPECT_EQ(slabs.notes[0], "dem.asc lies at (500000, 4000000) in WGS 84 / UTM zone 33N; give --slab-thickness to "
                              "declare the run's units and keep its place");
    formats::terrain_request metres;
    metres.slab_thickness = 0.1;
    // The opposite lack: a thickness but no cell side. This grid has no place that could be lost,
    // so there is no note either.
    const formats::terrain_declaration no_cell = formats::declare_terrain(dem(0, false), metres);
    EXPECT_FALSE(no_cell.units);
    EXPECT_TRUE(no_cell.notes.empty());
    metres.cell_size = 5; // a netCDF variable without coordinates, given its cell side
    EXPECT_EQ(formats::declare_terrain(dem(0, false), metres).units->cell_size_m, 5);
}

TEST(TerrainUnits, RefusesACellSideOrSlabHeightAgainstTheFileAndTheUnits) {
    formats::terrain_request r;
    r.slab_thickness = 0.1;
    // The file's own cell side wins: an option may fill in a missing one, as above, but not
    // contradict it.
    r.cell_size = 3;
    EXPECT_EQ(refusal<formats::formats_error>([&] { formats::declare_terrain(dem(2, false), r); }),
              "dem.asc: cells 2 m wide, but --cell-size is 3; leave --cell-size out and the file's is taken");
    // Back to 0, which means not given. Otherwise the cell side would still be at odds with the
    // file and the slab height could not be tested by itself.
    r.cell_size = 0;
    r.slab_height = 0.1f;
    EXPECT_EQ(refusal<formats::formats_error>([&] { formats::declare_terrain(dem(2, false), r); }),
              "--slab-height 0.1 disagrees with slabs 0.1 m thick on cells 2 m wide, which make a slab height of "
              "0.05; leave --slab-height out and the import sets it");
    // The agreeing value is accepted even though 0.05f is not exactly 0.1 / 2 in double, so the
    // comparison has to allow for the rounding to float.
    r.slab_height = 0.05f;
    EXPECT_NO_THROW(formats::declare_terrain(dem(2, false), r));
}

TEST(ToolUnits, TakeTheDeclarationAndRefuseAnOptionThatDisagrees) {
    // The cell side in metres, the slab thickness in metres and the days of an iteration, in that
    // order.
    const run_units declared{2, 0.1, 1.0};
    // A 0 means that the option was not given. The thickness of 0.1 repeats the declaration, which
    // is allowed; only a different number is refused.
    const tools::working_units u = tools::units_for_tool(declared, "run/run_settings.json", 0, 0.1);
    EXPECT_TRUE(u.declared);
    EXPECT_EQ(u.cell_size_m, 2);
    // At 1 day an iteration, a year of 365.25 days takes 365.25 iterations.
    EXPECT_EQ(*u.iterations_a_year(), 365.25);
    EXPECT_EQ(refusal<tools::option_error>([&] { tools::units_for_tool(declared, "run/run_settings.json", 3, 0); }),
              "--cell-size 3 disagrees with run/run_settings.json, which declares cells 2 m wide; leave --cell-size "
              "out and the declaration is taken");
    EXPECT_EQ(refusal<tools::option_error>([&] { tools::units_for_tool(declared, "run/run_settings.json", 0, 0.2); }),
              "--slab-thickness 0.2 disagrees with run/run_settings.json, which declares slabs 0.1 m thick; leave "
              "--slab-thickness out and the declaration is taken");
    const tools::working_units plain = tools::units_for_tool(std::nullopt, "x", 0, 0.1); // as the tools always were
    EXPECT_FALSE(plain.declared);
    // Without a declaration the options are taken as they are, and a cell side that was not given
    // stays 0.
    EXPECT_EQ(plain.cell_size_m, 0);
    EXPECT_EQ(plain.slab_thickness_m, 0.1);
    EXPECT_EQ(tools::units_text(declared), "cells 2 m wide, slabs 0.1 m thick, an iteration 1 day");
}

} // namespace

#include "formats/terrain_import.h"
#include "tests/support/run_dir.h"

namespace {

TEST(TerrainImport, AnElevationModelWarnsUntilABaseTakesTheSandAlone) {
    test_support::run_dir dir;
    dir.write("dem.asc", "ncols 3\nnrows 2\nxllcorner 500000\nyllcorner 4000000\ncellsize 2\n"
                         "1200.0 1201.5 1203\n1200.2 1200 1200.4\n");
    formats::terrain_import_request r;
    r.heights_from = dir.file("dem.asc");
    r.slab_thickness = 0.1;
    // The thick sheet is reported but not refused: the import still returns its result, with the
    // warning beside it.
    const formats::imported_terrain raw = formats::import_terrain(r);
    ASSERT_EQ(raw.warnings.size(), 1u);
    EXPECT_NE(raw.warnings[0].find("the sand would be 1200 to 1203 m thick (12000 to 12030 slabs of 0.1 m)"),
              std::string::npos);
    // The same request with a base of 1200, the lowest cell. The top row becomes 0, 1.5 and 3 m,
    // which is 0, 15 and 30 slabs, and the last cell becomes 0.4 m, or 4 slabs. The warning goes
    // because it is judged on what remains.
    r.base = "min";
    const formats::imported_terrain sand = formats::import_terrain(r);
    EXPECT_TRUE(sand.warnings.empty());
    EXPECT_EQ(sand.land->cells[0][0].height, 0);
    EXPECT_EQ(sand.land->cells[1][0].height, 15);
    EXPECT_EQ(sand.land->cells[2][0].height, 30);
    EXPECT_EQ(sand.land->cells[2][1].height, 4);
    ASSERT_TRUE(sand.declaration.slab_height.has_value());
    EXPECT_EQ(*sand.declaration.slab_height, 0.05f); // slabs of 0.1 m on cells of 2 m
    // The corner is declared even though the file names no coordinate system; the note below says
    // that none is known.
    EXPECT_EQ(sand.declaration.georef->x_origin, 500000);
    ASSERT_EQ(sand.notes.size(), 2u);
    EXPECT_EQ(sand.notes[1], "declared in run_settings.json: cells 2 m wide and slabs 0.1 m thick (slab height 0.05), the "
                             "grid's corner at (500000, 4000000) (the file names no coordinate system)");
}

} // namespace
