// Values whose NaN (or, for a deposition chance, infinity) would silently
// change the model are refused at loading, naming file, position and value;
// vegetation outside 0 ... 1 and response types outside 1 ... 4 load as stored
// files have them and are settled by the season, as they always were.
#include <gtest/gtest.h>

#include <functional>

#include "support/run_dir.h"

namespace {

using test_support::run_dir;
using test_support::run_files;
using test_support::run_vegdune;
using test_support::write_run;

// Runs the vegdune program on the default run with some inputs changed, and checks the console
// text, the exit status and the files. The first test walks through REFUSED, where each change
// must be turned down with an exact message and leave the directory as it was. The second feeds
// vegetation and response types outside their usual range, which must load, and reads the grids
// the run writes. LOAD_STAGE stops short of "loading complete", so a refusal has to come before
// the scenario starts.
const std::string LOAD_STAGE = "\n\n\nstart loading  .....  ";

// The change is applied to the default run before it is written out; the message is the entire
// console text after LOAD_STAGE and a newline.
struct value_case {
    const char* what;
    std::function<void(run_files&)> change;
    std::string message;
};

// Must stay above REFUSED: objects in one source file are initialised in the order they are
// defined, and the messages there are built from this one.
const std::string CHANCE = "; a deposition chance must be a finite number\n";

// The messages show the value as read, not the token: NAN and nan(1) both appear as nan, and
// -1e39, beyond the range of a float, as -inf. Tokens are counted from 1 and cells from 0, so with
// rows of 3 cell (1, 1) is token 1 x 3 + 1 + 1 = 5.
const value_case REFUSED[] = {
    {"p_bare nan", [](run_files& f) { f.parameters = "nan 0.6 1 30 35 15 3 2 0.1"; },
     "Bad value in file: parameters.txt: p_bare (token 1) is nan" + CHANCE},
    {"p_sand -nan", [](run_files& f) { f.parameters = "0.4 -nan 1 30 35 15 3 2 0.1"; },
     "Bad value in file: parameters.txt: p_sand (token 2) is -nan" + CHANCE},
    {"p_sand infinite", [](run_files& f) { f.parameters = "0.4 inf 1 30 35 15 3 2 0.1"; },
     "Bad value in file: parameters.txt: p_sand (token 2) is inf" + CHANCE},
    {"p_bare past the float range", [](run_files& f) { f.parameters = "-1e39 0.6 1 30 35 15 3 2 0.1"; },
     "Bad value in file: parameters.txt: p_bare (token 1) is -inf" + CHANCE},
    {"repose_bare nan", [](run_files& f) { f.parameters = "0.4 0.6 1 NAN 35 15 3 2 0.1"; },
     "Bad value in file: parameters.txt: repose_bare (token 4) is nan; an angle of repose must be a number\n"},
    {"repose_veg nan", [](run_files& f) { f.parameters = "0.4 0.6 1 30 nan(1) 15 3 2 0.1"; },
     "Bad value in file: parameters.txt: repose_veg (token 5) is nan; an angle of repose must be a number\n"},
    {"shadow_angle nan", [](run_files& f) { f.parameters = "0.4 0.6 1 30 35 nan 3 2 0.1"; },
     "Bad value in file: parameters.txt: shadow_angle (token 6) is nan; the shadow angle must be a number\n"},
    {"slab_height nan", [](run_files& f) { f.parameters = "0.4 0.6 1 30 35 15 3 2 nan"; },
     "Bad value in file: parameters.txt: slab_height (token 9) is nan; the slab height must be a number\n"},
    {"vegetation nan", [](run_files& f) { f.vegetation = "0.25 0.5 0.125\n0 nan 0.75\n"; },
     "Bad value in file: vegetation.txt: cell (1, 1) (token 5) is nan; vegetation must be a number\n"},
    {"vegetation nan in the first cell", [](run_files& f) { f.vegetation = "-NaN 0.5 0.125\n0 1 0.75\n"; },
     "Bad value in file: vegetation.txt: cell (0, 0) (token 1) is -nan; vegetation must be a number\n"},
};

TEST(ValueEdges, NaNWhereTheModelNeedsANumberIsRefusedByFilePositionAndValue) {
    for (const value_case& c : REFUSED) {
        run_dir dir;
        run_files files;
        c.change(files);
        write_run(dir, files);
        const auto before = dir.list();
        const auto result = run_vegdune(dir);
        EXPECT_EQ(result.output, LOAD_STAGE + "\n" + c.message) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        // An unchanged listing also means that no result file was written.
        EXPECT_EQ(dir.list(), before) << c.what;
    }
}

// The inputs are held as text because they are pasted into the run files as they stand.
struct range_case {
    const char* what;
    const char* veg_type;
    const char* scenario_tail; // total_iterations season_iterations
    const char* vegetation_out;
};

TEST(ValueEdges, VegetationOutsideZeroToOneLoadsAsStoredAndTheSeasonBringsItIntoRange) {
    // 3 x 2, a calm of one iteration; the vegetation grid holds values below 0 and above 1.
    const range_case cases[] = {
        {"no iteration: stored values go back as they came", "1", "0 1",
         "1.500 -0.500 0.125 \n0.000 7.000 -3.000 \n"},
        {"a season: type 1 responds, then every value is brought into 0 ... 1", "1", "1 1",
         "1.000 0.000 0.000 \n0.000 1.000 0.000 \n"},
        {"a season: type 0 never responds, only the range is settled", "0", "1 1",
         "1.000 0.000 0.125 \n0.000 1.000 0.000 \n"},
        {"a season: type 7 acts as type 0", "7", "1 1", "1.000 0.000 0.125 \n0.000 1.000 0.000 \n"},
        {"a season: type -2 acts as type 0", "-2", "1 1", "1.000 0.000 0.125 \n0.000 1.000 0.000 \n"},
        {"no season yet: values stay as they came", "7", "1 5", "1.500 -0.500 0.125 \n0.000 7.000 -3.000 \n"},
    };
    for (const range_case& c : cases) {
        run_dir dir;
        run_files files;
        std::string scenario;
        // Twelve calm entries come first; the tail then gives the number of iterations and the
        // season length.
        for (int k = 0; k < 12; ++k) scenario += "0 0 1\n";
        files.scenario = scenario + c.scenario_tail + "\n";
        files.parameters = std::string("0.4 0.6 ") + c.veg_type + " 30 35 15 3 2 0.1";
        files.vegetation = "1.5 -0.5 0.125\n0 7 -3\n";
        files.changes = "0 0 0\n0 0 0\n";
        write_run(dir, files);
        const auto result = run_vegdune(dir);
        EXPECT_EQ(result.status, 0) << c.what << result.output;
        EXPECT_EQ(dir.read("outputvegetation.txt"), c.vegetation_out) << c.what;
        // With no wind the heights come back as loaded, so the vegetation differences are due to
        // the season alone.
        EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n") << c.what;
    }
}

} // namespace
