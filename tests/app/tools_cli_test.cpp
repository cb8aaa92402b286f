// The command lines' refusals: one line "PROGRAM: message", status 1.
#include "generate/landscape.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

// One row of the refusal table: a command line and the exact complaint it must draw. The tool is a
// plain function pointer, so rows for different programs share one test body.
struct option_case {
    int (*tool)(int, const char* const*);
    const char* program;
    std::vector<std::string> args; // "@" stands for a scratch folder holding a run "run"
    std::string says;              // the whole line after "PROGRAM: "
};

// Adds nothing to the fixture; it only carries the row that GetParam returns.
class OptionErrors : public testing::TestWithParam<option_case> {};

// Runs one row against the real entry point and compares status, standard error and standard
// output in full, so an extra usage text or a second line fails the row.
TEST_P(OptionErrors, AreOnePlainLineAndStatus1) {
    // Static, so the folder is made once by the first row that runs and shared by the later ones
    // in the same process; it is removed when the process ends. A row must therefore leave "run"
    // as it found it.
    static scratch s;
    // Also initialised once, since making a run for every row would be wasted work. The result is
    // kept so that each row can stop at the assertion below if the shared run could not be made.
    static const bool made = init({s / "run", "--size", "6", "--iterations", "2"}).status == 0;
    ASSERT_TRUE(made);
    std::vector<std::string> args;
    // Taken by value because the row itself is const and the placeholder has to be rewritten.
    for (std::string a : GetParam().args) {
        // Only a leading "@" is a placeholder. "@run" becomes the scratch folder plus "/run", and
        // "@x.png" the folder plus "/x.png".
        if (a.rfind("@", 0) == 0) a = s / a.substr(1);
        args.push_back(a);
    }
    const outcome o = call(GetParam().tool, GetParam().program, args);
    EXPECT_EQ(o.status, 1);
    // "@" in the message stands for the scratch folder, as in the arguments.
    std::string says = GetParam().says;
    // Dividing by an empty name gives the folder with its closing slash, so "@run" in a message
    // expands to the same path as "@run" in the arguments. Only the first "@" is replaced, so a
    // row's message can name one such path.
    if (const auto at = says.find('@'); at != std::string::npos) says.replace(at, 1, s / "");
    EXPECT_EQ(o.err, std::string(GetParam().program) + ": " + says + "\n");
    EXPECT_EQ(o.out, "");
}

// Number rows sit on or just past a limit where they can: seed 30082 is one above the range, and
// 90 degrees is the excluded end. The pile rows check the suggested maximum too: 30000 of
// thickness plus a cone of 5000 makes 35000, and 32767 - 30000 leaves 2767 for the cone. For
// heaps, radius 5 covers 11 x 11 = 121 cells, and 1652892 x 121 = 199999932. If a limit or an
// option's wording changes, the matching row must change with it.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionErrors,
    testing::Values(
        // A mistyped option is named before any other complaint, with the nearest valid one.
        option_case{tools::run_main, "vegdune-run", {"@run", "--sed", "4"}, "unknown option --sed; did you mean --seed?"},
        option_case{tools::init_main, "vegdune-init", {"@new", "--itertions", "10"},
                    "unknown option --itertions; did you mean --iterations?"},
        option_case{tools::init_main, "vegdune-init", {"@new", "--heap-hieght=3"},
                    "unknown option --heap-hieght; did you mean --heap-height?"},
        option_case{tools::stats_main, "vegdune-stats", {"@run", "--colour"}, "unknown option --colour; --help lists the options"},
        option_case{tools::stats_main, "vegdune-stats", {"@run", "-x"}, "unknown option -x; --help lists the options"},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed"}, "--seed needs a value"},
        option_case{tools::run_main, "vegdune-run", {"@run"}, "--seed is required (or --resume to go on with the run in @run)"},
        option_case{tools::run_main, "vegdune-run", {"@run", "extra", "--seed", "1"}, "unexpected argument \"extra\""},
        // Ranges in plain words.
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", "1", "--every", "0"},
                    "--every must be a whole number of iterations from 1, not \"0\""},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", "30082"},
                    "--seed must be a whole number from 0 to 30081, not \"30082\""},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", ""}, "--seed must be a whole number from 0 to 30081, not \"\""},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", "1.5"},
                    "--seed must be a whole number from 0 to 30081, not \"1.5\""},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", "1", "--progress", "loud"},
                    "--progress must be auto, bar, lines or none, not \"loud\""},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", "1", "--progress", "lnes"},
                    "--progress must be auto, bar, lines or none, not \"lnes\"; did you mean lines?"},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", "1", "--netcdf", "--cell-size", "0"},
                    "--cell-size must be a number of metres above 0, not \"0\""},
        option_case{tools::run_main, "vegdune-run", {"@run", "--seed", "1", "--netcdf", "--cell-size", "nan"},
                    "--cell-size must be a number of metres above 0, not \"nan\""},
        option_case{tools::init_main, "vegdune-init", {"@new", "--p-sand", "inf"},
                    "--p-sand must be a probability from 0 to 1, not \"inf\""},
        option_case{tools::init_main, "vegdune-init", {"@new", "--shadow-angle", "90"},
                    "--shadow-angle must be a number of degrees between 0 and 90 (not either end), not \"90\""},
        option_case{tools::init_main, "vegdune-init", {"@new", "--slab-height", "nan"},
                    "--slab-height must be a number above 0, not \"nan\""},
        option_case{tools::init_main, "vegdune-init", {"@new", "--thickness", "40000"},
                    "--thickness must be a whole number of slabs from 0 to 32767, not \"40000\""},
        option_case{tools::init_main, "vegdune-init", {"@new", "--heaps", "-1"},
                    "--heaps must be a whole number of heaps from 0, not \"-1\""},
        option_case{tools::init_main, "vegdune-init", {"@new", "--preset", "barchen"},
                    "--preset must be transverse, barchan, parabolic or nebkha, not \"barchen\"; did you mean barchan?"},
        option_case{tools::render_main, "vegdune-render", {"@run", "-o", "@x.png", "--exaggeration", "0"},
                    "--exaggeration must be a number above 0 and up to 1000, not \"0\""},
        // Settings that would take long, or heights that do not fit a cell, before any work.
        option_case{tools::init_main, "vegdune-init", {"@new", "--size", "701", "--sand", "heaps", "--heaps", "2000000000"},
                    "--heaps 2000000000 of radius 5 (121 cells each) would take long to pile; at most 1652892 heaps of "
                    "that radius are made, or give smaller heaps"},
        option_case{tools::init_main, "vegdune-init",
                    {"@new", "--size", "30", "--sand", "heaps", "--heaps", "40", "--heap-height", "30000"},
                    "the sand would pile up to 107977 slabs in a cell, more than the 32767 a cell holds; the largest "
                    "--heap-height that fits is 9104"},
        option_case{tools::init_main, "vegdune-init", {"@new", "--thickness", "32767", "--relief", "3"},
                    "the sand would pile up to 32770 slabs in a cell, more than the 32767 a cell holds; the largest "
                    "--thickness that fits is 32764"},
        option_case{tools::init_main, "vegdune-init", {"@new", "--sand", "cone", "--thickness", "30000", "--cone-height", "5000"},
                    "the sand would pile up to 35000 slabs in a cell, more than the 32767 a cell holds; the largest "
                    "--cone-height that fits is 2767"}));

// Asks all four programs, because each has its own main and could answer differently.
TEST(CommandLine, VersionIsOneLineOfProgramAndVersion) {
    // Pairs each entry point with the name passed as argv[0], which must come back as the first
    // word of the output.
    const std::pair<int (*)(int, const char* const*), const char*> programs[] = {
        {tools::init_main, "vegdune-init"}, {tools::run_main, "vegdune-run"}, {tools::render_main, "vegdune-render"},
        {tools::stats_main, "vegdune-stats"}};
    for (const auto& [tool, name] : programs) {
        // Also before options that would be refused, and without the required ones.
        const outcome o = call(tool, name, {"--bad-option", "--version"});
        // The loop shares one test, so the name is streamed to tell which program failed.
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_EQ(o.out, std::string(name) + " " + tools::program_version() + "\n");
        EXPECT_EQ(o.err, "");
    }
    // The comparison in the loop would still hold if the version were empty, as both sides would
    // then end in a bare space. This rules that out.
    EXPECT_NE(std::string(tools::program_version()), "");
}

// The pattern wants three dotted numbers, then optionally a blank and a bracketed commit of at
// least seven lower-case hex digits, which may end in "-dirty". It must match the whole text, so
// stray characters on either side fail.
TEST(CommandLine, VersionIsTheProjectsWithTheCommitItWasBuiltFrom) {
    // "0.3.0 (709c795)" from a git checkout, "0.3.0" from a source archive.
    EXPECT_TRUE(matches_whole(tools::program_version(), R"([0-9]+\.[0-9]+\.[0-9]+( \([0-9a-f]{7,}(-dirty)?\))?)"))
        << tools::program_version();
}

// Looks for what help must offer and for what it must not leak: an internal name, and the largest
// int, which would appear if a limit of the type were printed as if it were a meaningful range.
TEST(CommandLine, HelpSpeaksTheUsersWords) {
    // The braced list deduces to function pointers of one common type, so every entry point must
    // keep the same signature.
    for (auto tool : {tools::init_main, tools::run_main, tools::render_main, tools::stats_main}) {
        const outcome o = call(tool, "p", {"--help"});
        EXPECT_EQ(o.status, 0);
        EXPECT_NE(o.out.find("--version"), std::string::npos);
        // The full help text is streamed on failure, since a search that should find nothing gives
        // no hint of where the word stood.
        EXPECT_EQ(o.out.find("ranmar"), std::string::npos) << o.out;
        EXPECT_EQ(o.out.find("2147483647"), std::string::npos) << o.out;
    }
}

// The plain digits of files and fields: a number only for 1 to `most` digits.
TEST(OptionRules, ReadDigitsTakesPlainDigitsAlone) {
    // The limit counts characters, not size: "1234567890" would fit a long long but has ten digits
    // where nine are allowed. Signs, blanks on either side and exponents are refused rather than
    // skipped, and leading zeros are accepted, so "000012" reads as 12.
    const struct {
        const char* text;
        std::size_t most;
        std::optional<long long> value;
    } cases[] = {
        {"0", 9, 0},          {"000012", 9, 12},  {"123456789", 9, 123456789}, {"1234567890", 9, std::nullopt},
        {"", 9, std::nullopt}, {"-1", 9, std::nullopt}, {"+1", 9, std::nullopt}, {" 1", 9, std::nullopt},
        {"1 ", 9, std::nullopt}, {"1e3", 9, std::nullopt}, {"999999", 6, 999999}, {"1000000", 6, std::nullopt},
    };
    // Compares optionals, so a refused text must give no value at all; a 0 in its place would
    // fail. The quotes in the message make blanks and the empty text visible.
    for (const auto& c : cases) EXPECT_EQ(tools::read_digits(c.text, c.most), c.value) << '"' << c.text << '"';
}

// Into a narrower type: the rule's range holds, and so does the type's, on both sides of zero.
TEST(OptionRules, ReadWholeAsKeepsNegativeValuesOfSignedTypes) {
    // Wider than int at both ends on purpose: a refusal of 2147483648 below can then come only
    // from the limits of the target type, not from the rule.
    const tools::whole_rule rule{-3000000000LL, 3000000000LL, "cells"};
    EXPECT_EQ(tools::read_whole_as<int>("--shift", "-5", rule), -5);
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(tools::read_whole_as<int>("--shift", "-2147483648", rule), -2147483647 - 1);
    EXPECT_EQ(tools::read_whole_as<int>("--shift", "2147483647", rule), 2147483647);
    // The first values beyond each end of int, both still inside the rule.
    for (const char* text : {"-2147483649", "2147483648"}) {
        EXPECT_THROW(tools::read_whole_as<int>("--shift", text, rule), tools::option_error) << text;
    }
    // Inside the rule but not in the type: a plain conversion would turn -1 into the largest
    // unsigned value without complaint.
    EXPECT_THROW(tools::read_whole_as<unsigned>("--shift", "-1", rule), tools::option_error);
    // The same for a type narrower than int: 255 is the last value that fits, and 256 would wrap
    // to 0.
    EXPECT_EQ(tools::read_whole_as<unsigned char>("--shift", "255", rule), 255);
    EXPECT_THROW(tools::read_whole_as<unsigned char>("--shift", "256", rule), tools::option_error);
}

TEST(CommandLine, NearestNames) {
    // Holds long and short names together, so the search has to pick the closest one and not just
    // the first that is similar.
    const std::vector<std::string> names{"--seed", "--every", "--progress", "--no-pictures", "--help", "-s"};
    EXPECT_EQ(tools::nearest_name("--sed", names), "--seed");
    EXPECT_EQ(tools::nearest_name("--evry", names), "--every");
    EXPECT_EQ(tools::nearest_name("--progess", names), "--progress");
    EXPECT_EQ(tools::nearest_name("--no-pic", names), "--no-pictures"); // a prefix
    // Nothing is near enough, and the empty result says so. The table above shows the message then
    // pointing to --help instead of making a guess.
    EXPECT_EQ(tools::nearest_name("--colour", names), "");
    // Counting only insertions, deletions and replacements would give 2 here.
    EXPECT_EQ(tools::edit_distance("seed", "sede"), 1); // a swap is one slip
    // The empty word is a valid input: its distance is the length of the other, one insertion per
    // letter.
    EXPECT_EQ(tools::edit_distance("", "abc"), 3);
}

// A warning is not a refusal: the run is still made with status 0, and the text goes to standard
// error. Silence is checked as closely as the warning.
TEST(Init, WarnsOfAWindThatNeverCastsAShadowUnderTheLegacyGeometry) {
    scratch s;
    outcome o = init({s / "west", "--size", "8", "--wind", "-1,0", "--lee-geometry", "legacy"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "vegdune-init: warning: the wind -1,0 has no positive component, so it never casts a wind shadow: "
                     "the model's shadow test scans upwind only along a positive component, and no slab lands in a lee "
                     "(the mirrored wind 1,0 does cast one; --lee-geometry mirrored scans every wind)\n");
    // The sound geometry, the default, gives every wind a lee.
    o = init({s / "west_mirrored", "--size", "8", "--wind", "-1,0"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // Four periods, one warning. 1,0 has a positive component, 0,-2 has none and is given twice,
    // and -1,1 has one in y.
    o = init({s / "mixed", "--size", "8", "--lee-geometry", "legacy", "--period", "1,0,5", "--period", "0,-2,5",
              "--period", "0,-2,5", "--period", "-1,1,5"});
    EXPECT_EQ(o.status, 0) << o.err;
    // Counting line ends counts warnings, as each is a single line. Two would mean that the
    // repeated wind was reported again or that -1,1 was wrongly included.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err; // 0,-2 once; -1,1 has a positive component
    // The blank after the wind keeps the search from matching a longer number such as 0,-20.
    EXPECT_NE(o.err.find("the wind 0,-2 "), std::string::npos) << o.err;
    o = init({s / "east", "--size", "8", "--wind", "1,-1"});
    EXPECT_EQ(o.err, "");
}

// Dropping the last letter turns "barchans" into "barchan" and "nebkhas" into "nebkha", so a name
// added to this list must be the preset's name plus one letter. Each spelling fills its own fresh
// settings, so neither can inherit values from the other.
TEST(Init, ExampleFolderNamesArePresetsToo) {
    for (const char* name : {"barchans", "nebkhas"}) {
        tools::init_settings by_folder, by_preset;
        ASSERT_TRUE(tools::apply_preset(name, by_folder));
        ASSERT_TRUE(tools::apply_preset(std::string(name).substr(0, std::string(name).size() - 1), by_preset));
        EXPECT_EQ(by_folder.thickness, by_preset.thickness);
        EXPECT_EQ(by_folder.veg_type, by_preset.veg_type);
    }
}

} // namespace

namespace {

// A command line with subcommands, as the ensemble's: a mistyped command is named with the nearest one.
int with_commands(int argc, const char* const* argv) {
    // Stands in for a program's main, with the signature that call expects. It goes through the
    // same parse_and_run as a real tool but does no work of its own.
    CLI::App app{"test", "vegdune-test"};
    int jobs = 1;
    // Two commands are the least that can show both a nearest match and a list joined by "and" or
    // "or". Only create has an option, which lets the table check that options of a subcommand are
    // searched too.
    CLI::App* create = app.add_subcommand("create", "make");
    CLI::App* submit = app.add_subcommand("submit", "send");
    tools::add_whole(*create, "--jobs", jobs, tools::whole_rule{1, 64, "jobs"}, "jobs");
    (void)submit;
    // Exactly one command must be given; otherwise an empty command line would count as complete.
    app.require_subcommand(1);
    return tools::parse_and_run(app, argc, argv, [] { return 0; });
}

// An empty argument list is a valid row and means that the program was called with its name alone.
struct command_case {
    std::vector<std::string> args;
    std::string says;
};

class SubcommandErrors : public testing::TestWithParam<command_case> {};

// Compares the whole of standard error, so the prefix, the message and the single line end are all
// fixed.
TEST_P(SubcommandErrors, NameTheNearestCommandOrOption) {
    const tool_test::outcome o = tool_test::call(with_commands, "vegdune-test", GetParam().args);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "vegdune-test: " + GetParam().says + "\n");
}

// "crate" lacks one letter of create and gets a suggestion; "frobnicate" is close to neither, so
// both commands are listed. The last two rows reach past the command to its option: a swapped pair
// of letters, and 0, the first value below the range of 1 to 64.
INSTANTIATE_TEST_SUITE_P(
    Table, SubcommandErrors,
    testing::Values(command_case{{"crate"}, "unknown command crate; did you mean create?"},
                    command_case{{"frobnicate"}, "unknown command frobnicate; the commands are create and submit"},
                    command_case{{}, "give a command: create or submit"},
                    command_case{{"create", "--jbos", "3"}, "unknown option --jbos; did you mean --jobs?"},
                    command_case{{"create", "--jobs", "0"}, "--jobs must be a whole number of jobs from 1 to 64, not \"0\""}));

} // namespace
