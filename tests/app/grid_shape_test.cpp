// A grid file holding more values than the size needs is not read as another
// shape by the companions: vegdune-run and vegdune-stats refuse it with the
// counts, as vegdune-render does; the batch program reads the tokens it needs
// and ignores the rest, as it always has.
#include <filesystem>

#include "support/run_dir.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

TEST(GridShape, MoreValuesThanTheSizeNeedsAreRefusedByTheCompanionsAndReadByTheBatchProgram) {
    test_support::run_dir dir;
    test_support::run_files files; // 3 x 2 cells
    files.heights = "1 2 3\n4 5 6\n7 8 9\n";
    test_support::write_run(dir, files);
    const std::string said = dir.path() + "/heights.txt holds 9 values in 3 rows, but the grid is 3 x 2 cells (from " +
                             dir.path() + "/parameters.txt), which needs 6";

    const outcome seeded = run({dir.path(), "--seed", "1", "--progress", "none"});
    EXPECT_EQ(seeded.status, EXIT_REFUSED);
    EXPECT_EQ(seeded.err, "vegdune-run: " + said + "\n");
    EXPECT_FALSE(dir.exists("outputheights.txt"));
    EXPECT_FALSE(dir.exists("run.json"));

    const outcome measured = stats({dir.path(), "--no-snapshots"});
    EXPECT_EQ(measured.status, EXIT_REFUSED);
    EXPECT_EQ(measured.err, "vegdune-stats: " + dir.path() + "/heights.txt holds 9 values in 3 rows, but the grid is "
                                                             "3 x 2 cells, which needs 6\n");

    const test_support::run_result batch = test_support::run_vegdune(dir);
    EXPECT_EQ(batch.status, 0) << batch.output;
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
    // The vegetation and net-change grids are held to the size too.
    files.heights = "1 2 3\n4 5 6\n";
    files.changes = "0 0 0\n0 0 0 0\n";
    test_support::write_run(dir, files);
    dir.remove("outputheights.txt");
    const outcome changes = run({dir.path(), "--seed", "1", "--progress", "none"});
    EXPECT_EQ(changes.status, EXIT_REFUSED);
    EXPECT_NE(changes.err.find("/changes.txt holds 7 values in 2 rows, but the grid is 3 x 2 cells"), std::string::npos)
        << changes.err;
}

} // namespace
