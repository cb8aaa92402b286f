/*
 * Appends landscapes to a netCDF snapshot series and reads them back, checking the values, the
 * order of the iterations and the wording of refusals. A series begins with create, or with resume
 * on an existing file and a checkpoint, takes its snapshots through append in rising order, and
 * ends with close or with its scope. The checks then mostly go by the path alone, through
 * series_iterations and read_series_snapshot, and through ncdump where it is installed. Each test
 * works in a run_dir of its own.
 */
#include <gtest/gtest.h>

#include <limits>

#include "formats/netcdf_grid.h"
#include "formats/snapshot_series.h"
#include "tests/formats/formats_test_support.h"
#include "tests/support/run_dir.h"
#include "tests/support/test_names.h"

namespace {

using namespace formats_test;

// The same values on each call, so that two files made in one test can have equal headers; the
// comparison of dumps in SeriesResume needs that.
formats::file_metadata run_metadata() {
    formats::file_metadata meta;
    // 2.5 has an exact binary form, so it can be compared with EXPECT_EQ after the round trip.
    meta.cell_size = 2.5;
    meta.attributes = {{"seed", std::int64_t{417}}, {"run_id", std::string("run-7")},
                       {"program_version", std::string("test")}};
    return meta;
}

// Reads into a fresh landscape, so that a value left from an earlier read cannot pass for one the
// file lacks.
void expect_snapshot(const std::string& path, int iteration, const landscape& expected) {
    auto read = std::make_unique<landscape>();
    formats::read_series_snapshot(path, iteration, *read);
    std::string where;
    EXPECT_TRUE(same_cells(expected, *read, where)) << "iteration " << iteration << ": " << where;
}

// Every value comes back bit for bit, extremes of the 16-bit range and
// vegetation beyond three decimals among them, each snapshot in its place.
TEST(SnapshotSeries, HoldsEverySnapshotExactly) {
    test_support::run_dir dir;
    const std::string path = dir.file("series.nc");
    auto first = marked_landscape(7, 4);
    // The two ends of the 16-bit range stand in opposite corners of the 7 x 4 grid, which also
    // shows up a mix-up of rows and columns.
    first->cells[0][0].height = -32768;
    first->cells[6][3].height = 32767;
    first->cells[1][1].height = -32767; // the default int16 fill: must stay a height
    // The smallest positive float, which rounding to decimals or flushing to zero would lose.
    first->cells[2][1].vegetation = std::numeric_limits<float>::denorm_min();
    // Equal to 0.0f under ==, so only its sign bit tells whether it was kept.
    first->cells[3][1].vegetation = -0.0f;
    first->cells[4][1].net_change = -32768;
    auto second = marked_landscape(7, 4, 5);
    {
        formats::snapshot_series series = formats::snapshot_series::create(path, *first, run_metadata());
        series.append(0, *first);
        series.append(50, *second);
        EXPECT_EQ(series.count(), 2u);
        EXPECT_EQ(series.last_iteration(), 50);
        series.close();
    }
    EXPECT_EQ(formats::series_iterations(path), (std::vector<int>{0, 50}));
    expect_snapshot(path, 0, *first);
    expect_snapshot(path, 50, *second);
    EXPECT_EQ(formats::series_cell_size(path), 2.5);

    // expect_snapshot compares cells; the settings stored beside them are looked at here.
    auto read = std::make_unique<landscape>();
    formats::read_series_snapshot(path, 50, *read);
    EXPECT_EQ(read->veg_type, 2);
    // The f matters: 0.1 has no exact binary form, and the float nearest to it is not equal to the
    // double.
    EXPECT_EQ(read->slab_height, 0.1f);
    EXPECT_EQ(read->repose_veg, 35.0f);
}

TEST(SnapshotSeries, RefusesASnapshotOutOfOrderOrOfAnotherSize) {
    test_support::run_dir dir;
    const std::string path = dir.file("series.nc");
    auto land = marked_landscape(5, 3);
    formats::snapshot_series series = formats::snapshot_series::create(path, *land, run_metadata());
    series.append(10, *land);
    // 10 repeats the last iteration and 9 goes back before it: each snapshot must be strictly
    // later than the last.
    for (int iteration : {10, 9}) {
        try {
            series.append(iteration, *land);
            // ADD_FAILURE does not leave the test, so 9 is still tried if 10 was wrongly taken.
            ADD_FAILURE() << "iteration " << iteration << " was taken after 10";
        } catch (const formats::formats_error& e) {
            EXPECT_NE(std::string(e.what()).find("does not follow the last one (10)"), std::string::npos) << e.what();
        }
    }
    // 3 x 5 has the same 15 cells as 5 x 3, so comparing the number of cells would not be enough
    // to refuse it.
    auto other = marked_landscape(3, 5);
    EXPECT_THROW(series.append(20, *other), formats::formats_error);
    series.close();
    // The three refused appends left nothing in the file, and the series could still be closed
    // properly.
    EXPECT_EQ(formats::series_iterations(path), (std::vector<int>{10}));
}

TEST(SnapshotSeries, AskingForASnapshotItLacksNamesThoseItHolds) {
    test_support::run_dir dir;
    const std::string path = dir.file("series.nc");
    auto land = marked_landscape(4, 4);
    {
        auto series = formats::snapshot_series::create(path, *land, run_metadata());
        for (int it : {0, 100, 200}) series.append(it, *land);
    }
    try {
        // 150 lies between two snapshots held: the neighbour at 100 or 200 must not be given in
        // its place.
        formats::read_series_snapshot(path, 150, *land);
        FAIL() << "no refusal";
    } catch (const formats::formats_error& e) {
        EXPECT_EQ(std::string(e.what()), path + ": no snapshot of iteration 150; it holds 3 snapshots: 0, 100, 200");
    }
}

TEST(SnapshotSeries, ASingleGridIsNotASeries) {
    test_support::run_dir dir;
    const std::string path = dir.file("grid.nc");
    auto land = marked_landscape(4, 4);
    // A valid netCDF file, so the refusal must come from its missing time dimension and not from
    // opening it.
    formats::write_netcdf_grid(path, *land, {formats::layer::height}, {});
    try {
        formats::series_iterations(path);
        FAIL() << "no refusal";
    } catch (const formats::formats_error& e) {
        EXPECT_EQ(std::string(e.what()), path + ": not a snapshot series: it has no dimension time");
    }
}

// A run writes snapshots every 10 iterations; the interrupted one stopped
// after its snapshot of 30, its checkpoint standing at 20. Resumed from the
// checkpoint it writes 30 and 40 again: the file must end as the one of the
// run that never stopped.
struct resume_case {
    const char* name;
    std::vector<int> written_before;  // snapshots the interrupted run wrote
    // Resuming drops the snapshots later than this: at 20, the snapshot of 30 goes and those of 0,
    // 10 and 20 stay.
    int checkpoint;
    // Together with the snapshots kept, these must make up 0, 10, 20, 30, 40, the series of the
    // whole run.
    std::vector<int> written_after;   // snapshots the resumed run writes
};

class SeriesResume : public testing::TestWithParam<resume_case> {};

TEST_P(SeriesResume, EndsAsTheSeriesOfARunNeverInterrupted) {
    const resume_case& c = GetParam();
    test_support::run_dir dir;
    const std::string whole = dir.file("whole.nc");
    const std::string resumed = dir.file("resumed.nc");
    // The landscape depends on the iteration alone, so a snapshot written again after the resume
    // is the same as the first time.
    auto snapshot_of = [](int iteration) { return marked_landscape(6, 5, iteration); };
    {
        auto series = formats::snapshot_series::create(whole, *snapshot_of(0), run_metadata());
        for (int it : {0, 10, 20, 30, 40}) series.append(it, *snapshot_of(it));
    }
    {
        auto series = formats::snapshot_series::create(resumed, *snapshot_of(0), run_metadata());
        for (int it : c.written_before) series.append(it, *snapshot_of(it));
        // no close: the run was killed; every append was synced
    }
    {
        // If resume left the snapshot of 30 in place, the append of 30 below would be refused, as
        // it does not follow the last one.
        auto series = formats::snapshot_series::resume(resumed, c.checkpoint);
        for (int it : c.written_after) series.append(it, *snapshot_of(it));
        series.close();
    }
    // Must hold before the cells are compared, since reading an iteration that is absent throws.
    ASSERT_EQ(formats::series_iterations(resumed), formats::series_iterations(whole));
    for (int it : formats::series_iterations(whole)) expect_snapshot(resumed, it, *snapshot_of(it));
    if (have_program("/usr/bin/ncdump")) {
        // Everything an outside reader sees, header and attributes included, but the file's own name.
        auto dump = [](const std::string& file) {
            const command_result r = run_command("/usr/bin/ncdump " + quoted(file));
            EXPECT_EQ(r.status, 0) << r.out;
            return r.out.substr(r.out.find('\n'));
        };
        EXPECT_EQ(dump(resumed), dump(whole));
    }
}

// A checkpoint of -1 lies before iteration 0, so nothing is kept and the file is filled anew. In
// the last case the file was created but holds no snapshot, and resume must accept it all the
// same.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeriesResume,
    testing::Values(resume_case{"later_snapshots_dropped", {0, 10, 20, 30}, 20, {30, 40}},
                    resume_case{"nothing_to_drop", {0, 10, 20}, 20, {30, 40}},
                    resume_case{"checkpoint_between_snapshots", {0, 10, 20, 30}, 25, {30, 40}},
                    resume_case{"checkpoint_before_the_first", {0, 10}, -1, {0, 10, 20, 30, 40}},
                    resume_case{"interrupted_at_once", {}, 0, {0, 10, 20, 30, 40}}),
    [](const testing::TestParamInfo<resume_case>& info) { return test_support::upper_camel(info.param.name); });

TEST(SnapshotSeries, ResumingRefusesAFileThatIsNotASeries) {
    test_support::run_dir dir;
    dir.write("junk.nc", "not a netCDF file");
    try {
        formats::snapshot_series::resume(dir.file("junk.nc"), 10);
        FAIL() << "no refusal";
    } catch (const formats::formats_error& e) {
        // rfind from position 0 tests for a prefix: what follows it is the reason for the failure,
        // which is not pinned down here.
        EXPECT_EQ(std::string(e.what()).rfind(dir.file("junk.nc") + ": cannot open as netCDF: ", 0), 0u) << e.what();
    }
    // A refused file must be left as it was.
    EXPECT_EQ(dir.read("junk.nc"), "not a netCDF file");
}

// Each snapshot is on disk when append returns: another program reads it while
// the run still holds the file open.
TEST(SnapshotSeries, ASnapshotIsReadableByAnotherProgramAsSoonAsItIsAppended) {
    if (!have_program("/usr/bin/ncdump")) GTEST_SKIP() << "ncdump (netcdf-bin) is not installed";
    test_support::run_dir dir;
    const std::string path = dir.file("live.nc");
    auto land = marked_landscape(3, 2);
    // The series stays open while ncdump reads: there is no close before the command.
    auto series = formats::snapshot_series::create(path, *land, run_metadata());
    series.append(0, *land);
    series.append(7, *land);
    // The HDF5 library locks files open for writing; a reader beside a live run must say it only reads.
    const command_result r =
        run_command("HDF5_USE_FILE_LOCKING=FALSE /usr/bin/ncdump -v iteration " + quoted(path));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("iteration = 0, 7 ;"), std::string::npos) << r.out;
    // The current length of the unlimited dimension counts the two appends.
    EXPECT_NE(r.out.find("time = UNLIMITED ; // (2 currently)"), std::string::npos) << r.out;
}

} // namespace
