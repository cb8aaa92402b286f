/*
 * Checks how a run is set up, from the options given to vegdune-init down to the files in the run
 * folder. Most tests call the tool inside the test process and then compare its status, messages
 * and files; one also starts the batch program on the result. Others go below the command line,
 * building a record straight from settings or reading the same options through the library, which
 * must agree with the program. Tests that write files each make their own scratch folder, so they
 * do not depend on one another's order.
 */
#include <memory>
#include <utility>

#include "generate/init_options.h"
#include "generate/landscape.h"
#include "io/run_files.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// The parameter is the preset's name, passed to --preset as it stands.
class PresetLoads : public testing::TestWithParam<const char*> {};

// Every preset, on a tiny grid, is a run that the batch program itself accepts and completes.
TEST_P(PresetLoads, InVegdune) {
    // The batch program writes its results into the run folder, so each preset gets a fresh one.
    scratch s;
    const std::string dir = s / "run";
    // The sides differ, so an exchange of x and y anywhere between writing and loading shows up in
    // the size checks below.
    const outcome made = init({dir, "--preset", GetParam(), "--size", "14x9", "--iterations", "3", "--season", "1"});
    ASSERT_EQ(made.status, 0) << made.err;
    // The batch program is given no path, so the shell first changes into the run folder. The
    // redirection is also resolved there, which is why console.txt is read back from the run. The
    // quotes keep paths with blanks whole.
    const std::string command = "cd '" + dir + "' && '" + VEGDUNE_BINARY + "' > console.txt";
    ASSERT_EQ(std::system(command.c_str()), 0) << read_file(dir + "/console.txt");
    EXPECT_NE(read_file(dir + "/console.txt").find("Executed succesfully!"), std::string::npos);
    for (const char* result : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
        EXPECT_TRUE(tools::is_file(dir + "/" + result)) << result;
    }
    // And it loads as the preset says: sizes and lengths as given.
    auto record = std::make_unique<model_record>();
    // Loads through the model's own reader rather than by inspecting text, so the files have to be
    // valid as a set. The record lives on the heap to keep a large object off the test's stack.
    load_run(*record, dir);
    EXPECT_EQ(record->land.size_x, 14);
    EXPECT_EQ(record->land.size_y, 9);
    EXPECT_EQ(record->total_iterations, 3);
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetLoads, testing::Values("transverse", "barchan", "parabolic", "nebkha"));

// Heaps and patches are used because the seed decides where they lie; a plain sheet would give a
// different seed little to change.
TEST(Init, SameSeedSameDirectoryOtherSeedOtherLandscape) {
    scratch s;
    const std::vector<std::string> common{"--sand", "heaps", "--vegetation", "patches", "--size", "30x20"};
    // The assertion inside returns from the lambda alone, which is why it must return void. The
    // test itself goes on after a failed call and then fails on the file comparisons as well.
    auto with = [&](const std::string& dir, const std::string& seed) {
        std::vector<std::string> args{dir, "--seed", seed};
        args.insert(args.end(), common.begin(), common.end());
        ASSERT_EQ(init(args).status, 0);
    };
    with(s / "a", "5");
    with(s / "b", "5");
    with(s / "c", "6");
    for (const char* name : {"heights.txt", "vegetation.txt", "changes.txt", "scenario.txt", "parameters.txt"}) {
        // The division binds before the plus, so this is the folder's path ending in "a/" with the
        // file name appended.
        EXPECT_EQ(read_file(s / "a/" + name), read_file(s / "b/" + name)) << name;
    }
    // Without this, a generator that ignored the seed would pass the comparisons above.
    EXPECT_NE(read_file(s / "a/heights.txt"), read_file(s / "c/heights.txt"));
    EXPECT_NE(read_file(s / "a/vegetation.txt"), read_file(s / "c/vegetation.txt"));
}

// Bypasses the command line and the files: build_run turns the settings directly into a record,
// whose cells can be checked against values worked out by hand.
TEST(Init, LandscapeFollowsTheSettings) {
    tools::init_settings settings;
    settings.size_x = 20;
    settings.size_y = 10;
    settings.sand = "cone";
    settings.cone_height = 12;
    // With height 12 and radius 4, a cell two steps from the summit lies halfway down the slope:
    // 12 x (1 - 2/4) = 6, as expected at x = 12 below.
    settings.cone_radius = 4;
    settings.vegetation = "patches";
    settings.cover = 0.25;
    // Radius 0 makes a patch a single cell, so the cover can be met exactly. Wider patches could
    // overlap or overshoot the share.
    settings.patch_radius = 0;
    settings.veg_value = 0.7f;
    settings.periods = {{2, 1, 5}, {0, 0, 3}};
    auto record = std::make_unique<model_record>();
    tools::build_run(settings, *record);
    const landscape& land = record->land;
    EXPECT_EQ(land.cells[10][5].height, 12); // the summit, at the centre
    EXPECT_EQ(land.cells[0][0].height, 0);   // no base layer under a cone
    EXPECT_EQ(land.cells[12][5].height, 6);  // halfway down
    int covered = 0;
    for (int x = 0; x < 20; ++x) {
        for (int y = 0; y < 10; ++y) {
            // Adds 1 for a match and 0 otherwise. Exact comparison of floats works because the
            // cell should hold the setting itself, not a computed value.
            covered += land.cells[x][y].vegetation == 0.7f;
            EXPECT_EQ(land.cells[x][y].net_change, 0);
        }
    }
    // A cover of 0.25 on 20 x 10 = 200 cells.
    EXPECT_EQ(covered, 50);
    EXPECT_EQ(record->periods[0].dx, 2);
    EXPECT_EQ(record->periods[1].iterations, 3);
    EXPECT_EQ(record->periods[2].iterations, 0); // periods not given are passed over
}

// The same command is given three times: it succeeds in a new folder, fails once a run is there,
// and succeeds again with --force. The refusal has to name that option, so that the user learns
// the way on.
TEST(Init, RefusesToOverwriteARunWithoutForce) {
    scratch s;
    ASSERT_EQ(init({s / "run", "--size", "5"}).status, 0);
    const outcome again = init({s / "run", "--size", "5"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("--force"), std::string::npos) << again.err;
    EXPECT_EQ(init({s / "run", "--size", "5", "--force"}).status, 0);
}

// Here the message is only a fragment that must occur somewhere in the error, unlike the full
// lines of other tables, so wording around it may change freely.
struct bad_init {
    std::vector<std::string> args;
    const char* says;
};

class InitRefuses : public testing::TestWithParam<bad_init> {};

// Apart from the message, this checks that a refusal comes before the run's files are written.
TEST_P(InitRefuses, WithAClearMessage) {
    scratch s;
    std::vector<std::string> args{s / "run"};
    args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
    const outcome o = init(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
    // The program's name must stand at the very start, so nothing may be printed ahead of the
    // complaint.
    EXPECT_EQ(o.err.rfind("vegdune-init: ", 0), 0u) << o.err;
    // The file that lists a run's inputs must be absent, or a refused command would leave
    // something that looks like a run.
    EXPECT_FALSE(tools::is_file(s / "run/scenario_filenames.txt"));
}

// Covers different stages of checking: text that cannot be read ("10y4", "east"), values out of
// range (8193 is one above the largest side), and settings that are well formed but make no usable
// run, such as a single period of 0 iterations.
INSTANTIATE_TEST_SUITE_P(
    Options, InitRefuses,
    testing::Values(bad_init{{"--preset", "star"}, "star"}, bad_init{{"--size", "8193"}, "1 to 8192"},
                    bad_init{{"--size", "10y4"}, "NXxNY"}, bad_init{{"--wind", "0,0"}, "calm"},
                    bad_init{{"--wind", "east"}, "DX,DY"}, bad_init{{"--p-sand", "1.5"}, "probability"},
                    bad_init{{"--veg-type", "7"}, "--veg-type"}, bad_init{{"--sand", "dust"}, "sheet, cone or heaps"},
                    bad_init{{"--period", "1,0"}, "DX,DY,ITERATIONS"},
                    bad_init{{"--period", "1,0,0"}, "could never end"}, // no period that lasts
                    bad_init{{"--repose-bare", "2"}, "vegdune would refuse"}, bad_init{{"--thickness", "x"}, "thickness"},
                    bad_init{{"--no-such-option"}, "no-such-option"}));

// The options as vegdune.init hands them to the library, listed out of the
// program's order on purpose: both read them option by option in the program's
// order, so they refuse the same first fault in the same words, or make the same run.
struct given_options {
    // A list of pairs rather than a map, because --period may occur several times and its order
    // counts.
    std::vector<std::pair<std::string, std::string>> options;
    const char* says; // the refusal; nullptr: accepted
};

// GoogleTest finds this by its name and parameter type and uses it to show a row in its reports,
// for example "--seed 4 --sand heaps".
void PrintTo(const given_options& c, std::ostream* out) {
    const char* joint = "";
    for (const auto& [name, text] : c.options) {
        *out << joint << name << " " << text;
        joint = " ";
    }
}

class InitOptionsRead : public testing::TestWithParam<given_options> {};

// Gives the same options to the program and to the library. A refused row must produce the same
// sentence from both, and an accepted one the same files.
TEST_P(InitOptionsRead, ByTheLibraryAsByVegduneInit) {
    scratch s;
    std::vector<std::string> args{s / "program"};
    for (const auto& [name, text] : GetParam().options) {
        args.push_back(name);
        args.push_back(text);
    }
    const outcome program = init(args);
    if (GetParam().says) {
        EXPECT_EQ(program.err, std::string("vegdune-init: ") + GetParam().says + "\n");
        // The failure line is reached only if nothing was thrown. The exception carries the bare
        // message; the program's name in front is added by the command line.
        try {
            tools::read_init_options(GetParam().options);
            ADD_FAILURE() << "the library took what vegdune-init refuses";
        } catch (const tools::tool_error& refusal) {
            EXPECT_EQ(std::string(refusal.what()), GetParam().says);
        }
        // A refused row has no run to compare.
        return;
    }
    ASSERT_EQ(program.status, 0) << program.err;
    // Writes the library's run beside the program's. The comparison below leaves out init.txt, the
    // file that records the command, as the two were not made by the same command.
    tools::write_run_directory(s / "library", tools::read_init_options(GetParam().options), "vegdune.init()", false);
    for (const char* name : {"scenario.txt", "parameters.txt", "heights.txt", "vegetation.txt", "changes.txt"}) {
        EXPECT_EQ(read_file(s / "library/" + name), read_file(s / "program/" + name)) << name;
    }
}

// The first row gives --p-bare before --thickness, both faulty, yet expects the complaint about
// --thickness: the program's order decides, not the caller's. In a period's count, 2147483647 is
// the largest accepted, even with a plus sign, and one more is refused. Blanks may precede a
// number but not follow the last. A count of -5 reads as a number, so it gets its own message
// about length instead of the one about form.
INSTANTIATE_TEST_SUITE_P(
    Table, InitOptionsRead,
    testing::Values(
        given_options{{{"--p-bare", "2"}, {"--thickness", "-1"}},
                      "--thickness must be a whole number of slabs from 0 to 32767, not \"-1\""},
        // The rules of single options come before the size, wind and periods, which are read after them.
        given_options{{{"--size", "0"}, {"--period", "1,0"}, {"--sand", "heap"}},
                      "--sand must be sheet, cone or heaps, not \"heap\"; did you mean heaps?"},
        given_options{{{"--period", "1,0,5"}, {"--wind", "1,1"}}, "give either --wind or --period, not both"},
        given_options{{{"--cone-radius", "2147483648"}}, "--cone-radius must be a whole number of cells from 0, not \"2147483648\""},
        given_options{{{"--seed", "99999999999999999999"}}, "--seed must be a whole number from 0, not \"99999999999999999999\""},
        given_options{{{"--preset", "nebka"}}, "--preset must be transverse, barchan, parabolic or nebkha, not \"nebka\"; "
                                               "did you mean nebkha?"},
        // Accepted: the preset first, every option over it, the periods in the order given.
        given_options{{{"--period", "1,0,5"}, {"--relief", "0"}, {"--period", "0,0,3"}, {"--size", "9x7"},
                       {"--preset", "nebkhas"}, {"--veg-value", "0.75"}},
                      nullptr},
        given_options{{{"--seed", "4"}, {"--sand", "heaps"}, {"--size", "12"}, {"--heaps", "3"}}, nullptr},
        // A period's count: a whole number of iterations, blanks before it as before DX and DY.
        given_options{{{"--period", "1,0,5x"}},
                      "the period \"1,0,5x\" is not DX,DY,ITERATIONS (e.g. 1,0,50; 0,0,10 is a calm)"},
        given_options{{{"--period", "1,0,"}}, "the period \"1,0,\" is not DX,DY,ITERATIONS (e.g. 1,0,50; 0,0,10 is a calm)"},
        given_options{{{"--period", "1,0,2147483648"}},
                      "the period \"1,0,2147483648\" is not DX,DY,ITERATIONS (e.g. 1,0,50; 0,0,10 is a calm)"},
        given_options{{{"--period", "1,0,5 "}},
                      "the period \"1,0,5 \" is not DX,DY,ITERATIONS (e.g. 1,0,50; 0,0,10 is a calm)"},
        given_options{{{"--period", "1,0,-5"}}, "a --period cannot last less than 0 iterations"},
        given_options{{{"--size", "8"}, {"--period", " 1, 0, 6"}, {"--period", "0,1,+2147483647"}, {"--iterations", "9"}},
                      nullptr}));

// Asking for help is no error, so it needs no run folder and its text goes where it can be piped.
TEST(Init, HelpIsOnStandardOutputWithStatus0) {
    const outcome o = init({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("--preset"), std::string::npos);
    EXPECT_NE(o.out.find("nebkha"), std::string::npos);
}

// A value is written to a text file and read again by the model, so the text must give back the
// identical float. 0.33333334f needs all eight digits for that, while 0.4f must not grow into the
// longer decimal of its stored value.
TEST(Init, FloatsAreWrittenSoThatTheyReadBackTheSame) {
    for (float value : {0.4f, 0.1f, 0.6f, 35.0f, 1e-7f, 0.33333334f}) {
        EXPECT_EQ(std::strtof(float_text(value).c_str(), nullptr), value) << float_text(value);
    }
    EXPECT_EQ(float_text(0.4f), "0.4");
    // Whole angles and sizes read as people write them, not in exponent form.
    const std::pair<float, const char*> plain[] = {{30.0f, "30"}, {100.0f, "100"}, {15.0f, "15"}, {32.5f, "32.5"},
                                                   {-45.0f, "-45"}, {123456.0f, "123456"}, {0.0f, "0"}};
    // Picking just the fewest digits that read back would allow "3e+01" for 30, which is the same
    // number but unlike what a user typed.
    for (const auto& [value, text] : plain) EXPECT_EQ(float_text(value), text);
}

// Passes a full path as argv[0], as a shell does for a program started by its path. The recorded
// command must keep the last part only, so that it reads the same on another machine.
TEST(Init, RecordsTheCommandByProgramNameNotBuildPath) {
    scratch s;
    const std::string target = s / "run";
    const outcome o = call(tools::init_main, "/some/build/dir/vegdune-init", {target, "--preset", "barchan"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string made = read_file(target + "/init.txt");
    EXPECT_NE(made.find("vegdune-init "), std::string::npos) << made;
    EXPECT_EQ(made.find("/some/build/dir"), std::string::npos) << made;
}

} // namespace

namespace {

// Neither "experiments" nor "2026" exists in the new scratch folder, so creating only the last
// level would fail. Finding a file inside shows that the run was written there too.
TEST(Init, MakesMissingParentFolders) {
    tool_test::scratch s;
    const std::string dir = s / "experiments/2026/run";
    const tool_test::outcome made = tool_test::init({dir, "--size", "5", "--iterations", "1"});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(tools::is_file(dir + "/scenario_filenames.txt"));
}

} // namespace
