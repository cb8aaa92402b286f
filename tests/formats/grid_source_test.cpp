// The names of a run's grids: a bare DIR is the run's latest state (results,
// else the last snapshot, else the input), and each part names its grids
// whatever else the run holds; the refusals say what is missing.
#include <gtest/gtest.h>

#include "formats/grid_source.h"
#include "support/run_dir.h"
#include "support/test_names.h"

namespace {

using formats::run_part;

// What the run directory holds besides its input.
struct holdings {
    // The files are named with six digits, 000005 and 000010, while the sources, labels and
    // messages give the plain number, as in ":snapshot:5".
    bool snapshots; // text snapshots at iterations 5 and 10
    bool results;
};

// Fills dir with a run whose input is always there; h adds the later states. Each grid has two
// rows of three numbers, and their values are never checked, only which file a name leads to.
void write_run(const test_support::run_dir& dir, holdings h) {
    const std::string grid = "1 2 3\n4 5 6\n";
    const std::string plants = "0 0 0\n0 0 0\n";
    // The input grids have short names of their own, so the expected "h.txt" can be found only by
    // way of this list, not from a standard file name.
    dir.write("scenario_filenames.txt", "scenario.txt\nparameters.txt\nh.txt\nv.txt\nc.txt\n");
    // The results cases expect iteration 20, and among the files written here only this one holds
    // that number. Change the two together.
    dir.write("scenario.txt", "1 0 20  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0\n"
                              "20 10\n");
    dir.write("parameters.txt", "0.4 0.6 0 30 35 15 3 2 0.1\n");
    for (const char* name : {"h.txt", "c.txt"}) dir.write(name, grid);
    dir.write("v.txt", plants);
    if (h.snapshots) {
        // The directory is made only for a run with snapshots, so the "no_snapshots" refusal is
        // tried on a run that lacks the directory itself, not on one where it is empty.
        dir.make_dir("snapshots");
        for (const char* k : {"000005", "000010"}) {
            dir.write(std::string("snapshots/heights_") + k + ".txt", grid);
            dir.write(std::string("snapshots/vegetation_") + k + ".txt", plants);
            dir.write(std::string("snapshots/changes_") + k + ".txt", grid);
        }
    }
    if (h.results) {
        // The results carry the input's names with "output" in front: h.txt gives outputh.txt. The
        // expected heights and the refusal for missing results both rely on this.
        for (const char* name : {"outputh.txt", "outputc.txt"}) dir.write(name, grid);
        dir.write("outputv.txt", plants);
    }
}

struct source_case {
    const char* name;
    holdings holds;
    const char* source;     // after the run directory's path: "" or ":input" ...
    run_part part;          // what it names
    // 0 for the input, the number in the file name for a snapshot, 20 for the results.
    long long iteration;
    const char* heights;    // the file of its heights, in the run directory
    const char* label_tail; // after "DIR, "
};

class GridSource : public testing::TestWithParam<source_case> {};

// Takes each name through both steps, parsing and then resolving against the opened directory, and
// checks the part, iteration, heights file and label that come out.
TEST_P(GridSource, NamesTheGridsOfItsPart) {
    const source_case& c = GetParam();
    test_support::run_dir dir;
    write_run(dir, c.holds);
    // The suffix is glued to the path, so the parser has to find for itself where the directory
    // ends. For "/" there is no part to split off, only a trailing slash.
    const std::optional<formats::run_source> source = formats::parse_run_source(dir.path() + c.source);
    // The lines below dereference the optional, so the test has to stop here when it is empty.
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ(tools::without_trailing_slash(source->dir), dir.path()); // the name as given
    const formats::run_grids grids = formats::resolve_run_source(tools::open_run_directory(dir.path()), *source);
    EXPECT_EQ(grids.part, c.part);
    EXPECT_EQ(grids.iteration, c.iteration);
    EXPECT_EQ(grids.set.heights, dir.file(c.heights));
    // The label has the path without a trailing slash even when the source was given with one, as
    // "bare_with_a_slash" shows.
    EXPECT_EQ(grids.label, dir.path() + ", " + c.label_tail);
}

// The first three cases take a bare name through a run's life: input only, snapshots up to 10,
// then results that win over those snapshots. The ":input" and ":snapshot" cases hold results as
// well, to show that a named part is not overruled by a later state. Case names must be unique,
// since they become test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, GridSource,
    testing::Values(
        source_case{"bare_before_any_run", {false, false}, "", run_part::input, 0, "h.txt", "iteration 0 (input)"},
        source_case{"bare_part_way", {true, false}, "", run_part::snapshot, 10, "snapshots/heights_000010.txt",
                    "iteration 10"},
        source_case{"bare_when_saved", {true, true}, "", run_part::results, 20, "outputh.txt", "results"},
        source_case{"bare_with_a_slash", {false, true}, "/", run_part::results, 20, "outputh.txt", "results"},
        source_case{"input_of_a_finished_run", {true, true}, ":input", run_part::input, 0, "h.txt",
                    "iteration 0 (input)"},
        source_case{"results", {false, true}, ":results", run_part::results, 20, "outputh.txt", "results"},
        source_case{"output_as_results", {false, true}, ":output", run_part::results, 20, "outputh.txt", "results"},
        source_case{"a_snapshot", {true, true}, ":snapshot:5", run_part::snapshot, 5, "snapshots/heights_000005.txt",
                    "iteration 5"},
        source_case{"the_last_snapshot", {true, true}, ":snapshot:last", run_part::snapshot, 10,
                    "snapshots/heights_000010.txt", "iteration 10"}),
    [](const testing::TestParamInfo<source_case>& info) { return test_support::upper_camel(info.param.name); });

struct refused_source {
    const char* name;
    holdings holds;
    const char* source;
    const char* message; // @ is the run directory
};

class GridSourceRefusal : public testing::TestWithParam<refused_source> {};

// Parsing and resolving share one try block, so a case passes whichever of the two throws
// run_refused. An exception of another type leaves the test and is reported by GoogleTest as a
// failure.
TEST_P(GridSourceRefusal, SaysWhatIsMissing) {
    const refused_source& c = GetParam();
    test_support::run_dir dir;
    write_run(dir, c.holds);
    std::string expected = c.message;
    // A message may hold several marks, as "@ has no results yet (@/outputh.txt is missing)" does.
    // The search goes on behind the inserted path, so an @ within the path itself is not replaced
    // again.
    for (auto at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + dir.path().size())) {
        expected.replace(at, 1, dir.path());
    }
    try {
        const auto source = formats::parse_run_source(dir.path() + c.source);
        // An empty optional is a failure here too: these names must be recognised as a run's and
        // then refused, not passed over.
        ASSERT_TRUE(source.has_value());
        formats::resolve_run_source(tools::open_run_directory(dir.path()), *source);
        FAIL() << "not refused";
    } catch (const run_refused& refusal) {
        EXPECT_EQ(refusal.what(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GridSourceRefusal,
    testing::Values(
        refused_source{"results_not_saved", {true, false}, ":results",
                       "@ has no results yet (@/outputh.txt is missing); run it first"},
        refused_source{"no_snapshots", {false, true}, ":snapshot:last",
                       "@ has no snapshots; run it with vegdune-run --every N"},
        refused_source{"a_snapshot_not_there", {true, false}, ":snapshot:7",
                       "@ has no snapshot at iteration 7; it has 5, 10"},
        refused_source{"a_part_unknown", {false, false}, ":later",
                       "\"@:later\": after a run directory give :input, :results or :snapshot:K"}),
    [](const testing::TestParamInfo<refused_source>& info) { return test_support::upper_camel(info.param.name); });

// These names give an empty optional instead of an exception. Compare "@:later" above: after an
// existing run directory an unknown part is refused, but after a path that does not exist even
// ":input" is simply no run source.
TEST(GridSource, OtherNamesAreNoRunsGrids) {
    test_support::run_dir dir;
    write_run(dir, {false, false});
    EXPECT_FALSE(formats::parse_run_source(dir.file("h.txt")).has_value());
    EXPECT_FALSE(formats::parse_run_source(dir.file("none") + ":input").has_value());
    EXPECT_FALSE(formats::parse_run_source("no-colon-and-no-such-name").has_value());
}

} // namespace
