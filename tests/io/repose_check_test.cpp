// Angles of repose under which an avalanche could roll on for ever are refused
// when the parameters are read; every set under which each walk settles loads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "io/run_files.h"
#include "model/model.h"

namespace {

namespace fs = std::filesystem;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// The angle is widened to double before the multiplication, so the tangent is taken in double
// precision. 30 degrees gives 0.577 and 2 degrees gives 0.035. Past 90 degrees the tangent turns
// negative, so 120 degrees gives -1.73 and lands among the negative limits.
double slope_limit(float angle) { return std::tan(static_cast<double>(angle) * DEGREES_TO_RADIANS); }

// ---------------------------------------------------------------------------
// The rule

struct repose_case {
    const char* why;
    // The rise that a height difference, counted in slabs and multiplied by slab_height, has to
    // exceed before a slab moves. Equality does not move one: with limit and slab both 0.1, a step
    // of one slab stays put and a step of two goes.
    double threshold;
    double slab_height;
    int size_x;
    int size_y;
    // The expected answer: true when no walk can go on for ever under this limit, slab and grid
    // size.
    bool ends;
};

// Positive slabs: a move must need a rise of 2 slabs, else one loose slab rolls
// round the torus for ever. A negative limit moves slabs even on level ground.
// Nothing can move on a 1 x 1 grid except onto the cell itself, which a
// negative limit does for ever. A negative slab makes slabs climb, so no move may
// ever be possible. A NaN limit or slab makes every comparison false.
const repose_case REPOSE_CASES[] = {
    {"limit equal to slab_height", 0.1, 0.1, 10, 10, true},
    {"limit a hair under slab_height", std::nextafter(0.1, 0.0), 0.1, 10, 10, false},
    {"30 degrees, slab 0.1", slope_limit(30.0f), static_cast<double>(0.1f), 100, 100, true},
    {"2 degrees, slab 0.1", slope_limit(2.0f), static_cast<double>(0.1f), 100, 100, false},
    {"2.9 degrees, slab 0.05", slope_limit(2.9f), static_cast<double>(0.05f), 13, 11, true},
    {"2.8 degrees, slab 0.05", slope_limit(2.8f), static_cast<double>(0.05f), 13, 11, false},
    {"limit under slab_height on a 1 x 2 grid", 0.05, 0.1, 1, 2, false},
    {"limit under slab_height on a 2 x 1 grid", 0.05, 0.1, 2, 1, false},
    {"limit under slab_height on the largest grid", 0.05, 0.1, GRID_MAX, GRID_MAX, false},
    {"limit equal to slab_height on a 1 x 2 grid", 0.1, 0.1, 1, 2, true},
    {"limit 0, slab 0.1", 0.0, 0.1, 10, 10, false},
    {"limit -0, slab 0.1", -0.0, 0.1, 10, 10, false},
    {"negative limit", slope_limit(-30.0f), 0.1, 10, 10, false},
    {"negative limit, angle past 90 degrees", slope_limit(120.0f), 0.1, 10, 10, false},
    {"limit under slab_height, 1 x 1", slope_limit(2.0f), 0.1, 1, 1, true},
    {"limit 0, 1 x 1", 0.0, 0.1, 1, 1, true},
    {"limit -0, 1 x 1", -0.0, 0.1, 1, 1, true},
    {"negative limit, 1 x 1", -0.5, 0.1, 1, 1, false},
    {"negative limit, flat slab, 1 x 1", -0.5, 0.0, 1, 1, false},
    {"flat slab", 0.0, 0.0, 10, 10, true},
    {"flat slab, -0", 0.0, -0.0, 10, 10, true},
    {"flat slab, negative limit", -0.5, 0.0, 10, 10, false},
    {"flat slab, limit -0", -0.0, 0.0, 10, 10, true},
    {"tiny slab, limit 0", 0.0, static_cast<double>(std::numeric_limits<float>::denorm_min()), 10, 10, false},
    {"tiny slab, tiny limit", 1e-40, static_cast<double>(std::numeric_limits<float>::denorm_min()), 10, 10,
     true},
    {"NaN limit", NaN, 0.1, 10, 10, true},
    {"NaN limit, negative slab", NaN, -0.1, 10, 10, true},
    {"NaN slab", 0.5, NaN, 10, 10, true},
    {"NaN slab, negative limit", -0.5, NaN, 10, 10, true},
    {"NaN slab, negative limit, 1 x 1", -0.5, NaN, 1, 1, true},
    {"infinite slab", 1e300, INF, 10, 10, false},
    {"infinite slab, 1 x 1", 0.5, INF, 1, 1, true},
    {"infinite slab, negative limit, 1 x 1", -0.5, INF, 1, 1, true},
    {"infinite negative slab", 1e300, -INF, 10, 10, false},
    {"negative slab, ordinary limit", 0.6, -0.1, 10, 10, false},
    {"negative slab, limit above any 16-bit step", 65535 * 0.125, -0.125, 10, 10, true},
    {"negative slab, limit just under the largest step", std::nextafter(65535 * 0.125, 0.0), -0.125, 10, 10,
     false},
    {"negative slab, ordinary limit, 1 x 1", 0.6, -0.1, 1, 1, true},
    {"negative slab, negative limit, 1 x 1", -0.6, -0.1, 1, 1, false},
};

TEST(WalksAlwaysEnd, RefusesExactlyTheLimitsUnderWhichAWalkNeedNotEnd) {
    for (const repose_case& c : REPOSE_CASES) {
        // A failed row does not stop the loop, and the streamed text tells which row it was, since
        // the numbers alone would not separate cases such as 0 and -0.
        EXPECT_EQ(walks_always_end(c.threshold, c.slab_height, c.size_x, c.size_y), c.ends)
            << c.why << ": limit " << c.threshold << ", slab " << c.slab_height << ", " << c.size_x << " x "
            << c.size_y;
    }
}

// ---------------------------------------------------------------------------
// The refusal

std::unique_ptr<model_record> record_with(float repose_bare, float repose_veg, float slab_height, int size_x = 10,
                                          int size_y = 10) {
    auto record = std::make_unique<model_record>();
    record->land.repose_bare = repose_bare;
    record->land.repose_veg = repose_veg;
    record->land.slab_height = slab_height;
    record->land.size_x = size_x;
    record->land.size_y = size_y;
    return record;
}

// Passes when check_repose throws run_refused with a message that names the file, the parameter
// and the endless walk. Any other exception leaves this function and fails the calling test.
void expect_refusal(const landscape& land, const std::string& parameter) {
    try {
        check_repose(land, "params.txt");
        ADD_FAILURE() << "not refused: " << parameter;
    } catch (const run_refused& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find("params.txt: " + parameter + " is "), std::string::npos) << message;
        EXPECT_NE(message.find("for ever"), std::string::npos) << message;
    }
}

TEST(CheckRepose, NamesTheAngleThatLetsAWalkRollOn) {
    // The limit for 2 degrees is 0.035, under one slab of 0.1, while 35 degrees gives 0.70 and is
    // fine. The temporary record lives until the end of the full expression, so the reference to
    // its land stays valid during the call.
    expect_refusal(record_with(2.0f, 35.0f, 0.1f)->land, "repose_bare");
    expect_refusal(record_with(30.0f, 2.0f, 0.1f)->land, "repose_veg");
    expect_refusal(record_with(30.0f, -35.0f, 0.1f)->land, "repose_veg");
    // With a negative slab both angles fail, because neither 0.577 nor 0.70 comes near the 65535 *
    // 0.1 that would rule out a move. The message has to name repose_bare, the first of the two.
    expect_refusal(record_with(30.0f, 35.0f, -0.1f)->land, "repose_bare");
}

TEST(CheckRepose, AcceptsAnglesUnderWhichEveryWalkSettles) {
    EXPECT_NO_THROW(check_repose(record_with(30.0f, 35.0f, 0.1f)->land, "params.txt"));
    // 2.9 degrees gives 0.0507, just over the slab of 0.05.
    EXPECT_NO_THROW(check_repose(record_with(2.9f, 89.0f, 0.05f)->land, "params.txt"));
    // On a 1 x 1 grid a cell is compared with itself, so the rise is 0 and even these low limits
    // let nothing move.
    EXPECT_NO_THROW(check_repose(record_with(2.0f, 0.0f, 0.1f, 1, 1)->land, "params.txt"));
    // Flat slabs make each rise 0, which does not exceed a limit of 0.
    EXPECT_NO_THROW(check_repose(record_with(0.0f, 0.0f, 0.0f)->land, "params.txt"));
}

// ---------------------------------------------------------------------------
// Through the run files and the program

class run_folder {
public:
    run_folder() {
        static int count = 0;
        // The process id keeps apart test processes that run at the same time, and the counter
        // keeps apart the folders made within one process.
        dir_ = fs::temp_directory_path() /
               ("vegdune_repose_" + std::to_string(::getpid()) + "_" + std::to_string(count++));
        fs::create_directories(dir_);
    }
    ~run_folder() {
        std::error_code ignored;
        // The overload that takes an error code is used so that a failed removal does not throw
        // out of the destructor.
        fs::remove_all(dir_, ignored);
    }
    // A copy would share the directory, and the first of the two to be destroyed would delete it
    // under the other.
    run_folder(const run_folder&) = delete;
    run_folder& operator=(const run_folder&) = delete;

    // The temporary stream closes at the end of the statement, so the text has been flushed before
    // a loader or the program opens the file.
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir_ / name) << text; }

    // A 3 x 3 run with the given angles of repose.
    void write_run(const std::string& repose_bare, const std::string& repose_veg) const {
        write("scenario_filenames.txt", "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt\n");
        std::ostringstream scenario;
        // One triple of dx, dy and iterations for each period; the two numbers after the loop are
        // the total and the season iterations.
        for (int k = 0; k < PERIOD_COUNT; ++k) scenario << "1 0 1\n";
        scenario << "2\n1\n";
        write("scenario.txt", scenario.str());
        // The angles come in as text and reach the parser just as the test spells them. The slab
        // is 0.1, so on this 3 x 3 grid an angle has to be at least about 5.71 degrees to be
        // accepted.
        write("parameters.txt",
              "0.4\n0.6\n1\n" + repose_bare + "\n" + repose_veg + "\n15\n3\n3\n0.1\n");
        write("heights.txt", "1 2 3\n3 2 1\n2 2 2\n");
        write("vegetation.txt", "0 0.5 1\n0 0 0\n0.3 0.3 0.3\n");
        write("changes.txt", "0 0 0\n0 0 0\n0 0 0\n");
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

// Builds the names directly instead of reading the list file. They carry the folder's own path, so
// the tests can load with "." as the directory and need not change the working directory.
run_names names_in(const run_folder& folder) {
    return run_names{folder.path("scenario.txt"), folder.path("parameters.txt"), folder.path("heights.txt"),
                     folder.path("vegetation.txt"), folder.path("changes.txt")};
}

TEST(LoadRunFiles, RefusesAnAngleOfReposeThatLetsAWalkRollOn) {
    run_folder folder;
    // 30 degrees passes and 3 degrees gives 0.052, under the slab of 0.1, so the refusal has to
    // name repose_veg.
    folder.write_run("30", "3");
    auto record = std::make_unique<model_record>();
    try {
        load_run_files(*record, names_in(folder), ".");
        ADD_FAILURE() << "not refused";
    } catch (const run_refused& failure) {
        const std::string message = failure.what();
        EXPECT_NE(message.find(folder.path("parameters.txt") + ": repose_veg is 3 degrees"), std::string::npos)
            << message;
    }
}

TEST(LoadRunFiles, LoadsAnglesJustSteepEnough) {
    run_folder folder;
    // The tangent changes sign at 90 degrees, so this also needs the computed limit to come out
    // large and positive.
    folder.write_run("5.72", "90"); // tan(5.72 degrees) is 0.10017, just over slab_height 0.1
    auto record = std::make_unique<model_record>();
    EXPECT_NO_THROW(load_run_files(*record, names_in(folder), "."));
    EXPECT_EQ(record->land.repose_bare, 5.72f);
}

TEST(Program, RefusesAWalkThatNeedNotEndBeforeRunningAndWritesNothing) {
    run_folder folder;
    folder.write_run("-30", "35");
    // The program starts inside the folder, where it finds the list under its usual name, and the
    // shell puts both output streams into files there.
    const std::string command =
        "cd '" + folder.dir().string() + "' && '" VEGDUNE_BINARY "' > console.txt 2> errors.txt";
    const int status = std::system(command.c_str());
    // The exit code can be read from the status only after a normal exit, so this check has to end
    // the test when it fails.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream console_file(folder.path("console.txt"));
    const std::string console((std::istreambuf_iterator<char>(console_file)), std::istreambuf_iterator<char>());
    // The file name is bare here because the program runs in the folder itself.
    EXPECT_NE(console.find("Bad value in file: parameters.txt: repose_bare is -30 degrees"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("loading complete"), std::string::npos) << console;
    for (const auto& entry : fs::directory_iterator(folder.dir())) {
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the name begins with "output". The two redirected files do not.
        EXPECT_NE(entry.path().filename().string().rfind("output", 0), 0u) << entry.path();
    }
}

} // namespace
