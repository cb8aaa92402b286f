// A save that fails says why, and the temporary files that an interrupted save
// left are removed by the next run of the directory, which says so; nothing
// else is touched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "support/run_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::good_transcript;
using test_support::run_dir;
using test_support::run_files;
using test_support::run_vegdune;
using test_support::write_run;

const std::string SAVE_STAGE = "\n\n\nstart loading  .....  loading complete\n\nstart scenario execution\n\n"
                               "\n\nstart saving  .....  ";

TEST(SaveFaults, ASaveThatCannotCreateItsFileKeepsItsLineAndSaysWhy) {
    const struct {
        const char* what;
        std::function<void(const run_dir&)> setup;
        const char* says;
    } cases[] = {
        {"the result folder is missing", [](const run_dir&) {},
         "Can't find file: outputgrids/changes.txt: No such file or directory"},
        {"the result folder is a file", [](const run_dir& d) { d.write("outputgrids", "a file\n"); },
         "Can't find file: outputgrids/changes.txt: Not a directory"},
    };
    for (const auto& c : cases) {
        run_dir dir;
        run_files files;
        files.change_name = "grids/changes.txt";
        write_run(dir, files);
        c.setup(dir);
        const auto before = dir.list();
        const auto result = run_vegdune(dir);
        EXPECT_EQ(result.output, SAVE_STAGE + "\n" + c.says + "\n") << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(dir.list(), before) << c.what;
    }
}

TEST(StaleTemporaries, TheNextRunRemovesExactlyThoseItsOwnResultsLeftAndSaysSo) {
    run_dir dir;
    write_run(dir, {});
    dir.make_dir("grids");
    run_files files;
    files.change_name = "grids/changes.txt";
    write_run(dir, files);
    // Left by a save killed part-way: the result's name, "." and six letters or digits.
    const char* const stale[] = {"outputheights.txt.Ab3xY9", "outputvegetation.txt.000000",
                                 "outputgrids/changes.txt.zzZZzz"};
    // Not of that form, or not of this run's results, or not a plain file.
    const char* const kept[] = {"outputheights.txt.Ab3xY", "outputheights.txt.Ab3xY9z", "outputheights.txt.Ab-xY9",
                                "outputheights.txtxAb3xY9", "heights.txt.Ab3xY9", "other.txt.Ab3xY9",
                                "grids/outputchanges.txt.Ab3xY9"};
    for (const char* name : stale) dir.write(name, "1 2 \n");
    for (const char* name : kept) dir.write(name, "1 2 \n");
    dir.make_dir("outputchanges.txt.Qq1234");
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.status, 0) << result.output;
    const std::string line = "\n\nRemoved 3 temporary files left by an interrupted save: outputheights.txt.Ab3xY9, "
                             "outputvegetation.txt.000000, outputgrids/changes.txt.zzZZzz";
    EXPECT_EQ(result.output, "\n\n\nstart loading  .....  loading complete" + line +
                                 "\n\nstart scenario execution\n\n\n\nstart saving  .....  saving complete\n\n"
                                 "Executed succesfully!\n\n\n\n");
    for (const char* name : stale) EXPECT_FALSE(dir.exists(name)) << name;
    for (const char* name : kept) EXPECT_TRUE(dir.exists(name)) << name;
    EXPECT_TRUE(dir.exists("outputchanges.txt.Qq1234"));
    // A second run has nothing to clean: the console of a sound run, as ever.
    EXPECT_EQ(run_vegdune(dir).output, good_transcript());
}

TEST(StaleTemporaries, AFileASaveStillHoldsOrAnInputOfThatFormIsNotRemoved) {
    run_dir dir;
    run_files files;
    files.scenario_name = "outputheights.txt.Scen01"; // an input that looks like a temporary file
    write_run(dir, files);
    dir.write("outputheights.txt.Busy01", "");
    // A save in progress holds its temporary file locked.
    const int fd = ::open(dir.file("outputheights.txt.Busy01").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto result = run_vegdune(dir);
    ::close(fd);
    EXPECT_EQ(result.output, good_transcript());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(dir.exists("outputheights.txt.Busy01"));
    EXPECT_TRUE(dir.exists("outputheights.txt.Scen01"));
}

} // namespace
