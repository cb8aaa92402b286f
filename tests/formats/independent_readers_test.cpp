// The files written here read back by programs that are not ours: ncdump,
// python3 with xarray and netCDF4, GDAL's gdalinfo and gdal_translate.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "formats/esri_ascii.h"
#include "formats/netcdf_grid.h"
#include "formats/snapshot_series.h"
#include "io/run_files.h"
#include "tests/formats/formats_test_support.h"
#include "tests/support/run_dir.h"

namespace {

using namespace formats_test;

// The sides differ so that swapped axes show up in sizes and values. The tests also spell these
// numbers out, in the chunk sizes, the y coordinates, the JSON and GDAL's pixel size, so a change
// here has to be made there too.
constexpr int NX = 7;
constexpr int NY = 4;
constexpr double CELL = 2.5;
// Also written out in the expectations: "2 currently", the values 0 and 50, and band 2 with time
// 50.
const int ITERATIONS[] = {0, 50};

// The slab thickness is left alone here; tests that want scaled heights set it on their own copy.
// The seed is an integer and the run_id a string, which the dump shows as 417 and "run-7".
formats::file_metadata run_metadata() {
    formats::file_metadata meta;
    meta.cell_size = CELL;
    meta.attributes = {{"seed", std::int64_t{417}}, {"run_id", std::string("run-7")},
                       {"program_version", std::string("test-1")}};
    return meta;
}

// Iterations 0 and 50 give the marks 0 and 5. Tests call this again to get the expected values
// instead of keeping the landscape written, so equal arguments must give equal cells. Iterations
// with the same tens, such as 50 and 55, would share a mark.
std::unique_ptr<landscape> snapshot_of(int iteration) { return marked_landscape(NX, NY, iteration / 10); }

// The series of two snapshots, with the text snapshots of a run beside it.
std::string write_series(const test_support::run_dir& dir) {
    const std::string path = dir.file("series.nc");
    // The landscape given to create does not become a snapshot: iteration 0 is appended in the
    // loop like the other, and the file is expected to hold exactly two.
    auto series = formats::snapshot_series::create(path, *snapshot_of(0), run_metadata());
    for (int it : ITERATIONS) {
        auto land = snapshot_of(it);
        series.append(it, *land);
        const std::string k = std::to_string(it);
        write_grids(*land, dir.file("heights_" + k + ".txt"), dir.file("vegetation_" + k + ".txt"),
                    dir.file("changes_" + k + ".txt"));
        std::string exact;
        for (int y = 0; y < NY; ++y) {
            // Nine significant digits are enough to get the same float back. Each line is a row,
            // with x running along it, though the cells are indexed [x][y].
            for (int x = 0; x < NX; ++x) exact += format_message("%.9g ", static_cast<double>(land->cells[x][y].vegetation));
            exact += "\n";
        }
        dir.write("vegetation_exact_" + k + ".txt", exact);
    }
    // The series has to be closed before the path is handed on, because other programs then open
    // the file.
    series.close();
    return path;
}

// The numbers a dump prints for `name =` up to its closing semicolon.
std::vector<double> dumped_values(const std::string& dump, const std::string& name) {
    // The newline and single blank in front tell the data section's "height =" from the header,
    // where the name stands in declarations and attributes such as "height:coordinates". A name
    // not found gives an empty list, which fails the comparisons.
    const auto at = dump.find("\n " + name + " =");
    if (at == std::string::npos) return {};
    const auto end = dump.find(';', at);
    // The 4 counts the newline, the blank before the name, the blank after it and the equals sign.
    // For "height" the body thus starts 10 characters after at and runs up to the semicolon.
    std::string body = dump.substr(at + name.size() + 4, end - at - name.size() - 4);
    for (char& c : body) {
        if (c == ',') c = ' ';
    }
    // Extraction stops at the first word that is not a number, such as a fill mark, and the list
    // comes out short.
    std::istringstream in(body);
    std::vector<double> values;
    double v;
    while (in >> v) values.push_back(v);
    return values;
}

TEST(ReadByNcdump, TheSeriesHoldsTheSnapshotsInTimeYXOrderWithItsHeader) {
    if (!have_program("/usr/bin/ncdump")) GTEST_SKIP() << "ncdump (Debian package netcdf-bin) is not installed";
    test_support::run_dir dir;
    const std::string path = write_series(dir);
    // With -s ncdump also prints its special attributes for chunking, shuffle and compression,
    // which the lines below look for. With -v only the listed variables have their data printed,
    // but the header stays whole.
    const command_result dump = run_command("/usr/bin/ncdump -s -v height,vegetation,net_change,iteration,y " + quoted(path));
    ASSERT_EQ(dump.status, 0) << dump.out;
    // Chunks of 1, 4, 7 hold one whole snapshot each. The f in "0.1f" marks a float attribute,
    // while 2.5 without it is a double.
    for (const char* line : {"time = UNLIMITED ; // (2 currently)", "short height(time, y, x) ;",
                             "float vegetation(time, y, x) ;", "height:_ChunkSizes = 1, 4, 7 ;", "height:_Shuffle = \"true\" ;",
                             "height:_DeflateLevel = 4 ;", "vegetation:_DeflateLevel = 4 ;", "vegetation:_FillValue = NaNf ;", ":Conventions = \"CF-1.8\" ;",
                             ":run_id = \"run-7\" ;", ":seed = 417 ;", ":program_version = \"test-1\" ;",
                             ":slab_height = 0.1f ;", ":cell_size = 2.5 ;",
                             "time:units = \"seconds since 1970-01-01 00:00:00\" ;", "height:coordinates = \"iteration\" ;"}) {
        EXPECT_NE(dump.out.find(line), std::string::npos) << "no line " << line << " in\n" << dump.out;
    }
    EXPECT_EQ(dump.out.find("height:_FillValue"), std::string::npos) << "every int16 is a height; no fill";
    for (const char* unshuffled : {"vegetation:_Shuffle", "net_change:_Shuffle"}) {
        EXPECT_EQ(dump.out.find(unshuffled), std::string::npos) << unshuffled << ": compresses better unshuffled";
    }
    EXPECT_EQ(dumped_values(dump.out, "iteration"), (std::vector<double>{0, 50}));
    // Row 0 is the northernmost, and y is the height of the row's centre above the southern edge:
    // (4 - 0.5) * 2.5 = 8.75 for row 0, down to 0.5 * 2.5 = 1.25 for row 3.
    EXPECT_EQ(dumped_values(dump.out, "y"), (std::vector<double>{8.75, 6.25, 3.75, 1.25}));
    std::vector<double> heights, changes, vegetation;
    // The nesting follows the dimensions (time, y, x), with x changing fastest, because ncdump
    // prints the values in that order.
    for (int it : ITERATIONS) {
        auto land = snapshot_of(it);
        for (int y = 0; y < NY; ++y) {
            for (int x = 0; x < NX; ++x) {
                heights.push_back(land->cells[x][y].height);
                changes.push_back(land->cells[x][y].net_change);
                vegetation.push_back(land->cells[x][y].vegetation);
            }
        }
    }
    EXPECT_EQ(dumped_values(dump.out, "height"), heights);
    EXPECT_EQ(dumped_values(dump.out, "net_change"), changes);
    const std::vector<double> dumped = dumped_values(dump.out, "vegetation");
    // The loop below indexes both lists by the size of one, so unequal lengths must stop the test
    // first.
    ASSERT_EQ(dumped.size(), vegetation.size());
    // ncdump prints floats with fewer digits than would restore them exactly, hence the relative
    // tolerance. It needs vegetation that is not negative, and a value of 0 has to match exactly.
    for (std::size_t k = 0; k < dumped.size(); ++k) EXPECT_NEAR(dumped[k], vegetation[k], 1e-6 * vegetation[k]) << k;
}

TEST(ReadByXarray, TheSeriesDecodesWithTheTextSnapshotsValuesOrientationAndAttributes) {
    const std::string missing = python_missing();
    // An empty string means that Python and its modules are there; otherwise the string is the
    // reason shown for the skip.
    if (!missing.empty()) GTEST_SKIP() << missing;
    test_support::run_dir dir;
    const std::string path = write_series(dir);
    std::string snapshots;
    for (int it : ITERATIONS) {
        const std::string k = std::to_string(it);
        // One JSON object for each iteration, with the comma put in front of every one but the
        // first. The files named here are those write_series left in the same directory.
        snapshots += std::string(snapshots.empty() ? "" : ", ") + "{\"heights\": \"" + dir.file("heights_" + k + ".txt") +
                     "\", \"vegetation\": \"" + dir.file("vegetation_" + k + ".txt") + "\", \"changes\": \"" +
                     dir.file("changes_" + k + ".txt") + "\", \"vegetation_exact\": \"" +
                     dir.file("vegetation_exact_" + k + ".txt") + "\"}";
    }
    // Seed, run_id, program_version and cell_size repeat run_metadata. The model parameters, such
    // as p_bare and veg_type, are not set there, so a change to the landscape's values has to be
    // followed here by hand.
    dir.write("expected.json",
              "{\"cell_size\": 2.5, \"size_x\": 7, \"size_y\": 4, \"iterations\": [0, 50], \"snapshots\": [" + snapshots +
                  "], \"attributes\": {\"Conventions\": \"CF-1.8\", \"seed\": 417, \"run_id\": \"run-7\", "
                  "\"program_version\": \"test-1\", \"p_bare\": 0.4, \"p_sand\": 0.6, \"veg_type\": 2, "
                  "\"repose_bare\": 30.0, \"repose_veg\": 35.0, \"shadow_angle\": 15.0, \"size_x\": 7, \"size_y\": 4, "
                  "\"slab_height\": 0.1, \"cell_size\": 2.5}}");
    const command_result r = run_command("/usr/bin/python3 " + quoted(std::string(VEGDUNE_SOURCE_DIR) + "/tests/formats/read_back.py") +
                                         " " + quoted(path) + " " + quoted(dir.file("expected.json")));
    EXPECT_EQ(r.status, 0) << r.out;
    // Asks for the script's "ok" as well as a zero status, so that a script which ends early
    // without an error does not pass.
    EXPECT_NE(r.out.find("ok"), std::string::npos) << r.out;
}

// ---- GDAL ----

bool have_gdal(std::string& why) {
    if (have_program("/usr/bin/gdalinfo") && have_program("/usr/bin/gdal_translate")) return true;
    // The reason is written only when false is returned; callers read it just for their skip
    // message.
    why = "gdalinfo and gdal_translate (Debian package gdal-bin) are not installed";
    return false;
}

// Cell centre, value: what gdal_translate gives as XYZ, with every digit of the floats.
struct xyz {
    double x, y, value;
};

std::vector<xyz> gdal_xyz(const std::string& source, const std::string& options = "") {
    // /vsistdout/ sends the points to standard output, where run_command picks them up, and -q
    // keeps the progress display out of them. The options go in before the source, such as "-b 2"
    // to choose a band.
    const command_result r = run_command("/usr/bin/gdal_translate -q -of XYZ -co SIGNIFICANT_DIGITS=9 " + options + " " +
                                         quoted(source) + " /vsistdout/");
    // This cannot be an ASSERT, which needs a function returning void. After a failed run the list
    // usually comes out short, and expect_cells then stops at its count.
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<xyz> points;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        xyz p{};
        // A line that does not start with two numbers is passed over.
        if (fields >> p.x >> p.y) {
            std::string v;
            // The value is read as a word first, because extracting "nan" straight into a double
            // would fail.
            fields >> v;
            p.value = v == "nan" ? std::nan("") : std::strtod(v.c_str(), nullptr);
            points.push_back(p);
        }
    }
    return points;
}

// Every cell where GDAL puts it: the column from x, the row from the northern edge.
void expect_cells(const std::vector<xyz>& points, const landscape& land, formats::layer which, double slab = 0) {
    // One point for each cell, 28 for the 7 by 4 grid. A failure here ends only this helper, and
    // the calling test goes on.
    ASSERT_EQ(points.size(), static_cast<std::size_t>(land.size_x * land.size_y));
    for (const xyz& p : points) {
        // The points are cell centres, so the division lands halfway between whole numbers and
        // cutting off the fraction gives the index. For x = 3.75, 3.75 / 2.5 = 1.5 gives column 1;
        // for y = 8.75, (10 - 8.75) / 2.5 = 0.5 gives row 0.
        const int x = static_cast<int>(p.x / CELL);
        const int y = static_cast<int>((land.size_y * CELL - p.y) / CELL);
        ASSERT_TRUE(x >= 0 && x < land.size_x && y >= 0 && y < land.size_y) << p.x << " " << p.y;
        const double expected = formats::cell_value(land.cells[x][y], which, slab);
        // Nine digits identify a float but not a double, so vegetation and scaled heights are
        // compared as floats. Unscaled heights and changes are whole numbers, which a double holds
        // exactly.
        if (which == formats::layer::vegetation || slab > 0) {
            EXPECT_EQ(static_cast<float>(p.value), static_cast<float>(expected)) << "cell " << x << ", " << y;
        } else {
            EXPECT_EQ(p.value, expected) << "cell " << x << ", " << y;
        }
    }
}

void expect_geometry(const std::string& info, int nx, int ny) {
    EXPECT_NE(info.find("Size is " + std::to_string(nx) + ", " + std::to_string(ny)), std::string::npos) << info;
    // The negative second size means that rows run from north to south. The 2.5 is written out and
    // has to follow CELL.
    EXPECT_NE(info.find("Pixel Size = (2.500000000000000,-2.500000000000000)"), std::string::npos) << info;
    // The origin is the north-western corner, so its y is the full height of the grid, 4 * 2.5 =
    // 10, printed with fifteen decimals.
    EXPECT_NE(info.find(format_message("Origin = (0.000000000000000,%.15f)", ny * CELL)), std::string::npos) << info;
}

TEST(ReadByGdal, EsriAsciiGridsHaveTheirSizeCellSizeAndValuesNorthUp) {
    std::string why;
    if (!have_gdal(why)) GTEST_SKIP() << why;
    test_support::run_dir dir;
    auto land = marked_landscape(NX, NY, 3);
    formats::file_metadata meta = run_metadata();
    for (formats::layer which : formats::ALL_LAYERS) {
        // An ASCII grid holds a single layer, so each layer gets a file of its own.
        const std::string path = dir.file(std::string(formats::grid_word(which)) + ".asc");
        formats::write_esri_ascii(path, *land, which, meta);
        const command_result info = run_command("/usr/bin/gdalinfo " + quoted(path));
        ASSERT_EQ(info.status, 0) << info.out;
        expect_geometry(info.out, NX, NY);
        EXPECT_NE(info.out.find("NoData Value=-99999"), std::string::npos) << info.out;
        expect_cells(gdal_xyz(path), *land, which);
    }
    // Set after the loop, so the files above keep unscaled heights. The same 0.3 goes to
    // expect_cells, which scales the expected heights by it.
    meta.slab_thickness = 0.3;
    formats::write_esri_ascii(dir.file("metres.asc"), *land, formats::layer::height, meta);
    expect_cells(gdal_xyz(dir.file("metres.asc")), *land, formats::layer::height, 0.3);
}

TEST(ReadByGdal, ANetcdfGridHasItsSizeCellSizeAndValuesNorthUp) {
    std::string why;
    if (!have_gdal(why)) GTEST_SKIP() << why;
    test_support::run_dir dir;
    auto land = marked_landscape(NX, NY, 2);
    const std::string path = dir.file("grid.nc");
    formats::write_netcdf_grid(path, *land, {formats::layer::height, formats::layer::vegetation, formats::layer::net_change},
                               run_metadata());
    for (formats::layer which : formats::ALL_LAYERS) {
        // GDAL's name for one variable within a NetCDF file is NETCDF:file:variable. The whole of
        // it is quoted for the shell, not the path alone.
        const std::string source = "NETCDF:" + path + ":" + formats::variable_name(which);
        const command_result info = run_command("/usr/bin/gdalinfo " + quoted(source));
        ASSERT_EQ(info.status, 0) << info.out;
        expect_geometry(info.out, NX, NY);
        // Integers have no NODATA: every 16-bit value is a height or a change.
        EXPECT_EQ(info.out.find("NoData Value") == std::string::npos, which != formats::layer::vegetation) << info.out;
        expect_cells(gdal_xyz(source), *land, which);
    }
    // A fresh copy of the metadata, so the thickness affects only this second file.
    formats::file_metadata metres = run_metadata();
    metres.slab_thickness = 0.3;
    formats::write_netcdf_grid(dir.file("metres.nc"), *land, {formats::layer::height}, metres);
    expect_cells(gdal_xyz("NETCDF:" + dir.file("metres.nc") + ":height"), *land, formats::layer::height, 0.3);
}

TEST(ReadByGdal, EachSnapshotOfASeriesIsABand) {
    std::string why;
    if (!have_gdal(why)) GTEST_SKIP() << why;
    test_support::run_dir dir;
    const std::string path = write_series(dir);
    const std::string source = "NETCDF:" + path + ":height";
    const command_result info = run_command("/usr/bin/gdalinfo " + quoted(source));
    ASSERT_EQ(info.status, 0) << info.out;
    expect_geometry(info.out, NX, NY);
    // GDAL counts bands from 1, so iteration 50, the second snapshot, is band 2, and the absence
    // of a band 3 shows that nothing beyond the two appends was stored.
    EXPECT_NE(info.out.find("Band 2 "), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("Band 3 "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("NETCDF_DIM_time=50"), std::string::npos) << info.out;
    // Choosing one band keeps the output to a single snapshot, as expect_cells needs one point for
    // each cell. The later snapshot and the first are each checked against their own landscape.
    expect_cells(gdal_xyz(source, "-b 2"), *snapshot_of(50), formats::layer::height);
    expect_cells(gdal_xyz("NETCDF:" + path + ":vegetation", "-b 1"), *snapshot_of(0), formats::layer::vegetation);
}

} // namespace
