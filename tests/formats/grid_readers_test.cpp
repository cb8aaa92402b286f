/*
 * Checks how grids are read from ESRI ASCII text and from netCDF variables into one form, rows
 * north first with missing cells marked, and that layers written here read back with the same
 * values. Input files are either literal text or netCDF files built by a small helper around the
 * library, which has to be closed before the reader opens them. Faulty input must raise a
 * formats_error, whose text is caught and compared with the expected message, mostly word for
 * word. Each test works in a directory object of its own.
 */
#include <gtest/gtest.h>

#include <netcdf.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>

#include "formats/esri_ascii.h"
#include "formats/netcdf_grid.h"
#include "formats/raster.h"
#include "tests/formats/formats_test_support.h"
#include "tests/support/run_dir.h"
#include "tests/support/test_names.h"

namespace {

using namespace formats_test;

// Runs the call and gives back the text of its formats_error. If nothing is thrown, the fixed
// phrase below makes the comparison fail with a readable difference; an exception of another type
// passes through and fails the test.
std::string refusal(const std::function<void()>& read) {
    try {
        read();
    } catch (const formats::formats_error& e) {
        return e.what();
    }
    return "(no refusal)";
}

// ---- ESRI ASCII ----

const char* GOOD_HEADER = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\n";

// One faulty grid: the test's name, the whole text of the file, and the refusal it must cause. The
// pointers refer to string literals, which outlive the tests.
struct esri_case {
    const char* name;
    const char* text;
    const char* message; // after "PATH: "
};

class EsriRefusal : public testing::TestWithParam<esri_case> {};

TEST_P(EsriRefusal, NamesTheFileAndWhatIsWrongInOneLine) {
    const esri_case& c = GetParam();
    test_support::run_dir dir;
    dir.write("grid.asc", c.text);
    const std::string message = refusal([&] { formats::read_esri_ascii(dir.file("grid.asc")); });
    // The whole message is compared, path included, so a changed wording in the reader has to be
    // changed here too.
    EXPECT_EQ(message, dir.file("grid.asc") + ": " + c.message);
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

// A bad header entry is refused as it is met: "twice" gives no nrows at all, yet the repeated
// ncols is what gets reported. Missing entries are noticed once the header has ended, as in
// "no_ncols". Cell positions count from 0, so in "bad_value" the x5 in the second column of the
// second row is column 1, row 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, EsriRefusal,
    testing::Values(
        esri_case{"empty", "", "malformed ESRI ASCII header: the file is empty or holds no header"},
        esri_case{"no_ncols", "nrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\n1 2 3 4 5 6\n",
                  "malformed ESRI ASCII header: it gives no ncols"},
        esri_case{"ncols_not_a_number", "ncols abc\nnrows 2\n", "malformed ESRI ASCII header: ncols is \"abc\", not a number"},
        esri_case{"ncols_fraction", "ncols 2.5\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\n",
                  "malformed ESRI ASCII header: ncols is 2.5, not a whole number of 1 or more"},
        esri_case{"nrows_zero", "ncols 3\nnrows 0\nxllcorner 0\nyllcorner 0\ncellsize 5\n",
                  "malformed ESRI ASCII header: nrows is 0, not a whole number of 1 or more"},
        esri_case{"unknown_word", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncelsize 5\n1 2 3 4 5 6\n",
                  "malformed ESRI ASCII header: \"celsize\" is not one of ncols, nrows, xllcorner, yllcorner, "
                  "cellsize, NODATA_value"},
        esri_case{"twice", "ncols 3\nncols 3\n", "malformed ESRI ASCII header: ncols is given twice"},
        esri_case{"no_cellsize", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\n1 2 3 4 5 6\n",
                  "malformed ESRI ASCII header: it gives no cellsize"},
        esri_case{"negative_cellsize", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize -1\n1 2 3 4 5 6\n",
                  "malformed ESRI ASCII header: the cell size -1 is not positive"},
        esri_case{"non_square", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ndx 2\ndy 1\n1 2 3 4 5 6\n",
                  "non-square cells: dx 2 and dy 1 differ, and vegdune's cells are square"},
        esri_case{"value_missing_in_header", "ncols 3\nnrows\n", "malformed ESRI ASCII header: nrows is missing, not a number"},
        esri_case{"too_few", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\n1 2 3\n4 5\n",
                  "the grid ends after 5 of its 6 values (ncols 3 x nrows 2)"},
        esri_case{"too_many", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\n1 2 3\n4 5 6\n7\n",
                  "the grid holds more values than ncols 3 x nrows 2"},
        esri_case{"bad_value", "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 5\n1 2 3\n4 x5 6\n",
                  "the value of column 1, row 1 is \"x5\", not a number"}),
    [](const testing::TestParamInfo<esri_case>& info) { return test_support::upper_camel(info.param.name); });

// Header words are accepted in capitals too, and the corner may be given as a cell centre. NODATA
// is matched as a number, not as text: -9999.0 in the second row equals the declared -9999.
TEST(EsriAscii, ReadsRowsNorthFirstWithNodataMarked) {
    test_support::run_dir dir;
    dir.write("grid.asc", std::string("NCOLS 3\nNROWS 2\nXLLCENTER 2.5\nYLLCENTER 2.5\nCELLSIZE 5\nNODATA_VALUE -9999\n") +
                              "1 2 -9999\n4.5 -9999.0 6\n");
    const formats::raster grid = formats::read_esri_ascii(dir.file("grid.asc"));
    ASSERT_EQ(grid.columns, 3);
    ASSERT_EQ(grid.rows, 2);
    EXPECT_EQ(grid.cell_size, 5.0);
    EXPECT_EQ(grid.at(0, 0), 1.0);
    EXPECT_EQ(grid.at(0, 1), 4.5);
    EXPECT_TRUE(grid.is_missing(2, 0));
    EXPECT_TRUE(grid.is_missing(1, 1));
    EXPECT_FALSE(grid.is_missing(2, 1));
    // The first missing cell is the first in reading order: column 2 of row 0 comes before column
    // 1 of row 1.
    EXPECT_EQ(grid.describe_missing(), "2 cells hold no value (NODATA), the first at column 2, row 0");
}

// Every layer written comes back as it was: row y = 0 first, vegetation to the
// last bit, heights and changes in slabs or metres.
TEST(EsriAscii, WritesWhatItReadsBack) {
    test_support::run_dir dir;
    auto land = marked_landscape(5, 3);
    // The lowest 16-bit height has to come back as a height and must not be taken for NODATA.
    land->cells[4][2].height = -32768;
    // A vegetation of NaN has no number to write, so it has to come back as a missing cell.
    land->cells[0][1].vegetation = std::nanf("");
    formats::file_metadata meta;
    meta.cell_size = 0.5;
    for (formats::layer which : formats::ALL_LAYERS) {
        const std::string path = dir.file(std::string(formats::variable_name(which)) + ".asc");
        formats::write_esri_ascii(path, *land, which, meta);
        const formats::raster grid = formats::read_esri_ascii(path);
        ASSERT_EQ(grid.columns, 5);
        ASSERT_EQ(grid.rows, 3);
        EXPECT_EQ(grid.cell_size, 0.5);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const cell& c = land->cells[x][y];
                // NaN is unequal even to itself, so this cell is checked by its missing mark and
                // leaves the loop before the comparisons.
                if (which == formats::layer::vegetation && std::isnan(c.vegetation)) {
                    EXPECT_TRUE(grid.is_missing(x, y));
                    continue;
                }
                EXPECT_FALSE(grid.is_missing(x, y));
                const double expected = which == formats::layer::height       ? c.height
                                        : which == formats::layer::net_change ? c.net_change
                                                                              : c.vegetation;
                if (which == formats::layer::vegetation) {
                    // The reader parses decimal text into a double, which need not equal the float
                    // widened to a double. Rounded back to a float it must give exactly the value
                    // written.
                    EXPECT_EQ(static_cast<float>(grid.at(x, y)), c.vegetation) << x << "," << y;
                } else {
                    EXPECT_EQ(grid.at(x, y), expected) << x << "," << y;
                }
            }
        }
    }
    // Set after the loop, so the layers above were written in slabs and this file is in metres.
    meta.slab_thickness = 0.25;
    formats::write_esri_ascii(dir.file("metres.asc"), *land, formats::layer::height, meta);
    const formats::raster metres = formats::read_esri_ascii(dir.file("metres.asc"));
    // The cell has 100 * 2 + 3 = 203 slabs, so 50.75 m. A thickness of 0.25 is a power of two,
    // which makes the products exact and lets them be compared without a tolerance.
    EXPECT_EQ(metres.at(3, 2), (100 * 2 + 3) * 0.25);
    EXPECT_EQ(metres.at(4, 2), -32768 * 0.25);
}

// A pipe would keep the reader waiting for ever: it is turned away at once.
TEST(EsriAscii, APipeIsNotRead) {
    test_support::run_dir dir;
    // Nothing ever opens the writing end, so the kind of file has to be found out before it is
    // opened for reading.
    ASSERT_EQ(::mkfifo(dir.file("pipe.asc").c_str(), 0600), 0);
    EXPECT_EQ(refusal([&] { formats::read_esri_ascii(dir.file("pipe.asc")); }),
              dir.file("pipe.asc") + ": a pipe, not a grid file");
    // Both ways in are tried, because read_esri_ascii can be called directly as well as through
    // read_raster.
    EXPECT_EQ(refusal([&] { formats::read_raster(dir.file("pipe.asc")); }), dir.file("pipe.asc") + ": a pipe, not a grid file");
    EXPECT_EQ(refusal([&] { formats::read_raster(dir.path()); }), dir.path() + ": a directory, not a grid file");
}

TEST(EsriAscii, AFailedWriteLeavesNoFile) {
    test_support::run_dir dir;
    auto land = marked_landscape(2, 2);
    // The directory "missing" does not exist. The writer must throw, and must neither create that
    // directory nor leave a partial file elsewhere in the test's directory.
    EXPECT_THROW(formats::write_esri_ascii(dir.file("missing/grid.asc"), *land, formats::layer::height, {}),
                 formats::formats_error);
    EXPECT_TRUE(dir.list().empty());
}

// ---- netCDF variables ----

// A small netCDF file made with the library itself, as another program would write it.
struct nc_maker {
    // The library's handle, -1 until nc_create sets it. Tests also use it directly for attributes
    // and partial writes.
    int id = -1;
    std::string path;
    // An older file of the same name is replaced. The check is an EXPECT because the ASSERT macros
    // return from the function, which a constructor does not allow.
    explicit nc_maker(std::string p) : path(std::move(p)) { EXPECT_EQ(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), NC_NOERR); }
    int dim(const char* name, std::size_t length) {
        int d = -1;
        EXPECT_EQ(nc_def_dim(id, name, length, &d), NC_NOERR);
        return d;
    }
    // The dimensions are given slowest first, so a grid is {y, x} and its values lie row by row.
    int var(const char* name, nc_type type, std::vector<int> dims) {
        int v = -1;
        EXPECT_EQ(nc_def_var(id, name, type, static_cast<int>(dims.size()), dims.data(), &v), NC_NOERR);
        return v;
    }
    // Ends the definitions: dim, var and the attributes come before it, the values after it.
    void end() { EXPECT_EQ(nc_enddef(id), NC_NOERR); }
    // Writes the whole variable and lets the library convert the doubles to its type. No length is
    // passed, so the vector must hold as many values as the variable has.
    void put(int v, const std::vector<double>& values) { EXPECT_EQ(nc_put_var_double(id, v, values.data()), NC_NOERR); }
    // Closing completes the file. The tests therefore keep the maker in a block of its own, or in
    // write_dem, and read after it has gone.
    ~nc_maker() { nc_close(id); }
};

// A 3 x 2 grid with coordinates: x east 10, 20, 30; y given, values 1 ... 6 in file order.
void write_dem(const std::string& path, std::vector<double> ys, std::vector<double> xs = {10, 20, 30},
               nc_type type = NC_FLOAT) {
    nc_maker f(path);
    const int dy = f.dim("y", ys.size());
    const int dx = f.dim("x", xs.size());
    const int vy = f.var("y", NC_DOUBLE, {dy});
    const int vx = f.var("x", NC_DOUBLE, {dx});
    const int vz = f.var("z", type, {dy, dx});
    f.end();
    f.put(vy, ys);
    f.put(vx, xs);
    std::vector<double> values(ys.size() * xs.size());
    // The numbers follow the order in the file, 1 2 3 and then 4 5 6, so a reordered row can be
    // told by its values.
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = static_cast<double>(k + 1);
    f.put(vz, values);
}

TEST(NetcdfVariable, RowsComeNorthFirstWhicheverWayYRuns) {
    test_support::run_dir dir;
    // Only the y coordinates differ between the two files; the stored values are the same. The
    // reader has to take the direction from the coordinates.
    write_dem(dir.file("down.nc"), {25, 15});
    write_dem(dir.file("up.nc"), {15, 25});
    const formats::raster down = formats::read_netcdf_variable(dir.file("down.nc"), "z");
    const formats::raster up = formats::read_netcdf_variable(dir.file("up.nc"), "z");
    ASSERT_EQ(down.columns, 3);
    ASSERT_EQ(down.rows, 2);
    // The cell size comes from the spacing of the coordinates: 30 - 20 along x and 25 - 15 along
    // y.
    EXPECT_EQ(down.cell_size, 10.0);
    EXPECT_EQ(down.at(0, 0), 1.0); // the file's first row is the north
    EXPECT_EQ(down.at(2, 1), 6.0);
    // In up.nc the row 4 5 6 belongs to y = 25, so it comes first, and the row 1 2 3 ends up in
    // the south.
    EXPECT_EQ(up.at(0, 0), 4.0);   // the file's last row is the north
    EXPECT_EQ(up.at(2, 1), 3.0);
}

TEST(NetcdfVariable, FillAndMissingValuesAreMarkedAndPackedValuesUnpacked) {
    test_support::run_dir dir;
    const std::string path = dir.file("packed.nc");
    {
        nc_maker f(path);
        const int dy = f.dim("row", 1);
        const int dx = f.dim("column", 4);
        const int v = f.var("h", NC_SHORT, {dy, dx});
        // The fill and missing marks are given in stored numbers, before scale and offset. They
        // have to be recognised there: unpacked, -1 would look like the plain value -1 * 0.5 + 100
        // = 99.5.
        const short fill = -1;
        const double scale = 0.5;
        const double offset = 100;
        const short missing = -2;
        // The fill value has to be set while the variable is still being defined, before end().
        EXPECT_EQ(nc_def_var_fill(f.id, v, NC_FILL, &fill), NC_NOERR);
        EXPECT_EQ(nc_put_att_double(f.id, v, "scale_factor", NC_DOUBLE, 1, &scale), NC_NOERR);
        EXPECT_EQ(nc_put_att_double(f.id, v, "add_offset", NC_DOUBLE, 1, &offset), NC_NOERR);
        EXPECT_EQ(nc_put_att_short(f.id, v, "missing_value", NC_SHORT, 1, &missing), NC_NOERR);
        f.end();
        f.put(v, {4, -1, 6, -2});
    }
    const formats::raster grid = formats::read_netcdf_variable(path, "h");
    // Unpacking multiplies first and then adds: 4 * 0.5 + 100 = 102, and 6 gives 103.
    EXPECT_EQ(grid.at(0, 0), 102.0);
    EXPECT_TRUE(grid.is_missing(1, 0));
    EXPECT_EQ(grid.at(2, 0), 103.0);
    EXPECT_TRUE(grid.is_missing(3, 0));
    EXPECT_EQ(grid.cell_size, 0.0); // no coordinates: the file does not say
}

TEST(NetcdfVariable, RefusalsNameTheFileTheVariableAndWhatIsWrong) {
    test_support::run_dir dir;
    const std::string path = dir.file("many.nc");
    {
        // No values are written: the refusals that use this file rest on names, types and
        // dimensions alone.
        nc_maker f(path);
        const int dt = f.dim("time", 2);
        const int dy = f.dim("y", 2);
        const int dx = f.dim("x", 3);
        // The shape 2 x 3 would do for a grid, so it is the character type that gets this variable
        // refused.
        f.var("label", NC_CHAR, {dy, dx});
        f.var("series", NC_FLOAT, {dt, dy, dx});
        f.var("profile", NC_FLOAT, {dx});
        f.end();
    }
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(path, "heights"); }),
              path + ": no variable heights (it holds label, series, profile)");
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(path, "label"); }),
              path + ":label: the variable holds characters, not numbers");
    // The hint about snapshots belongs to a variable with a time dimension longer than 1; the
    // one-dimensional profile below gets the same sentence without it.
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(path, "series"); }),
              path + ":series: the variable has the dimensions (time = 2, y = 2, x = 3), not a grid of rows and "
                     "columns (for one snapshot of a series, use vegdune-export --snapshot)");
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(path, "profile"); }),
              path + ":profile: the variable has the dimensions (x = 3), not a grid of rows and columns");
    // The rows are 25 - 20 = 5 apart while the columns stay 10 apart.
    write_dem(dir.file("rect.nc"), {25, 20});
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(dir.file("rect.nc"), "z"); }),
              dir.file("rect.nc") + ":z: non-square cells: 10 along x and 5 along y, and vegdune's cells are square");
    // Both axes start with a step of 10, so the uneven cells show at the last column alone, 35 -
    // 20 = 15.
    write_dem(dir.file("uneven.nc"), {25, 15}, {10, 20, 35});
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(dir.file("uneven.nc"), "z"); }),
              dir.file("uneven.nc") + ":z: uneven cells: the x coordinate x steps by 10 and then by 15, and vegdune's "
                                      "cells are all alike");
    dir.write("text.nc", "ncols 3\n");
    // rfind with position 0 tests whether the message starts with this text. The rest is the
    // netCDF library's own wording, which may differ between its versions.
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(dir.file("text.nc"), "z"); })
                  .rfind(dir.file("text.nc") + ": cannot open as netCDF: ", 0),
              0u);
}

TEST(NetcdfVariable, AGridWrittenHereReadsBackExactly) {
    test_support::run_dir dir;
    auto land = marked_landscape(4, 3);
    formats::file_metadata meta;
    meta.cell_size = 2;
    // Two layers are written and net_change is left out, which the last check of this test relies
    // on.
    formats::write_netcdf_grid(dir.file("one.nc"), *land, {formats::layer::height, formats::layer::vegetation}, meta);
    const formats::raster heights = formats::read_netcdf_variable(dir.file("one.nc"), "height");
    const formats::raster vegetation = formats::read_netcdf_variable(dir.file("one.nc"), "vegetation");
    EXPECT_EQ(heights.cell_size, 2.0);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(heights.at(x, y), land->cells[x][y].height);
            // The reader returns doubles; going back to float compares the vegetation with exactly
            // what the cell holds.
            EXPECT_EQ(static_cast<float>(vegetation.at(x, y)), land->cells[x][y].vegetation);
        }
    }
    EXPECT_EQ(heights.missing_count(), 0); // int16 heights have no fill: -32767 is a height
    // The list of names includes the coordinate variables x and y, in the order in which the file
    // defines them.
    EXPECT_EQ(refusal([&] { formats::read_netcdf_variable(dir.file("one.nc"), "net_change"); }),
              dir.file("one.nc") + ": no variable net_change (it holds x, y, height, vegetation)");
}

TEST(NetcdfVariable, LeadingDimensionsOfLengthOneAreAGrid) {
    test_support::run_dir dir;
    const std::string path = dir.file("band.nc");
    {
        nc_maker f(path);
        // An unlimited dimension starts at length 0 and grows with the records written, so it is 1
        // long once the values below are in.
        const int dt = f.dim("time", NC_UNLIMITED);
        const int db = f.dim("band", 1);
        const int dy = f.dim("y", 2);
        const int dx = f.dim("x", 2);
        const int v = f.var("z", NC_INT, {dt, db, dy, dx});
        f.end();
        const std::size_t start[] = {0, 0, 0, 0};
        const std::size_t count[] = {1, 1, 2, 2};
        const int values[] = {7, 8, 9, 10};
        // The start and count arrays name one record explicitly. A write of the whole variable, as
        // in nc_maker::put, would go by the current length of time, which is still 0.
        EXPECT_EQ(nc_put_vara_int(f.id, v, start, count, values), NC_NOERR);
    }
    const formats::raster grid = formats::read_netcdf_variable(path, "z");
    ASSERT_EQ(grid.columns, 2);
    ASSERT_EQ(grid.rows, 2);
    // With the two leading dimensions dropped, the rows are 7 8 and 9 10. The file has no y
    // coordinate, so the first stored row counts as the north.
    EXPECT_EQ(grid.at(1, 0), 8.0);
    EXPECT_EQ(grid.at(0, 1), 9.0);
}

TEST(RasterSpec, AColonNamesANetcdfVariableAndANetcdfFileNeedsOne) {
    test_support::run_dir dir;
    write_dem(dir.file("dem.nc"), {25, 15});
    dir.write("dem.asc", std::string(GOOD_HEADER) + "1 2 3\n4 5 6\n");
    // The text after the colon picks the variable; a path without one is read as a grid file of
    // its own.
    EXPECT_EQ(formats::read_raster(dir.file("dem.nc") + ":z").at(0, 0), 1.0);
    EXPECT_EQ(formats::read_raster(dir.file("dem.asc")).at(2, 1), 6.0);
    // The kind of file is recognised without a variable, and the refusal shows the form to type,
    // with the path filled in.
    EXPECT_EQ(refusal([&] { formats::read_raster(dir.file("dem.nc")); }),
              dir.file("dem.nc") + ": a netCDF file: name the variable to read as " + dir.file("dem.nc") + ":VARIABLE");
    // A file that does not exist gets a message of its own, not one about a malformed header.
    EXPECT_EQ(refusal([&] { formats::read_raster(dir.file("none.asc")); }),
              "cannot read " + dir.file("none.asc") + ": no such file");
}

} // namespace
