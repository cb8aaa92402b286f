// Saving never loses or spoils a result: a failed save leaves earlier results
// as they were and no temporary file behind, and a run-file list that is gone
// at saving does not throw the simulation away.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "io/run_files.h"
#include "run/run_flow.h"
#include "support/run_dir.h"

namespace {

using test_support::good_transcript;
using test_support::run_dir;
using test_support::run_files;
using test_support::run_shell;
using test_support::run_vegdune;
using test_support::write_run;

// Puts saving through lost run-file lists, failing writes and unusual result names, and checks the
// console text, the exit status and the files that remain. The first tests call load_run and
// save_run themselves and spoil the list in between; one does it from an observer inside run_flow;
// the others start the vegdune program. Several first make a sound run, so that earlier results
// exist, and then compare those texts and the directory listing before and after the failing one.
// SAVE_STAGE is the console text up to the start of saving, so a match also shows that loading and
// the scenario went through.
const std::string SAVE_STAGE = "\n\n\nstart loading  .....  loading complete\n\nstart scenario execution\n\n"
                               "\n\nstart saving  .....  ";
// The console text of a save whose list is gone, for a run in `dir`.
std::string fallback(const run_dir& dir) {
    // The messages carry the directory because these tests pass dir.path() to the load and the
    // save; runs started with run_vegdune print bare names.
    const std::string at = dir.path() + "/";
    return "\nCan't find file: " + at + "scenario_filenames.txt\n"
           "\nThe results were saved under the names read at loading: " + at + "outputheights.txt, " + at +
           "outputvegetation.txt and " + at + "outputchanges.txt\n";
}

// Loading and saving are called separately so that the list can vanish between them. The save then
// does both: it writes the three results under the names kept in `loaded`, and throws, so that the
// run still ends as failed.
TEST(SaveRun, ListGoneAtSavingSavesUnderTheLoadedNames) {
    run_dir dir;
    write_run(dir, {});
    auto record = std::make_unique<model_record>();
    const run_names loaded = load_run(*record, dir.path());
    dir.remove("scenario_filenames.txt");
    try {
        save_run(*record, loaded, dir.path());
        ADD_FAILURE() << "a save without the list must end the run with status 1";
    } catch (const run_refused& failure) {
        // batch_failure_text gives the exception's message the form seen on the console, so the
        // same expected text serves here and in the run_flow test.
        EXPECT_EQ(batch_failure_text(failure.what()), fallback(dir));
    }
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
    // Vegetation is written with three decimals, heights and changes as whole numbers, with a
    // blank after each value, the last of a row included.
    EXPECT_EQ(dir.read("outputvegetation.txt"), "0.250 0.500 0.125 \n0.000 1.000 0.750 \n");
    EXPECT_EQ(dir.read("outputchanges.txt"), "0 -1 2 \n3 0 -4 \n");
}

TEST(SaveRun, ListCutShortAtSavingAlsoFallsBack) {
    run_dir dir;
    write_run(dir, {});
    auto record = std::make_unique<model_record>();
    const run_names loaded = load_run(*record, dir.path());
    // Three names where five are needed, the third differing from the loaded one. If the save used
    // the part of the list it can read, outputnew_heights.txt would appear; the last check rules
    // that out.
    dir.write("scenario_filenames.txt", "scenario.txt parameters.txt new_heights.txt\n");
    const std::string at = dir.path() + "/";
    try {
        save_run(*record, loaded, dir.path());
        ADD_FAILURE() << "a short list at saving must end the run with status 1";
    } catch (const run_refused& failure) {
        EXPECT_EQ(batch_failure_text(failure.what()),
                  "\nFile ends too early: " + at + "scenario_filenames.txt: it names 3 of the 5 run files; the "
                  "vegetation grid is missing\n"
                  "\nThe results were saved under the names read at loading: " + at + "outputheights.txt, " + at +
                  "outputvegetation.txt and " + at + "outputchanges.txt\n");
    }
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
    EXPECT_FALSE(dir.exists("outputnew_heights.txt"));
}

// Removes the run-file list while the scenario runs.
struct list_remover : run_observer {
    // Borrowed, not owned: it must be set before the run and the directory must outlive it, since
    // iteration_done goes through it.
    const run_dir* dir;
    // Called only once an iteration is done, when loading has already read the list, so the save
    // is what finds it missing.
    void iteration_done(int, const simulation&) override { dir->remove("scenario_filenames.txt"); }
};

TEST(Program, ListRemovedDuringTheRunStillSavesAndEndsWithStatusOne) {
    run_dir dir;
    run_files files;
    // Twelve calm entries, then one iteration in all and a season length of 100. The single
    // iteration is what triggers the observer, and the calm leaves the heights as loaded.
    files.scenario = "0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 1 100";
    write_run(dir, files);
    list_remover remover;
    remover.dir = &dir;
    run_request request;
    request.dir = dir.path();
    request.observer = &remover;
    // The run takes place in this process, because an observer cannot be handed to a separate
    // program; its console text therefore has to be captured.
    testing::internal::CaptureStdout();
    const int status = run_flow(request).status;
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    // No "saving complete": the save did not do what was asked of it.
    EXPECT_EQ(output, "\n\n\nstart loading  .....  loading complete\n\nstart scenario execution\n\n"
                      "\niteration number: 1\n\nstart saving  .....  " +
                          fallback(dir));
    EXPECT_FALSE(dir.exists("scenario_filenames.txt"));
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
    EXPECT_EQ(dir.read("outputchanges.txt"), "0 -1 2 \n3 0 -4 \n");
}

// A grid too large to be written under a file-size limit of a few blocks.
run_files large_run() {
    run_files files;
    // The grid is 60 by 60, which makes the 3600 values appended to each text below.
    files.parameters = "0.4 0.6 1 30 35 15 60 60 0.1";
    files.heights.clear();
    files.vegetation.clear();
    files.changes.clear();
    // The heights alone take 3600 x 3 = 10800 characters, while four blocks hold 4096 bytes even
    // at 1024 bytes a block, so the write is sure to pass the limit.
    for (int i = 0; i < 3600; ++i) {
        files.heights += "12 ";
        files.vegetation += "0.5 ";
        files.changes += "-3 ";
    }
    return files;
}

TEST(AtomicSave, AWriteThatFailsLeavesTheEarlierResultsIntactAndNoTemporaryFiles) {
    run_dir dir;
    write_run(dir, {});
    ASSERT_EQ(run_vegdune(dir).status, 0);
    const std::string heights = dir.read("outputheights.txt");
    const std::string vegetation = dir.read("outputvegetation.txt");
    const std::string changes = dir.read("outputchanges.txt");
    // Written only after the first run, so that the results of the small grid are there to be
    // lost.
    write_run(dir, large_run());
    const auto before = dir.list();
    // Even as root a write fails past the file-size limit (with the signal ignored).
    const auto result = run_shell(dir, "trap '' XFSZ; ulimit -f 4 && exec \"$VEGDUNE\"");
    // The default action of the signal would end the program at once. Ignored, and it stays
    // ignored across exec, it lets the write return an error that the program can report.
    EXPECT_EQ(result.output, SAVE_STAGE + "\nCan't write file: outputheights.txt: File too large; no result was "
                                          "changed\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.read("outputheights.txt"), heights);
    EXPECT_EQ(dir.read("outputvegetation.txt"), vegetation);
    EXPECT_EQ(dir.read("outputchanges.txt"), changes);
    // The listing taken before the run already held the earlier results, so equality means that no
    // temporary file was left.
    EXPECT_EQ(dir.list(), before);
}

TEST(AtomicSave, AResultDirectoryThatIsMissingChangesNoResult) {
    run_dir dir;
    write_run(dir, {});
    ASSERT_EQ(run_vegdune(dir).status, 0);
    const std::string heights = dir.read("outputheights.txt");
    // The heights and vegetation could be written, the net change cannot.
    run_files files;
    // Unlike the first run's heights, so a result replaced before the net change failed would
    // show.
    files.heights = "9 9 9\n9 9 9\n";
    // "output" goes in front of the whole name, giving outputgrids/changes.txt, in a folder that
    // does not exist.
    files.change_name = "grids/changes.txt";
    write_run(dir, files);
    // Taken after write_run, which adds files of its own.
    const auto before = dir.list();
    const auto result = run_vegdune(dir);
    // The line of old, with the reason the system gives.
    EXPECT_EQ(result.output, SAVE_STAGE + "\nCan't find file: outputgrids/changes.txt: No such file or directory\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.read("outputheights.txt"), heights);
    EXPECT_EQ(dir.list(), before);
}

TEST(AtomicSave, AResultNameHeldByADirectoryChangesNoResult) {
    run_dir dir;
    write_run(dir, {});
    ASSERT_EQ(run_vegdune(dir).status, 0);
    const std::string heights = dir.read("outputheights.txt");
    dir.write("heights.txt", "9 9 9\n9 9 9\n");
    dir.remove("outputchanges.txt");
    // A file cannot be renamed onto a directory. The save has to notice this before it replaces
    // the heights, which differ from the earlier ones here.
    dir.make_dir("outputchanges.txt");
    const auto before = dir.list();
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, SAVE_STAGE + "\nCan't write file: outputchanges.txt: Is a directory; no result was "
                                          "changed\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.read("outputheights.txt"), heights);
    EXPECT_EQ(dir.list(), before);
    // Nothing may have been put inside the directory that holds the name either.
    EXPECT_TRUE(dir.list("outputchanges.txt").empty());
}

TEST(AtomicSave, AReplacedResultKeepsItsPermissions) {
    run_dir dir;
    write_run(dir, {});
    ASSERT_EQ(run_vegdune(dir).status, 0);
    namespace fs = std::filesystem;
    // Owner read and write, group read: mode 0640. A new file put in the place of the old one has
    // a mode of its own unless the old one is carried over.
    fs::permissions(dir.file("outputheights.txt"), fs::perms::owner_read | fs::perms::owner_write |
                                                         fs::perms::group_read);
    ASSERT_EQ(run_vegdune(dir).status, 0);
    EXPECT_EQ(fs::status(dir.file("outputheights.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(AtomicSave, AResultNameThatIsALinkIsWrittenThroughIt) {
    run_dir dir;
    write_run(dir, {});
    dir.make_dir("kept");
    namespace fs = std::filesystem;
    // The target does not exist yet, and the link's relative path counts from the run directory,
    // so the save has to create kept/heights_result.txt.
    fs::create_symlink("kept/heights_result.txt", dir.file("outputheights.txt"));
    ASSERT_EQ(run_vegdune(dir).status, 0);
    // Renaming a new file onto the link's own name would have replaced the link.
    EXPECT_TRUE(fs::is_symlink(dir.file("outputheights.txt")));
    EXPECT_EQ(dir.read("kept/heights_result.txt"), "1 2 3 \n4 5 6 \n");
    EXPECT_EQ(dir.list("kept"), std::vector<std::string>{"heights_result.txt"});
}

// Names well past any fixed buffer of a few hundred characters.
TEST(LongNames, RunFilesOfThreeHundredCharactersLoadAndSave) {
    run_dir dir;
    const std::string folder(150, 'd');
    const auto long_name = [&](const std::string& file) {
        // Pads the name to 300 characters in all: for heights.txt, 150 + 1 + 138 + 11. The part
        // after the slash has 149, so both parts stay below 255 and only the path is long.
        return folder + "/" + std::string(300 - folder.size() - 1 - file.size(), 'n') + file;
    };
    run_files files;
    files.scenario_name = long_name("scenario.txt");
    files.parameter_name = long_name("parameters.txt");
    files.height_name = long_name("heights.txt");
    files.vegetation_name = long_name("vegetation.txt");
    files.change_name = long_name("changes.txt");
    ASSERT_EQ(files.height_name.size(), 300u);
    write_run(dir, files);
    // The result folder must be there beforehand; a save into a missing one fails.
    dir.make_dir("output" + folder);
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, good_transcript());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.read("output" + files.height_name), "1 2 3 \n4 5 6 \n");
    EXPECT_EQ(dir.read("output" + files.change_name), "0 -1 2 \n3 0 -4 \n");
    EXPECT_EQ(dir.list("output" + folder).size(), 3u);
}

TEST(LongNames, AResultNameAtTheLongestAFileNameMayBeIsSaved) {
    // "output" + 249 characters: 255, the most a single file name may hold.
    run_dir dir;
    run_files files;
    // With 245 + 4 characters and "output" in front the limit is met exactly, so a temporary name
    // made by adding to the result's name would not fit.
    files.height_name = std::string(245, 'h') + ".txt";
    write_run(dir, files);
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, good_transcript());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.read("output" + files.height_name), "1 2 3 \n4 5 6 \n");
}

TEST(LongNames, ResultNamesTooLongForTheFileSystemAreRefusedBeforeAnythingIsWritten) {
    run_dir dir;
    run_files files;
    files.vegetation_name = std::string(246, 'v') + ".txt"; // loads; its result would be 256 characters
    write_run(dir, files);
    const auto before = dir.list();
    const auto result = run_vegdune(dir);
    // The length shows only at saving, after the scenario has run. Vegetation is not the first
    // result, yet the unchanged listing shows that no heights file was left.
    EXPECT_EQ(result.output, SAVE_STAGE + "\nCan't write file: output" + files.vegetation_name +
                                 ": File name too long; no result was changed\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(dir.list(), before);
}

TEST(LongNames, InputNamesTooLongForTheFileSystemAreNamedAsMissing) {
    run_dir dir;
    write_run(dir, {});
    const std::string name(400, 's');
    // The list is overwritten by hand, since no file could be created under a name of 400
    // characters. Opening it fails for its length, but the message is the one for a missing file.
    dir.write("scenario_filenames.txt", name + " parameters.txt heights.txt vegetation.txt changes.txt\n");
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, "\n\n\nstart loading  .....  \nCan't find file: " + name + "\n");
    EXPECT_EQ(result.status, 1);
}

} // namespace
