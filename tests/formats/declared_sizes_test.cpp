// Memory is sized by what a file holds, never by what it declares: a tiny
// file that declares a huge grid or a huge list of records is refused before
// the memory is taken, and sound files of every size still read.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <functional>
#include <vector>

#include "formats/esri_ascii.h"
#include "formats/netcdf_grid.h"
#include "tests/support/run_dir.h"

namespace {

using test_support::run_dir;

// Returns the message of the formats_error that read throws, or an empty string when it returns
// normally, so a read that wrongly succeeds fails the comparison. Exceptions of other types pass
// through to the test.
std::string refusal_of(const std::function<void()>& read) {
    try {
        read();
    } catch (const formats::formats_error& refused) {
        return refused.what();
    }
    return "";
}

// ASSERT_EQ needs a void function and leaves only ok itself: after a failed netCDF call the test
// is marked failed but still runs on.
void ok(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

TEST(DeclaredSizes, AnEsriGridIsSizedOnlyOnceTheFileCanHoldIt) {
    run_dir dir;
    dir.write("huge.asc", "ncols 8000\nnrows 8000\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n");
    // The 7 bytes are the line break ending the cellsize line plus "1 2 3\n". With one digit and
    // one separator per value, the last without, they hold at most (7 + 1) / 2 = 4.
    EXPECT_EQ(refusal_of([&] { formats::read_esri_ascii(dir.file("huge.asc")); }),
              dir.file("huge.asc") + ": the grid ends before its 64000000 values (ncols 8000 x nrows 8000): the 7 "
                                     "bytes after the header hold at most 4");
    // As many values as the size needs, the last without a line break: read.
    dir.write("full.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n3 4");
    // Here 8 bytes follow the header in the same count, room for exactly the 4 values declared, so
    // a bound stricter by one would refuse a sound file.
    EXPECT_EQ(formats::read_esri_ascii(dir.file("full.asc")).values, (std::vector<double>{1, 2, 3, 4}));
}

TEST(DeclaredSizes, ANetcdfGridNeverWrittenIsRefusedBeforeItsMemoryIsTaken) {
    run_dir dir;
    const std::string path = dir.file("declared.nc");
    int ncid = 0;
    int dims[2];
    int var = 0;
    ok(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid));
    ok(nc_def_dim(ncid, "y", 8000, &dims[0]));
    ok(nc_def_dim(ncid, "x", 8000, &dims[1]));
    ok(nc_def_var(ncid, "height", NC_DOUBLE, 2, dims, &var));
    // nc_close ends define mode itself. No value was written, yet the header declares 8000 x 8000
    // doubles of 8 bytes, the 512000000 bytes of the message.
    ok(nc_close(ncid));
    const std::string said = refusal_of([&] { formats::read_netcdf_variable(path, "height"); });
    EXPECT_NE(said.find(path + ": its variable height declares 512000000 bytes of values, more than its "),
              std::string::npos)
        << said;

    // A sound grid that deflate packs tightly (all zero) still reads.
    const std::string zeros = dir.file("zeros.nc");
    ok(nc_create(zeros.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid));
    ok(nc_def_dim(ncid, "y", 1000, &dims[0]));
    ok(nc_def_dim(ncid, "x", 1000, &dims[1]));
    ok(nc_def_var(ncid, "height", NC_DOUBLE, 2, dims, &var));
    // Shuffle and deflate at level 9 shrink 8000000 bytes of zeros to a small part of that, so
    // declared size against file size alone would refuse this grid.
    ok(nc_def_var_deflate(ncid, var, 1, 1, 9));
    ok(nc_enddef(ncid));
    const std::vector<double> values(1000 * 1000, 0.0);
    ok(nc_put_var_double(ncid, var, values.data()));
    ok(nc_close(ncid));
    EXPECT_EQ(formats::read_netcdf_variable(zeros, "height").values.size(), 1000000u);
}

TEST(DeclaredSizes, ASeriesWithOneRecordFarOutIsRefusedBeforeItsListIsRead) {
    run_dir dir;
    const std::string path = dir.file("series.nc");
    int ncid = 0;
    int time = 0;
    int y = 0;
    int x = 0;
    ok(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid));
    ok(nc_def_dim(ncid, "time", NC_UNLIMITED, &time));
    ok(nc_def_dim(ncid, "y", 4, &y));
    ok(nc_def_dim(ncid, "x", 5, &x));
    int var = 0;
    int iteration = 0;
    const int grid[] = {time, y, x};
    ok(nc_def_var(ncid, "time", NC_DOUBLE, 1, &time, &var));
    ok(nc_def_var(ncid, "iteration", NC_INT, 1, &time, &iteration));
    ok(nc_def_var(ncid, "x", NC_DOUBLE, 1, &x, &var));
    ok(nc_def_var(ncid, "y", NC_DOUBLE, 1, &y, &var));
    ok(nc_def_var(ncid, "height", NC_SHORT, 3, grid, &var));
    ok(nc_def_var(ncid, "vegetation", NC_FLOAT, 3, grid, &var));
    ok(nc_def_var(ncid, "net_change", NC_SHORT, 3, grid, &var));
    ok(nc_enddef(ncid));
    // Records count from 0, so writing record 300000000 stretches the unlimited dimension to
    // 300000001 records; at 4 bytes per NC_INT the list declares 1200000004 bytes while one value
    // was stored.
    const std::size_t far = 300000000;
    const int one = 7;
    ok(nc_put_var1_int(ncid, iteration, &far, &one));
    ok(nc_close(ncid));
    const std::string said = refusal_of([&] { formats::series_iterations(path); });
    EXPECT_NE(said.find(path + ": its list of iterations declares 1200000004 bytes of values, more than its "),
              std::string::npos)
        << said;
}

} // namespace
