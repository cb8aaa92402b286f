// A run that declares its units and place: vegdune-run records them in
// run.json and writes them into its series, where gdalinfo and xarray find
// the grid where the declaration puts it; a --cell-size against the
// declaration is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/export/export_cli.h"
#include "formats/georef.h"
#include "formats/raster.h"
#include "picture/render.h"
#include "io/run_settings.h"
#include "tests/app/tool_test_support.h"
#include "tests/formats/formats_test_support.h"

namespace {

using namespace tool_test;
using formats_test::command_result;
using formats_test::have_program;
using formats_test::quoted;
using formats_test::run_command;

// Reads whitespace-separated integers in file order, so the row breaks are lost and index 0 is the
// first number of the first row. Reading stops at the first word that is not an integer, and an
// empty file gives an empty vector.
std::vector<int> read_int_grid(const std::string& file) {
    std::istringstream in(read_file(file));
    std::vector<int> values;
    for (int v; in >> v;) values.push_back(v);
    return values;
}

// A run of 24 x 16 cells of 2 m, slabs of 0.1 m, at (500000, 4000000) in UTM zone 33N.
void make_declared_run(const std::string& dir) {
    // The ratio 0.05 equals 0.1 m / 2 m, the thickness and cell size declared below; changing one
    // of the three means changing the others.
    const outcome made = init({dir, "--preset", "nebkha", "--size", "24x16", "--iterations", "10", "--slab-height", "0.05"});
    ASSERT_EQ(made.status, 0) << made.err;
    run_settings declared;
    // In order: cell size in metres, slab thickness in metres, days per iteration. The tests below
    // rely on all of 2, 0.1 and 0.5.
    declared.units = run_units{2, 0.1, 0.5};
    declared.georef = georeference{500000, 4000000, formats::normalised_wkt("EPSG:32633", "test")};
    // The declaration goes into the directory that init has made; the tools called later name
    // run_settings.json there as its source when an option contradicts it.
    write_run_settings(dir, declared);
}

TEST(DeclaredRun, RecordsItsUnitsAndPlaceAndItsSeriesLiesThere) {
    scratch s;
    make_declared_run(s / "r");
    // Ten iterations with a snapshot every 5 give the snapshot 5 that is exported further down as
    // r:snapshot:5.
    const outcome o = run({s / "r", "--seed", "4", "--every", "5", "--netcdf", "--progress", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    const auto record = nlohmann::json::parse(read_file(s / "r/run.json"));
    EXPECT_EQ(record["units"]["cell_size_m"], 2);
    EXPECT_EQ(record["units"]["iteration_days"], 0.5);
    EXPECT_EQ(record["georeference"]["x_origin"], 500000);
    // The checks of run.json above need no outside program, so they come before the skips and
    // still count on a machine without GDAL.
    if (!have_program("/usr/bin/gdal_translate") || !have_program("/usr/bin/gdalinfo")) {
        GTEST_SKIP() << "gdalinfo and gdal_translate (gdal-bin) are not installed";
    }
    const std::string python = formats_test::python_missing();
    if (!python.empty()) GTEST_SKIP() << python;
    // The reference: a grid of the same size and place, placed by GDAL itself.
    std::string grid = "ncols 24\nnrows 16\nxllcorner 500000\nyllcorner 4000000\ncellsize 2\n";
    // Sixteen rows of 24 zeros: the values carry nothing here, the reference serves for its size
    // and place alone.
    for (int row = 0; row < 16; ++row) grid += "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
    write_file(s / "reference.asc", grid);
    // An ESRI ASCII grid without a .prj names no coordinate system, so -a_srs attaches it while
    // GDAL converts the grid to GeoTIFF.
    const command_result made = run_command("/usr/bin/gdal_translate -q -a_srs EPSG:32633 " + quoted(s / "reference.asc") +
                                            " " + quoted(s / "reference.tif"));
    ASSERT_EQ(made.status, 0) << made.out;
    // Every export of the run lies there too, in metres by the declaration.
    for (const char* to : {"asc", "tif", "nc"}) {
        // Without -o the export lands in the run directory itself, under the names outputheights,
        // outputvegetation and output that the checks below open.
        const outcome exported = call(export_tool::export_main, "vegdune-export", {s / "r", "--to", to});
        ASSERT_EQ(exported.status, 0) << exported.err;
    }
    const outcome snapshot = call(export_tool::export_main, "vegdune-export",
                                  {s / "r:snapshot:5", "--to", "tif", "-o", s / "five"});
    ASSERT_EQ(snapshot.status, 0) << snapshot.err;
    // The .prj has to use ESRI's spelling of the name, not the EPSG one, "WGS 84 / UTM zone 33N".
    EXPECT_NE(read_file(s / "r/outputheights.prj").find("PROJCS[\"WGS_1984_UTM_Zone_33N\""), std::string::npos);
    // The reference goes first, followed by the series, the three exports and the single snapshot.
    // run_command catches standard error as well, so the comparison with "ok\n" fails on a mere
    // warning too.
    const command_result r = run_command(
        "HDF5_USE_FILE_LOCKING=FALSE /usr/bin/python3 " +
        quoted(std::string(VEGDUNE_SOURCE_DIR) + "/tests/formats/georef_check.py") + " " + quoted(s / "reference.tif") +
        " " + quoted("NETCDF:" + s / "r/snapshots/series.nc:height") + " " + quoted(s / "r/outputheights.asc") + " " +
        quoted(s / "r/outputvegetation.tif") + " " + quoted("NETCDF:" + s / "r/output.nc:height") + " " +
        quoted(s / "five/heights_000005.tif"));
    EXPECT_EQ(r.out, "ok\n");
    const formats::raster metres = formats::read_raster(s / "r/outputheights.asc");
    // Both files begin with the same cell, once in slabs and once in metres: 7 slabs would have to
    // read 0.7. The comparison is exact, so the text grid must keep enough digits to give the same
    // double back.
    EXPECT_EQ(metres.values[0], read_int_grid(s / "r/outputheights.txt")[0] * 0.1);
}

TEST(DeclaredRun, ACellSizeAgainstTheDeclarationIsRefusedAndOneThatAgreesIsTaken) {
    scratch s;
    make_declared_run(s / "r");
    // The declared cells are 2 m wide, so 3 must end the run with status 1 and a message naming
    // both figures and the file that holds the declaration.
    outcome o = run({s / "r", "--seed", "4", "--every", "5", "--netcdf", "--cell-size", "3", "--progress", "none"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-run: --cell-size 3 disagrees with " + s / "r/run_settings.json" +
                         ", which declares cells 2 m wide; leave --cell-size out and the declaration is taken\n");
    // The same directory is used again, so the refused call must not leave anything behind that
    // would stop a proper run.
    o = run({s / "r", "--seed", "4", "--every", "5", "--netcdf", "--cell-size", "2", "--progress", "none"});
    EXPECT_EQ(o.status, 0) << o.err;
}

} // namespace

namespace {

TEST(DeclaredRun, IsDrawnInMetresForAPageWithItsTransectAndRefusesAnotherSlabThickness) {
    scratch s;
    make_declared_run(s / "r");
    // The width follows from the page: 85 mm / 25.4 mm per inch x 300 dpi = 1003.9, rounded to
    // 1004 pixels. The transect is given in map coordinates, and both its ends lie inside the
    // grid's 48 m by 32 m.
    outcome o = render({s / "r", "-o", s / "map.png", "--width-mm", "85", "--dpi", "300", "--colours", "viridis",
                        "--transect", "500002,4000030:500046,4000002"});
    ASSERT_EQ(o.status, 0) << o.err;
    // The height of the map is cut out of the message itself and put back into the expected text,
    // so the width and the wording are checked while the height may be anything.
    EXPECT_EQ(o.out, "wrote " + s / "map.png" + ": 1004 x " + o.out.substr(o.out.find(" x ") + 3, o.out.find(" pixels") - o.out.find(" x ") - 3) +
                         " pixels\nwrote " + s / "map_transect.png" + ": the profile along the transect\n");
    tools::rgb_image image;
    std::string why;
    ASSERT_TRUE(tools::read_png(s / "map_transect.png", image, why)) << why;
    // The profile is a second picture for the same page and has to share the map's width.
    EXPECT_EQ(image.width, 1004);
    o = render({s / "r", "-o", s / "x.png", "--slab-thickness", "0.2"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-render: --slab-thickness 0.2 disagrees with " + s / "r/run_settings.json" +
                         ", which declares slabs 0.1 m thick; leave --slab-thickness out and the declaration is taken\n");
    o = render({s / "r", "-o", s / "x.png", "--transect", "0,0:10,10"});
    EXPECT_EQ(o.status, 1);
    // The span comes from the declaration: 24 cells x 2 m = 48 m eastwards and 16 x 2 m = 32 m
    // northwards from the corner. The point (0, 0) would be a valid cell index, but transect
    // points are read as coordinates here.
    EXPECT_EQ(o.err, "vegdune-render: --transect: the point (0, 0) lies outside the grid, which spans x 500000 to "
                     "500048 and y 4000000 to 4000032 (m)\n");
}

} // namespace

namespace {

TEST(DeclaredRun, ItsStatisticsAddTheFiguresInMetres) {
    scratch s;
    make_declared_run(s / "r");
    // The table is read as a header line followed by the row of the input; rows after that are
    // ignored.
    const outcome o = stats({s / "r", "--no-snapshots"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::istringstream lines(o.out);
    std::string header, input;
    std::getline(lines, header);
    std::getline(lines, input);
    const std::string tail = ",sand_volume_m3,mean_height_m,max_height_m,height_sd_m,crest_spacing_m";
    // The metre columns have to close the header, in this order.
    ASSERT_EQ(header.substr(header.size() - tail.size()), tail);
    // The input's sand volume in slabs, times 0.1 m a slab on cells of 2 m x 2 m.
    const auto split = [](const std::string& line) {
        // getline yields no field after a final comma, so a row whose last column is blank comes
        // out one field short and fails the size check below.
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
        return fields;
    };
    const std::vector<std::string> names = split(header), cells = split(input);
    ASSERT_EQ(names.size(), cells.size());
    const auto at = [&](const std::string& name) {
        // A name that is not in the header gives the index one past the end, and at() then throws
        // instead of reading a wrong column.
        const auto found = std::find(names.begin(), names.end(), name);
        return std::stod(cells.at(static_cast<std::size_t>(found - names.begin())));
    };
    // One slab on one cell is 0.1 m x 2 m x 2 m = 0.4 cubic metres. The tolerance grows with the
    // volume, one part in a million.
    EXPECT_NEAR(at("sand_volume_m3"), at("sand_volume") * 0.4, 1e-6 * at("sand_volume"));
    // Crest spacing is counted in cells, so it scales with the cell size of 2 m, whereas heights
    // scale with the slab thickness of 0.1 m.
    EXPECT_NEAR(at("crest_spacing_m"), at("crest_spacing") * 2, 1e-3);
    EXPECT_NEAR(at("height_sd_m"), at("height_sd") * 0.1, 1e-4);
}

} // namespace
