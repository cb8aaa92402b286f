// The program as a user meets it: started in a run directory, its console
// byte for byte, its exit status and the result files it leaves.
#include <gtest/gtest.h>

#include <memory>

#include "run/run_flow.h"
#include "support/run_dir.h"

namespace {

using test_support::good_transcript;
using test_support::run_dir;
using test_support::run_files;
using test_support::run_vegdune;
using test_support::write_run;

// Two routes lead into the program: run_vegdune runs it on a directory and returns its output and
// status, while the last two tests call run_flow inside this process, because they pass in an
// observer or a null record. Those two capture stdout around the call and end the capture before
// checking. Transcripts are compared whole, so one changed space or newline fails. LOAD_STAGE ends
// without a newline, and the messages expected after it begin with their own.
const char* const LOAD_STAGE = "\n\n\nstart loading  .....  ";

TEST(Program, GoodRunPrintsTheStagesExactlyAndEndsWithZero) {
    run_dir dir;
    write_run(dir, {});
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, good_transcript());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
}

TEST(Program, ScenarioMessagesStandBetweenTheStageMessages) {
    run_dir dir;
    run_files files;
    // Calm periods of one iteration: the clocks advance without a slab moving.
    files.scenario = "0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 2 100";
    write_run(dir, files);
    const auto result = run_vegdune(dir);
    // After its twelve periods the scenario ends in 2 100: a total of 2 iterations, hence two
    // messages.
    EXPECT_EQ(result.output, good_transcript("\niteration number: 1\niteration number: 2"));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
}

TEST(Program, WithoutTheListItNamesTheListAndWritesNothing) {
    run_dir dir;
    const auto result = run_vegdune(dir);
    EXPECT_EQ(result.output, std::string(LOAD_STAGE) + "\nCan't find file: scenario_filenames.txt\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(dir.list().empty());
}

TEST(Program, CommandLineArgumentsChangeNothing) {
    run_dir plain;
    write_run(plain, {});
    const auto expected = run_vegdune(plain);
    const std::vector<std::string> many(1000, "scenario_filenames.txt");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h", "x", "y", "z"}, {"other_list.txt"}, {""}, many}) {
        // A fresh directory for each argument list, so that the listing compared below holds the
        // files of one run alone.
        run_dir dir;
        write_run(dir, {});
        const auto result = run_vegdune(dir, args);
        EXPECT_EQ(result.output, expected.output) << args[0];
        EXPECT_EQ(result.status, expected.status) << args[0];
        EXPECT_EQ(dir.list(), plain.list()) << args[0];
        EXPECT_EQ(dir.read("outputvegetation.txt"), plain.read("outputvegetation.txt")) << args[0];
    }
    // One argument names the list file itself, yet an empty directory still gives the message and
    // status of a start without arguments.
    run_dir empty;
    const auto missing = run_vegdune(empty, {"-v", "scenario_filenames.txt"});
    EXPECT_EQ(missing.output, std::string(LOAD_STAGE) + "\nCan't find file: scenario_filenames.txt\n");
    EXPECT_EQ(missing.status, 1);
}

// Stops the run as the dynamics do when a state cannot go on.
struct stopper : run_observer {
    void iteration_done(int iteration, const simulation&) override {
        // The message for iteration 2 is already out when this throws. The scenario of the test
        // below asks for 5 iterations, so a run that went on would add lines to its transcript.
        if (iteration == 2) throw run_stopped("a test stop at iteration 2");
    }
};

TEST(Program, AnInterruptedRunIsSavedAsItStoodAndEndsWithStatusTwo) {
    run_dir dir;
    run_files files;
    files.scenario = "0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 0 0 1 5 100";
    write_run(dir, files);
    stopper stop;
    run_request request;
    request.dir = dir.path();
    request.observer = &stop;
    testing::internal::CaptureStdout();
    // The status is only stored here: a check that failed before GetCapturedStdout would print its
    // message into the capture.
    const int status = run_flow(request).status;
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(output,
              "\n\n\nstart loading  .....  loading complete\n\nstart scenario execution\n\n"
              "\niteration number: 1\niteration number: 2\nRun stopped: a test stop at iteration 2\n"
              "\n\nstart saving  .....  saving complete"
              "\n\nThe run did not complete: the landscape was saved as it stood when it stopped.\n\n\n\n");
    // No slab moves under these calm winds, so the saved heights equal those of the good run.
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
}

TEST(Program, RecordNotObtainableIsReportedWithStatusOne) {
    testing::internal::CaptureStdout();
    // The null record takes the place of a failed allocation. The expected output has no loading
    // line, so the refusal must come before that stage starts.
    const int status = run_flow(nullptr, run_request{}).status;
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "\nNot enough memory for the model record\n");
}

} // namespace
