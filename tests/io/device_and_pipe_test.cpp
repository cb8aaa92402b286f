// Results never replace what they do not own, and run files are read only
// from regular files of a size some grid could need: a result name leading to
// a device or pipe, a run file that is a pipe or an endless device, and a list
// that gives two roles one file are each refused with one line, before
// anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "io/run_files.h"
#include "model/model.h"
#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::run_dir;
using test_support::run_files;
using test_support::run_vegdune;
using test_support::write_run;

const std::string LOAD_STAGE = "\n\n\nstart loading  .....  ";

// Makes a special file of the given kind at `path`; false (the test skips)
// when a device node cannot be made, as without root.
bool make_special(const std::string& path, char kind) {
    if (kind == 'p') return ::mkfifo(path.c_str(), 0600) == 0;
    // Our own node of the null (1, 3) or zero (1, 5) character device, in the test's folder.
    return ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, kind == 'z' ? 5 : 3)) == 0;
}

struct special_result_case {
    const char* what;
    char kind;       // 'p' a pipe, 'c' a character device
    bool via_link;   // the result name is a link to the special file elsewhere
    const char* says;
};

TEST(SpecialFiles, AResultNameLeadingToADeviceOrPipeIsRefusedAtLoadingAndTheFileKept) {
    const special_result_case cases[] = {
        {"a pipe at the result name", 'p', false, "is a pipe, not a regular file"},
        {"a link to a pipe", 'p', true, "leads to a pipe "},
        {"a device node at the result name", 'c', false, "is a character device, not a regular file"},
        {"a link to a device node", 'c', true, "leads to a character device "},
    };
    for (const special_result_case& c : cases) {
        run_dir dir;
        write_run(dir, {});
        dir.make_dir("dev");
        const std::string special = c.via_link ? dir.file("dev/node") : dir.file("outputchanges.txt");
        if (!make_special(special, c.kind)) GTEST_SKIP() << "cannot make a device node here (needs root)";
        if (c.via_link) fs::create_symlink(special, dir.file("outputchanges.txt"));
        struct stat before;
        ASSERT_EQ(::stat(special.c_str(), &before), 0);
        const auto result = run_vegdune(dir);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.output.rfind(LOAD_STAGE + "\nBad name in file: scenario_filenames.txt: the net-change "
                                                   "result outputchanges.txt ", 0),
                  0u)
            << c.what << ": " << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << c.what << ": " << result.output;
        EXPECT_NE(result.output.find("; a result never replaces one\n"), std::string::npos) << c.what;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 5) << "one line: " << c.what;
        // The special file is still there, the same node; no result was written.
        struct stat after;
        ASSERT_EQ(::stat(special.c_str(), &after), 0) << c.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.what;
        EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT) << c.what;
        EXPECT_FALSE(dir.exists("outputheights.txt")) << c.what;
    }
}

TEST(SpecialFiles, ASaveRefusesAResultThatBecameAPipeAfterLoading) {
    // The list may be edited during a run: the save checks again.
    run_dir dir;
    write_run(dir, {});
    auto record = std::make_unique<model_record>();
    const run_names names = load_run(*record, dir.path());
    ASSERT_TRUE(make_special(dir.file("pipe"), 'p'));
    fs::create_symlink("pipe", dir.file("outputvegetation.txt"));
    try {
        save_run(*record, names, dir.path());
        ADD_FAILURE() << "a result over a pipe must be refused";
    } catch (const run_refused& refusal) {
        EXPECT_EQ(std::string(refusal.what()), "Can't write file: " + dir.file("outputvegetation.txt") +
                                                   ": it leads to a pipe, not a regular file; no result was changed");
    }
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe")));
    EXPECT_FALSE(dir.exists("outputheights.txt"));
    for (const std::string& name : dir.list()) EXPECT_EQ(name.find(".txt."), std::string::npos) << name;
}

struct special_input_case {
    const char* what;
    const char* grid; // the run file replaced
    char kind;        // 'p' a pipe, 'z' a zero device (endless), 'l' a link to a pipe
    std::string says;
};

TEST(SpecialFiles, ARunFileThatIsNotARegularFileIsRefusedAtOnce) {
    const special_input_case cases[] = {
        {"a pipe as the height grid", "heights.txt", 'p',
         "Not a regular file: heights.txt is a pipe; run files are read only from regular files"},
        {"a link to a pipe as the parameters", "parameters.txt", 'l',
         "Not a regular file: parameters.txt is a pipe; run files are read only from regular files"},
        {"an endless device as the vegetation grid", "vegetation.txt", 'z',
         "Not a regular file: vegetation.txt is a character device; run files are read only from regular files"},
        {"a pipe as the list", "scenario_filenames.txt", 'p',
         "Not a regular file: scenario_filenames.txt is a pipe; run files are read only from regular files"},
    };
    for (const special_input_case& c : cases) {
        run_dir dir;
        write_run(dir, {});
        dir.remove(c.grid);
        bool made;
        if (c.kind == 'l') {
            made = make_special(dir.file("pipe"), 'p');
            fs::create_symlink("pipe", dir.file(c.grid));
        } else {
            made = make_special(dir.file(c.grid), c.kind);
        }
        if (!made) GTEST_SKIP() << "cannot make a device node here (needs root)";
        // A pipe without a writer would keep a blocking open waiting for ever.
        const auto result = run_vegdune(dir);
        EXPECT_EQ(result.output, LOAD_STAGE + "\n" + c.says + "\n") << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_FALSE(dir.exists("outputheights.txt")) << c.what;
    }
}

TEST(SpecialFiles, SmallRunFilesHaveABoundToo) {
    run_dir dir;
    run_files files;
    files.parameters += std::string(2 << 20, ' '); // 2 MiB of blanks after the values
    write_run(dir, files);
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, LOAD_STAGE + "\nFile too large: parameters.txt: more than 1048576 bytes, more than a "
                                          "run file of its kind can need\n");
    EXPECT_EQ(result.status, 1);
}

TEST(SpecialFiles, AGridOfTheLargestSizeWithLongValuesStillLoads) {
    // 701 x 701 values of 20 characters each, far above what the writer gives.
    run_dir dir;
    run_files files;
    files.parameters = "0.4 0.6 1 30 35 15 701 701 0.1";
    std::string heights, vegetation;
    heights.reserve(701 * 701 * 21);
    for (int k = 0; k < 701 * 701; ++k) {
        heights += "+000000000000000001 ";
        vegetation += "0.000000000000000000 ";
    }
    files.heights = heights;
    files.vegetation = vegetation;
    files.changes = heights;
    write_run(dir, files);
    auto record = std::make_unique<model_record>();
    load_run(*record, dir.path());
    EXPECT_EQ(record->land.cells[700][700].height, 1);
}

// ---- Two roles, one file ----

struct clash_case {
    const char* what;
    std::string list;                       // replaces the run-file list
    std::function<void(const run_dir&)> setup; // links or folders to make first
    std::string says;                       // after "Bad name in file: scenario_filenames.txt: "
};

const std::string TAIL = "; each role needs a file of its own\n";

TEST(NameClash, TwoRolesWithOneFileAreRefusedNamingTheListTheNameAndTheRoles) {
    const clash_case cases[] = {
        {"one name for the height and net-change grids",
         "scenario.txt parameters.txt heights.txt vegetation.txt heights.txt", nullptr,
         "heights.txt names both the height grid and the net-change grid" + TAIL},
        {"\"./\" before the second name", "scenario.txt parameters.txt heights.txt vegetation.txt ./heights.txt",
         nullptr, "the height grid heights.txt and the net-change grid ./heights.txt are one file" + TAIL},
        {"a second path", "scenario.txt parameters.txt heights.txt sub/../heights.txt changes.txt",
         [](const run_dir& d) { d.make_dir("sub"); },
         "the height grid heights.txt and the vegetation grid sub/../heights.txt are one file" + TAIL},
        {"a link to the other grid", "scenario.txt parameters.txt heights.txt vegetation.txt same.txt",
         [](const run_dir& d) { fs::create_symlink("heights.txt", d.file("same.txt")); },
         "the height grid heights.txt and the net-change grid same.txt are one file" + TAIL},
        {"results that do not exist yet, by their paths",
         "scenario.txt parameters.txt heights.txt vegetation.txt sub/../vegetation.txt",
         [](const run_dir& d) {
             d.make_dir("sub");
             d.write("outputsub/../vegetation.txt", "");
             d.remove("outputvegetation.txt");
         },
         "the vegetation grid vegetation.txt and the net-change grid sub/../vegetation.txt are one file" + TAIL},
        {"a result over the scenario", "outputheights.txt parameters.txt heights.txt vegetation.txt changes.txt",
         [](const run_dir& d) { d.write("outputheights.txt", d.read("scenario.txt")); },
         "outputheights.txt names both the scenario file and the height result" + TAIL},
        {"a result linked to another role's input",
         "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt",
         [](const run_dir& d) { fs::create_symlink("vegetation.txt", d.file("outputheights.txt")); },
         "the vegetation grid vegetation.txt and the height result outputheights.txt are one file" + TAIL},
        {"two results through links to one missing file",
         "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt",
         [](const run_dir& d) {
             fs::create_symlink("kept.txt", d.file("outputheights.txt"));
             fs::create_symlink("./kept.txt", d.file("outputchanges.txt"));
         },
         "the height result outputheights.txt and the net-change result outputchanges.txt are one file" + TAIL},
        {"scenario and parameters in one file", "scenario.txt scenario.txt heights.txt vegetation.txt changes.txt",
         nullptr, "scenario.txt names both the scenario file and the parameter file" + TAIL},
    };
    for (const clash_case& c : cases) {
        run_dir dir;
        write_run(dir, {});
        dir.write("sub/../vegetation.txt", dir.read("vegetation.txt"));
        if (c.setup) c.setup(dir);
        dir.write("scenario_filenames.txt", c.list);
        const auto before = dir.list();
        const auto result = run_vegdune(dir);
        EXPECT_EQ(result.output, LOAD_STAGE + "\nBad name in file: scenario_filenames.txt: " + c.says) << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(dir.list(), before) << c.what;
    }
}

TEST(NameClash, AResultLinkedToItsOwnInputGridRunsOnFromIt) {
    // The input is read whole at loading and the same grid goes back.
    run_dir dir;
    write_run(dir, {});
    fs::create_symlink("heights.txt", dir.file("outputheights.txt"));
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, test_support::good_transcript());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir.file("outputheights.txt")));
    EXPECT_EQ(dir.read("heights.txt"), "1 2 3 \n4 5 6 \n");
}

} // namespace
