// Where grids lie: the corner, cell size and coordinate system read from
// GeoTIFF, ESRI ASCII (.prj) and netCDF (crs, grid_mapping) files that GDAL
// made, and written back so that gdalinfo and xarray find them where they were.
#include <gtest/gtest.h>

#include <gdal.h>
#include <ogr_spatialref.h>

#include <cmath>
#include <functional>

#include "formats/esri_ascii.h"
#include "formats/geotiff.h"
#include "formats/georef.h"
#include "formats/netcdf_grid.h"
#include "formats/raster.h"
#include "tests/formats/formats_test_support.h"
#include "tests/support/run_dir.h"
#include "tests/support/refusal_text.h"

namespace {

using formats_test::command_result;
using formats_test::have_program;
using formats_test::quoted;
using formats_test::run_command;

// The south-west corner and cell size in metres. They repeat the header of plain.asc in
// GdalMadeDem, so the two must change together.
constexpr double X0 = 500000, Y0 = 4000000, CELL = 2;

using test_support::refusal;

// Compares two coordinate systems by meaning, because the same system is worded differently in
// GeoTIFF, .prj and netCDF files. Either side may be WKT or a code such as "EPSG:3857"; text that
// GDAL cannot interpret counts as different.
bool same_crs(const std::string& a, const std::string& b) {
    OGRSpatialReference sa, sb;
    if (sa.SetFromUserInput(a.c_str()) != OGRERR_NONE || sb.SetFromUserInput(b.c_str()) != OGRERR_NONE) return false;
    return sa.IsSame(&sb);
}

// A DEM 4 x 3 cells of 2 m at (500000, 4000000) in UTM zone 33N, made by GDAL
// itself from a plain grid: dem.tif, dem_gdal.asc (+ .prj) and dem.nc.
class GdalMadeDem : public testing::Test {
protected:
    // A skip or a fatal failure in SetUp keeps the test body from running, so the tests below may
    // take the three files for granted.
    void SetUp() override {
        if (!have_program("/usr/bin/gdal_translate")) GTEST_SKIP() << "gdal_translate (Debian package gdal-bin) is not installed";
        // Rows are written north first. The one missing cell sits in the south-east corner, where
        // a flipped or mirrored grid would show it in another place.
        dir.write("plain.asc", "ncols 4\nnrows 3\nxllcorner 500000\nyllcorner 4000000\ncellsize 2\n"
                               "NODATA_value -9999\n1 2 3 4\n5 6 7 8\n9 10 11 -9999\n");
        // The shell joins the quoted directory and the bare file name after it into one word, so
        // only the directory needs quoting.
        const std::string d = quoted(dir.path()) + "/";
        // The order matters: the first command makes dem.tif and attaches the coordinate system,
        // and the other two convert dem.tif.
        for (const std::string& make :
             {"-a_srs EPSG:32633 -of GTiff " + d + "plain.asc " + d + "dem.tif",
              "-of AAIGrid " + d + "dem.tif " + d + "dem_gdal.asc", "-of netCDF " + d + "dem.tif " + d + "dem.nc"}) {
            const command_result r = run_command("/usr/bin/gdal_translate -q " + make);
            ASSERT_EQ(r.status, 0) << make << ": " << r.out;
        }
    }
    // Google Test builds a new fixture for each test, so the files are made afresh and no test
    // sees what another one wrote.
    test_support::run_dir dir;
};

TEST_F(GdalMadeDem, EveryReaderKeepsTheCornerCellSizeAndCoordinateSystem) {
    const std::string utm = formats::normalised_wkt("EPSG:32633", "test");
    // GDAL names the variable of a first band Band1 when it writes netCDF; the part after the
    // colon picks that variable.
    for (const std::string name : {"dem.tif", "dem_gdal.asc", "dem.nc:Band1"}) {
        SCOPED_TRACE(name);
        const formats::raster grid = formats::read_raster(dir.file(name));
        ASSERT_TRUE(grid.place.has_value());
        EXPECT_EQ(grid.place->georef.x_origin, X0);
        EXPECT_EQ(grid.place->georef.y_origin, Y0);
        EXPECT_EQ(grid.place->cell_size, CELL);
        // The cell size is held twice, in the place and in the grid itself, and the two must
        // agree.
        EXPECT_EQ(grid.cell_size, CELL);
        EXPECT_TRUE(same_crs(grid.place->georef.crs_wkt, utm)) << grid.place->georef.crs_wkt;
        ASSERT_EQ(grid.columns, 4);
        ASSERT_EQ(grid.rows, 3);
        EXPECT_EQ(grid.at(0, 0), 1); // north first, whatever order the file keeps
        // at() takes the column first, then the row: column 2 of the southernmost row holds 11,
        // and its eastern neighbour is the -9999 cell.
        EXPECT_EQ(grid.at(2, 2), 11);
        EXPECT_TRUE(grid.is_missing(3, 2));
        EXPECT_EQ(grid.missing_count(), 1);
    }
}

TEST_F(GdalMadeDem, GridsWrittenBackLieWhereTheDemLiesForGdalinfoAndXarray) {
    if (!have_program("/usr/bin/gdalinfo")) GTEST_SKIP() << "gdalinfo (gdal-bin) is not installed";
    const std::string python = formats_test::python_missing();
    if (!python.empty()) GTEST_SKIP() << python;
    if (run_command("/usr/bin/python3 -c 'from osgeo import osr'").status != 0) {
        GTEST_SKIP() << "/usr/bin/python3 lacks osgeo (python3-gdal)";
    }
    const formats::raster dem = formats::read_raster(dir.file("dem.tif"));
    // The landscape has the same 4 x 3 cells as the DEM: with the same corner and cell size, its
    // files must then cover the same ground.
    auto land = formats_test::marked_landscape(4, 3);
    formats::file_metadata meta;
    meta.cell_size = CELL;
    // The georeference is the one just read from dem.tif, so the test covers the whole way from
    // reading a place to writing it out again.
    meta.georef = dem.place->georef;
    formats::write_esri_ascii(dir.file("out.asc"), *land, formats::layer::height, meta);
    formats::write_netcdf_grid(dir.file("out.nc"), *land, {formats::layer::height, formats::layer::vegetation}, meta);
    formats::write_geotiff_layer(dir.file("out.tif"), *land, formats::layer::height, meta);
    // The thickness is set after the first three files are written, so those hold heights in slabs
    // and out_m.tif alone holds metres.
    meta.slab_thickness = 0.1;
    formats::write_geotiff_layer(dir.file("out_m.tif"), *land, formats::layer::height, meta);
    // The coordinate system of an ESRI ASCII grid goes into a .prj file beside it with the same
    // stem.
    EXPECT_TRUE(dir.exists("out.prj"));
    const formats::raster slabs = formats::read_geotiff(dir.file("out.tif"));
    const formats::raster metres = formats::read_geotiff(dir.file("out_m.tif"));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(slabs.at(x, y), land->cells[x][y].height);
            // Metres are stored as 32-bit floats, so the expected value is rounded the same way.
            // The cell at x = 1, y = 2 has 201 slabs, and 201 x 0.1 is not exact in a float.
            EXPECT_EQ(metres.at(x, y), static_cast<float>(land->cells[x][y].height * 0.1));
        }
    }
    // The DEM made by GDAL comes first as the reference, then the files written here, with each
    // netCDF variable as an entry of its own.
    const command_result r =
        run_command("/usr/bin/python3 " + quoted(std::string(VEGDUNE_SOURCE_DIR) + "/tests/formats/georef_check.py") +
                    " " + quoted(dir.file("dem.tif")) + " " + quoted(dir.file("out.asc")) + " " +
                    quoted(dir.file("out.tif")) + " " + quoted(dir.file("out_m.tif")) + " " + quoted("NETCDF:" + dir.file("out.nc") + ":height") + " " +
                    quoted("NETCDF:" + dir.file("out.nc") + ":vegetation"));
    // The exit status is checked with the script's output attached, so a failure shows what the
    // script said.
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "ok\n");
}

TEST(GeoTiff, WholeAndRealBandsReadBackCellForCellWithNanAsNoValue) {
    test_support::run_dir dir;
    formats::grid_place place;
    place.cell_size = 0.5;
    place.georef = {-10, 20, formats::normalised_wkt("EPSG:3857", "test")};
    // A band carries its values either as whole numbers or as reals, in rows of 3 from the north.
    // The whole ones include both ends of the 16-bit range and -1, numbers that a reader could
    // mistake for a NODATA mark.
    formats::geotiff_band whole;
    whole.columns = 3;
    whole.rows = 2;
    whole.whole = {-32768, 0, 7, 32767, -1, 12};
    formats::geotiff_band real = whole;
    // The copy keeps the size of 3 x 2, but its whole numbers have to go so that the band holds
    // reals alone.
    real.whole.clear();
    real.real = {0.25f, NAN, 1.0f, 0.0f, 1e-7f, 0.5f};
    formats::write_geotiff(dir.file("h.tif"), whole, place);
    formats::write_geotiff(dir.file("v.tif"), real, place);
    const formats::raster h = formats::read_geotiff(dir.file("h.tif"));
    const formats::raster v = formats::read_geotiff(dir.file("v.tif"));
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(h.values[k], whole.whole[k]) << k;
        EXPECT_FALSE(h.missing[k]) << k; // every 16-bit value is a height: no NODATA
        if (k == 1) {
            EXPECT_TRUE(v.missing[k]);
        } else {
            EXPECT_EQ(static_cast<float>(v.values[k]), real.real[k]) << k;
        }
    }
    ASSERT_TRUE(v.place.has_value());
    EXPECT_EQ(v.place->georef.x_origin, -10);
    // The origin is the south edge, while the file's geotransform starts at the north edge, 20 + 2
    // rows x 0.5 = 21. Reading must undo that shift.
    EXPECT_EQ(v.place->georef.y_origin, 20);
    EXPECT_EQ(v.place->cell_size, 0.5);
    EXPECT_TRUE(same_crs(v.place->georef.crs_wkt, "EPSG:3857"));
}

// A GeoTIFF made through GDAL directly, as other programs make them.
void make_tiff(const std::string& path, int bands, const std::array<double, 6>& transform) {
    // Drivers have to be registered before GetDriverByName can find one; calling this again for a
    // later file does no harm.
    GDALAllRegister();
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 2, 2, bands, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    std::array<double, 6> t = transform;
    // GDAL takes a pointer to non-const doubles, hence the copy of the const argument.
    GDALSetGeoTransform(ds, t.data());
    // Each band gets the same values, stored as the rows 1 2 and 3 4. The two closing zeros of
    // GDALRasterIO mean tightly packed values.
    float values[] = {1, 2, 3, 4};
    for (int b = 1; b <= bands; ++b) {
        ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, b), GF_Write, 0, 0, 2, 2, values, 2, 2, GDT_Float32, 0, 0), CE_None);
    }
    // Closing the dataset writes out what GDAL still holds in memory, so the file must not be read
    // before this.
    GDALClose(ds);
}

TEST(GeoTiff, AGridStoredSouthFirstComesNorthFirstWithItsCorner) {
    test_support::run_dir dir;
    // The entries are x, step in x, row shear, y, column shear, step in y. The last one is +10
    // here, so rows run northwards from y = 200.
    make_tiff(dir.file("south.tif"), 1, {100, 10, 0, 200, 0, 10}); // the first row is the southernmost
    const formats::raster grid = formats::read_geotiff(dir.file("south.tif"));
    // Stored as 1 2 over 3 4 from the south, the grid has to come out as 3 4 over 1 2. The y of
    // 200 is already the south edge and stays the origin.
    EXPECT_EQ(grid.at(0, 0), 3);
    EXPECT_EQ(grid.at(1, 1), 2);
    EXPECT_EQ(grid.place->georef.y_origin, 200);
    EXPECT_EQ(grid.place->georef.x_origin, 100);
}

struct refusal_case {
    const char* name;
    // The directory is an argument because the cases are built before any test runs, when there is
    // no directory yet to name a file in.
    std::function<void(const test_support::run_dir&)> call;
    const char* message; // what the refusal says after the directory
};

class Refuses : public testing::TestWithParam<refusal_case> {};

TEST_P(Refuses, InOneLineNamingTheFile) {
    test_support::run_dir dir;
    std::string said = refusal([&] { GetParam().call(dir); });
    const std::string prefix = dir.path() + "/";
    // The directory differs from run to run, so each occurrence is cut from the message and the
    // rest can be compared in full.
    for (auto at = said.find(prefix); at != std::string::npos; at = said.find(prefix)) said.erase(at, prefix.size());
    EXPECT_EQ(said, GetParam().message);
}

// The first two cases hand a coordinate system straight to the check and touch no file. The next
// three make a GeoTIFF with one thing out of line each: a shear of 0.2, steps of 2 and 3, or three
// bands. The last two cover a .prj that cannot be interpreted and a band refused on writing.
INSTANTIATE_TEST_SUITE_P(
    Georeference, Refuses,
    testing::Values(
        refusal_case{"geographic",
                     [](const test_support::run_dir&) { formats::check_metric_crs(formats::normalised_wkt("EPSG:4326", "t"), "dem.tif"); },
                     "dem.tif: the coordinate system WGS 84 is geographic (degrees), and vegdune's cells are square in "
                     "metres: reproject the grid first, e.g. gdalwarp -t_srs EPSG:326NN for its UTM zone"},
        refusal_case{"feet",
                     [](const test_support::run_dir&) { formats::check_metric_crs(formats::normalised_wkt("EPSG:2227", "t"), "dem.tif"); },
                     "dem.tif: the coordinate system NAD83 / California zone 3 (ftUS) measures in US survey foot, and "
                     "vegdune's cells are measured in metres: reproject the grid first (gdalwarp)"},
        refusal_case{"rotated",
                     [](const test_support::run_dir& d) { make_tiff(d.file("r.tif"), 1, {0, 1, 0.2, 0, 0, -1}); formats::read_geotiff(d.file("r.tif")); },
                     "r.tif: the grid is rotated or sheared in its coordinate system; vegdune's rows run west to east: "
                     "warp it north up first (gdalwarp)"},
        refusal_case{"not square",
                     [](const test_support::run_dir& d) { make_tiff(d.file("s.tif"), 1, {0, 2, 0, 0, 0, -3}); formats::read_geotiff(d.file("s.tif")); },
                     "s.tif: non-square cells: 2 wide and 3 high, and vegdune's cells are square"},
        refusal_case{"bands",
                     [](const test_support::run_dir& d) { make_tiff(d.file("b.tif"), 3, {0, 1, 0, 0, 0, -1}); formats::read_geotiff(d.file("b.tif")); },
                     "b.tif: 3 bands, and a grid of vegdune is one; take the one wanted with gdal_translate -b N"},
        refusal_case{"prj",
                     [](const test_support::run_dir& d) {
                         // The grid itself is well formed, so the refusal can come from the .prj
                         // alone, and the message must name that file and not g.asc.
                         d.write("g.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n5\n");
                         d.write("g.prj", "not a projection\n");
                         formats::read_raster(d.file("g.asc"));
                     },
                     "g.prj: names no coordinate system that GDAL reads"},
        refusal_case{"values",
                     [](const test_support::run_dir& d) {
                         formats::geotiff_band band;
                         band.columns = 2;
                         band.rows = 2;
                         // Three values for 2 x 2 = 4 cells: the writer has to compare the count
                         // with the size before it fills a file.
                         band.whole = {1, 2, 3};
                         formats::write_geotiff(d.file("w.tif"), band, formats::grid_place{});
                     },
                     "cannot write w.tif: 3 values for a grid of 2 x 2 cells"}),
    [](const testing::TestParamInfo<refusal_case>& info) {
        std::string name = info.param.name;
        // Google Test does not accept spaces in parameter names, so "not square" becomes
        // not_square.
        for (char& c : name) if (c == ' ') c = '_';
        return name;
    });

TEST(EsriAscii, ACornerGivenAsTheCentreOfItsCellLiesHalfACellFurtherOut) {
    test_support::run_dir dir;
    // The centre lies half a cell inside the corner: 101 - 2/2 = 100 and 201 - 2/2 = 200.
    dir.write("c.asc", "ncols 2\nnrows 2\nxllcenter 101\nyllcenter 201\ncellsize 2\n1 2\n3 4\n");
    const formats::raster grid = formats::read_raster(dir.file("c.asc"));
    EXPECT_EQ(grid.place->georef.x_origin, 100);
    EXPECT_EQ(grid.place->georef.y_origin, 200);
    // Without a .prj the grid still has a place, with its corner known and an empty coordinate
    // system.
    EXPECT_EQ(grid.place->georef.crs_wkt, "");
}

TEST(EsriAscii, WithoutAGeoreferenceTheCornerStaysAtZeroAndNoPrjIsWritten) {
    test_support::run_dir dir;
    auto land = formats_test::marked_landscape(2, 1);
    formats::write_esri_ascii(dir.file("h.asc"), *land, formats::layer::height, formats::file_metadata{});
    // The whole file is compared, defaults included: corner 0, cell size 1, heights in slabs. With
    // salt 0 the cells are 100 * 0 + x, so 0 and 1. The NODATA value -99999 lies outside the
    // 16-bit range, so no height can equal it.
    EXPECT_EQ(dir.read("h.asc"), "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -99999\n0 1\n");
    EXPECT_FALSE(dir.exists("h.prj"));
}

TEST(Georef, CellCentresAndTheGeotransformAgree) {
    formats::grid_place place;
    place.cell_size = 2;
    place.georef.x_origin = X0;
    place.georef.y_origin = Y0;
    // Centres lie half a cell in from the edge, x running eastwards and y from the north. Two rows
    // of 2 m put the north edge at Y0 + 4, so the centres are Y0 + 3 and Y0 + 1.
    EXPECT_EQ(formats::x_centres(place, 3), (std::vector<double>{X0 + 1, X0 + 3, X0 + 5}));
    EXPECT_EQ(formats::y_centres(place, 2), (std::vector<double>{Y0 + 3, Y0 + 1}));
    const auto t = formats::geotransform_of(place, 2);
    EXPECT_EQ(t, (std::array<double, 6>{X0, 2, 0, Y0 + 4, 0, -2}));
    // It starts out true so that the check below proves the call set it to false for a north-first
    // transform.
    bool south_first = true;
    const formats::grid_place back = formats::place_from_geotransform(t, 2, "t", south_first);
    EXPECT_FALSE(south_first);
    // The number of rows leads from the north edge back to the south one: Y0 + 4 - 2 x 2 = Y0.
    EXPECT_EQ(back.georef.y_origin, Y0);
    EXPECT_EQ(formats::crs_name(formats::normalised_wkt("EPSG:32633", "t")), "WGS 84 / UTM zone 33N");
    // An empty WKT stands for a grid without a coordinate system and still gets a printable name.
    EXPECT_EQ(formats::crs_name(""), "none");
}

} // namespace
