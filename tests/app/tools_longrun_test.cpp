// Long runs: the record of a run, clean run directories, a real vegdune-run
// stopped by real signals (and killed outright) at random moments and resumed
// ending byte for byte as the run left alone, and every refusal of a resume
// leaving the directory as it was.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "rundir/run_directory.h"
#include "run/checkpoint.h"
#include "run/sha256.h"
#include "support/run_dir.h"
#include "support/test_names.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;
namespace fs = std::filesystem;

// Small runs that cross windy periods, a calm and seasons of a vegetation response.
const std::vector<std::vector<std::string>> SCENARIOS = {
    {"--size", "60x40", "--thickness", "4", "--relief", "2", "--vegetation", "patches", "--cover", "0.2",
     "--veg-type", "1", "--season", "4", "--iterations", "60", "--period", "1,0,5", "--period", "0,0,3", "--period",
     "0,1,4", "--period", "-1,1,3"},
    {"--size", "47x53", "--preset", "parabolic", "--season", "3", "--iterations", "30", "--period", "2,1,2",
     "--period", "0,0,1", "--period", "1,0,3"},
};

// Puts the directory in front of the settings, in the order init takes them. The ASSERT leaves
// this helper alone, not the test that called it, so after a failed init the test goes on with the
// failure already recorded.
void make_run(const std::string& dir, const std::vector<std::string>& settings) {
    std::vector<std::string> args{dir};
    args.insert(args.end(), settings.begin(), settings.end());
    const outcome made = init(args);
    ASSERT_EQ(made.status, 0) << made.err;
}

// Every file of the directory a run writes and a reader compares: results,
// snapshots and statistics (the run id, which differs between two runs, put
// to one side).
std::map<std::string, std::string> run_files_of(const std::string& dir) {
    std::map<std::string, std::string> files;
    // Each run has its own id, so two runs with equal results still differ wherever the id is
    // written. It is taken from the directory's own record, and a directory without a readable
    // run.json makes this throw rather than compare as equal.
    const std::string id = nlohmann::json::parse(read_file(dir + "/run.json"))["run_id"].get<std::string>();
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        // Names are relative to the directory, so that the maps of two directories have the same
        // keys.
        const std::string name = fs::relative(entry.path(), dir).string();
        // The record holds times and command lines, and checkpoints depend on how the run was
        // stopped, so neither can match between a stopped run and one left alone. The rfind from
        // position 0 is a test for a prefix: it matches checkpoints/checkpoint_000021.vdck but not
        // a file that has the word further on.
        if (name == "run.json" || name == "init.txt" || name.rfind("checkpoints/", 0) == 0) continue;
        std::string text = read_file(entry.path().string());
        // The search starts from the front after each replacement. It comes to an end because the
        // ids are hexadecimal, so putting RUN in the text cannot form a new id, and each turn
        // takes one away.
        for (std::size_t at; (at = text.find(id)) != std::string::npos;) text.replace(at, id.size(), "RUN");
        files[name] = text;
    }
    return files;
}

// Compares in both directions: the first loop finds files the reference lacks, such as a snapshot
// at a wrong iteration, and the second finds files that are absent or differ. One direction alone
// would let the other kind through.
void expect_same_files(const std::string& dir, const std::string& reference, const std::string& what) {
    const auto got = run_files_of(dir);
    const auto want = run_files_of(reference);
    for (const auto& [name, text] : got) EXPECT_TRUE(want.count(name)) << what << ": " << name << " is extra";
    for (const auto& [name, text] : want) {
        const auto found = got.find(name);
        // A missing file has to end the comparison here, since the next line reads through the
        // iterator.
        ASSERT_NE(found, got.end()) << what << ": " << name << " missing";
        // The texts are compared inside EXPECT_TRUE so that a failure prints the file's name and
        // not the two whole files, as EXPECT_EQ would.
        EXPECT_TRUE(found->second == text) << what << ": " << name << " differs";
    }
}

// Reads the file anew at each call, so a test sees the record as the latest run left it; a value
// kept from an earlier call does not follow. A record cut short makes the parse throw.
nlohmann::json record_of(const std::string& dir) { return nlohmann::json::parse(read_file(dir + "/run.json")); }

// A vegdune-run in a child process, its output in files of the scratch folder.
struct child {
    pid_t pid = -1;
    std::string out;
    std::string err;

    // Starts the program at once and returns without waiting. The caller has to call wait() to
    // collect the status, and the log files are complete only after that. Two children given the
    // same logs name would write over each other's files.
    child(const std::vector<std::string>& args, const std::string& logs) : out(logs + ".out"), err(logs + ".err") {
        std::vector<std::string> argv{VEGDUNE_RUN_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        // The pointers are taken after the last string is in the vector. Adding a string later
        // could move the others and leave raw pointing at freed or moved text.
        for (std::string& a : argv) raw.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        raw.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            // A fresh program: default signal actions, nothing blocked (the
            // in-process runs of this test program may have left them otherwise).
            sigset_t none;
            // The mask of blocked signals is inherited through both fork and execv. A stop signal
            // left blocked would stay pending, and the run would go to its end as if none had been
            // sent.
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            // execv resets handled signals to their default by itself, but an ignored signal stays
            // ignored in the new program, so these four are put back by hand.
            for (const int s : {SIGINT, SIGTERM, SIGUSR1, SIGXCPU}) ::signal(s, SIG_DFL);
            // The file is emptied when it is opened, and wait_until_running takes a file with
            // something in it as the sign that the program is up.
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // Status 126 means the output could not be redirected and 127 that the program could
            // not be started, so a test's failed status tells the two apart from a failure of the
            // run. _exit is used because exit would run the test program's own exit handlers and
            // flush its copied buffers a second time.
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
    }
    // The exit status; 128 + signal when a signal ended it.
    int wait() {
        int status = 0;
        // A signal to the test program can interrupt the wait, which is then simply made again.
        // Another error gives -1, which no ended child can give.
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return -1;
        }
        // A child ended by SIGKILL (9) gives 137 and one by SIGTERM (15) gives 143. A program that
        // catches SIGTERM and exits with 143 gives the same number, so a test that must know which
        // of the two happened looks at the record or the error output as well.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// Waits until the child's first line is out: it prints it once its signal
// handlers are in place, so a signal from then on stops the run rather than
// killing a program still loading its libraries.
void wait_until_running(const child& c) {
    // The limit keeps a child that prints nothing from hanging the tests. Reaching it is not
    // reported here: the caller goes on and its own checks on the status tell.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
        // The error_code forms are used because the child may not have created its file yet, and
        // that must not throw.
        if (fs::exists(c.out, error) && fs::file_size(c.out, error) > 0) return;
        // Signal 0 delivers nothing; the call just tells whether the process can still be
        // signalled.
        if (::kill(c.pid, 0) != 0) return;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// Runs a program to its end, without a time limit, and gives its status in the form of
// child::wait. The error output is read after the wait, when the child can add nothing more to it.
int run_child(const std::vector<std::string>& args, const std::string& logs, std::string* err = nullptr) {
    child c(args, logs);
    const int status = c.wait();
    if (err) *err = read_file(c.err);
    return status;
}

// Keeps the name beside the number because the record spells the signal out, as in "stopped by
// signal SIGTERM".
struct signal_case {
    int signal;
    const char* name;
};

// The promise: whenever a signal stops it, the run resumed gives the files of the run left alone.
TEST(InterruptedRun, StoppedBySignalsAtRandomMomentsAndResumedIsTheRunLeftAlone) {
    scratch s;
    // A fixed seed repeats the same fractions of the run's length from one test run to the next.
    // The iteration a signal hits still depends on the machine's speed.
    std::mt19937 pick(20240611);
    const signal_case signals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGUSR1, "SIGUSR1"}, {SIGXCPU, "SIGXCPU"}};
    int stopped = 0;
    for (std::size_t sc = 0; sc < SCENARIOS.size(); ++sc) {
        const std::string reference = s / ("reference" + std::to_string(sc));
        make_run(reference, SCENARIOS[sc]);
        // The seed and the snapshot interval decide what is written, so the reference and the
        // trials share this one list.
        const std::vector<std::string> options{"--seed", "11", "--every", "4", "--progress", "none"};
        std::vector<std::string> args{reference};
        args.insert(args.end(), options.begin(), options.end());
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(run_child(args, s / "reference"), 0);
        // The length of the undisturbed run is the unit for the delays below, so that signals fall
        // inside the run on fast and slow machines alike.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        for (int trial = 0; trial < 6; ++trial) {
            // The index runs on from one scenario to the next: the first takes signals 0, 1, 2, 3,
            // 0, 1 and the second 2, 3, 0, 1, 2, 3. In twelve trials each of the four signals gets
            // three turns.
            const signal_case sig = signals[(sc * 6 + trial) % 4];
            const std::string dir = s / ("run" + std::to_string(sc) + "_" + std::to_string(trial));
            make_run(dir, SCENARIOS[sc]);
            std::vector<std::string> first{dir};
            first.insert(first.end(), options.begin(), options.end());
            // Odd trials also write checkpoints on the way, which the reference did not. Their
            // files must still match, so writing a checkpoint must not disturb the run, for
            // instance by drawing a random number.
            if (trial % 2 == 1) first.insert(first.end(), {"--checkpoint-every", "3"});
            // Stopped more than once on the way for some trials.
            const int stops = trial % 3 == 2 ? 2 : 1;
            int status = -1;
            // On a busy machine the runs' pace changes: a trial that ended before
            // its first signal is made again with the signal sent sooner.
            double pace = 1.0;
            int attempt = 0; // each child logs to files of its own, so that a new one is not taken as started
            for (int k = 0; k < stops; ++k) {
                // The first start gives the seed and schedule, while a resume gives neither: the
                // program has to find them in the directory.
                std::vector<std::string> a = k == 0 ? first : std::vector<std::string>{dir, "--resume", "--progress", "none"};
                child c(a, dir + "_log" + std::to_string(k) + "_" + std::to_string(attempt++));
                wait_until_running(c);
                // With a draw of 0.5, a pace of 1, a reference of 2 seconds and two stops, the
                // signal is sent after 0.5 seconds. Dividing by the number of stops leaves time
                // for the second one before the run is over.
                std::this_thread::sleep_for(std::chrono::duration<double>(
                    std::uniform_real_distribution<double>(0.15, 0.9)(pick) * pace * took / stops));
                ::kill(c.pid, sig.signal);
                status = c.wait();
                // Just the first start can be made again, since a later one would lose the stop
                // already made. The pace halves from 1 down to 0.03125, five times at most, and
                // after that a run that is too quick is taken as completed.
                if (status == 0 && k == 0 && pace > 0.05) {
                    pace /= 2;
                    // The completed run has to go, or the next attempt would begin in a directory
                    // that already holds its results.
                    std::filesystem::remove_all(dir);
                    make_run(dir, SCENARIOS[sc]);
                    // The loop's increment brings k back to 0, so the next turn is a first start
                    // again.
                    k = -1;
                    continue;
                }
                // Leaving with status 0 also skips the final resume below, and the files of the
                // completed run are compared as they are.
                if (status == 0) break; // it was done before the signal came
                ++stopped;
                ASSERT_EQ(status, 128 + sig.signal) << read_file(c.err);
                // Whoever stopped the run is told the command that goes on with it, with the
                // directory filled in.
                EXPECT_NE(read_file(c.err).find("vegdune-run " + dir + " --resume"), std::string::npos)
                    << read_file(c.err);
                EXPECT_EQ(record_of(dir)["ended_how"], std::string("stopped by signal ") + sig.name);
                // The record has to agree with the status the process gave, so that a reader of
                // the directory learns the same as the caller did.
                EXPECT_EQ(record_of(dir)["status"], 128 + sig.signal);
            }
            // The last stop leaves the run unfinished, and this resume, with no signal sent, takes
            // it to the end. Its error output is kept to explain a failure.
            if (status != 0) {
                std::string err;
                ASSERT_EQ(run_child({dir, "--resume", "--progress", "none"}, dir + "_resume", &err), 0) << err;
            }
            expect_same_files(dir, reference, dir);
            const nlohmann::json record = record_of(dir);
            EXPECT_EQ(record["ended_how"], "completed");
            EXPECT_EQ(record["iterations_done"], record["iterations_asked"]);
        }
    }
    // Eight stops are planned for each scenario, 1 + 1 + 2 + 1 + 1 + 2, so sixteen in total.
    // Trials that finish too early pass without testing a resume, and this keeps the test from
    // passing on those alone.
    EXPECT_GT(stopped, 4) << "too few signals came while the runs were going";
}

// A kill that cannot be caught, some time after a checkpoint: the resume goes
// on from the checkpoint, and what was written after it is written again.
TEST(InterruptedRun, KilledOutrightAfterACheckpointAndResumedIsTheRunLeftAlone) {
    scratch s;
    std::mt19937 pick(99);
    const std::string reference = s / "reference";
    make_run(reference, SCENARIOS[0]);
    // The reference writes no checkpoints but has the same seed and snapshot interval as the
    // trials, which are what its files depend on.
    ASSERT_EQ(run_child({reference, "--seed", "4", "--every", "2", "--progress", "none"}, s / "reference"), 0);
    for (int trial = 0; trial < 4; ++trial) {
        const std::string dir = s / ("run" + std::to_string(trial));
        make_run(dir, SCENARIOS[0]);
        child c({dir, "--seed", "4", "--every", "2", "--checkpoint-every", "5", "--progress", "none"}, dir + "_log");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // SIGKILL gives the program no chance to save, so the test first waits for a checkpoint of
        // its regular schedule to appear. Without it, the resume would have to start the run again
        // from its beginning.
        while (tools::find_checkpoints(dir).empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Up to 60 ms more lets the kill fall at different points: just after the checkpoint,
        // between two snapshots, or while a later file is being written.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 60)(pick)));
        ::kill(c.pid, SIGKILL);
        const int status = c.wait();
        // A quick run may be complete before the kill arrives, which gives 0 instead of 137. The
        // resume below must then succeed as well and leave the files alone.
        ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << status;
        std::string err;
        ASSERT_EQ(run_child({dir, "--resume", "--progress", "none"}, dir + "_resume", &err), 0) << err;
        expect_same_files(dir, reference, dir);
    }
}

// Signals in a burst while the stopped run saves: the save goes on whole.
TEST(InterruptedRun, MoreSignalsWhileSavingSpoilNothing) {
    scratch s;
    const std::string reference = s / "reference";
    const std::string dir = s / "run";
    make_run(reference, SCENARIOS[0]);
    make_run(dir, SCENARIOS[0]);
    ASSERT_EQ(run_child({reference, "--seed", "8", "--every", "5", "--progress", "none"}, s / "ref"), 0);
    child c({dir, "--seed", "8", "--every", "5", "--progress", "none"}, s / "log");
    wait_until_running(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // The first signal is SIGTERM and the two kinds alternate. Thirty of them at least 300
    // microseconds apart take 9 ms or more, so later ones can arrive while the first is still
    // being dealt with.
    for (int k = 0; k < 30; ++k) {
        ::kill(c.pid, k % 2 ? SIGINT : SIGTERM);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    const int status = c.wait();
    // Two signals pending at once arrive lowest number first, so either may be the one that stopped it.
    ASSERT_TRUE(status == 128 + SIGTERM || status == 128 + SIGINT || status == 0) << status << " " << read_file(c.err);
    // read_checkpoint throws for a file it cannot accept, so this shows that no checkpoint was
    // left half written by a later signal. It is checked before the resume, which could pass over
    // a bad file in favour of an older one.
    for (const tools::checkpoint_file& f : tools::find_checkpoints(dir)) EXPECT_NO_THROW(read_checkpoint(f.path));
    ASSERT_EQ(run_child({dir, "--resume", "--progress", "none"}, s / "resume"), 0);
    expect_same_files(dir, reference, "burst");
}

TEST(RunRecord, NamesTheRunItsInputsAndItsResults) {
    scratch s;
    const std::string dir = s / "run";
    make_run(dir, SCENARIOS[1]);
    const outcome o = run({dir, "--seed", "31", "--every", "10", "--progress", "none", "--no-pictures"});
    ASSERT_EQ(o.status, 0) << o.err;
    const nlohmann::json r = record_of(dir);
    const std::string id = r["run_id"];
    EXPECT_EQ(id.size(), 32u);
    // With the length above, this fixes the form of an id as 32 lower-case hexadecimal digits.
    // run_files_of relies on it when it replaces the id in the files.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(o.out.find(id), std::string::npos);
    EXPECT_EQ(r["seed"], 31);
    EXPECT_EQ(r["iterations_asked"], 30);
    EXPECT_EQ(r["iterations_done"], 30);
    EXPECT_EQ(r["status"], 0);
    EXPECT_EQ(r["ended_how"], "completed");
    EXPECT_FALSE(r["version"].get<std::string>().empty());
    ASSERT_EQ(r["segments"].size(), 1u);
    // A segment is one start of the program. The first has no checkpoint behind it, so the field
    // is present but null.
    EXPECT_TRUE(r["segments"][0]["resumed_from"].is_null());
    EXPECT_EQ(r["segments"][0]["command_line"][1], dir);
    for (const char* t : {"started", "ended"}) {
        const std::string when = r[t];
        EXPECT_EQ(when.size(), 20u) << when; // 2026-01-02T03:04:05Z
        EXPECT_EQ(when.back(), 'Z');
    }
    ASSERT_EQ(r["inputs"].size(), 5u);
    for (const auto& input : r["inputs"]) {
        // The digest is worked out again from the file as it is now. It agrees only if the record
        // is right and the run left its inputs unchanged.
        EXPECT_EQ(input["sha256"], hex_text(sha256_file(dir + "/" + input["file"].get<std::string>())));
    }
    ASSERT_EQ(r["results"].size(), 3u);
    for (const auto& result : r["results"]) {
        EXPECT_EQ(result["sha256"], hex_text(sha256_file(dir + "/" + result["file"].get<std::string>())));
    }
    // Every stats line carries the run and its seed.
    const std::string csv = read_file(dir + "/snapshots/stats.csv");
    EXPECT_EQ(csv.rfind("set,iteration,", 0), 0u);
    EXPECT_NE(csv.find(",run_id,seed,lee_geometry,slabs_moved,hops\n"), std::string::npos);
    // Thirty iterations with a snapshot at each tenth give lines for 0, 10, 20 and 30, and the
    // header makes five.
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 5);
    std::size_t lines = 0;
    // Looks for the id, the seed and the next column together, so an id standing alone elsewhere
    // is not counted. Moving on by one after a match lets the search find the following line.
    for (std::size_t at = 0; (at = csv.find("," + id + ",31,mirrored,", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 4u);
    // A resume of a complete run has nothing to do.
    const outcome again = run({dir, "--resume", "--progress", "none"});
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("nothing to do"), std::string::npos) << again.out;
    // The resume that had nothing to do must not add a segment to the record.
    EXPECT_EQ(record_of(dir)["segments"].size(), 1u);
}

// A directory never mixes runs: a new run clears another's snapshots and
// checkpoints, and vegdune-stats reports only the run of the record.
TEST(CleanDirectories, ANewRunClearsAnotherRunsFilesAndStatsKeepsRunsApart) {
    scratch s;
    const std::string dir = s / "run";
    make_run(dir, SCENARIOS[1]);
    ASSERT_EQ(run({dir, "--seed", "1", "--every", "5", "--checkpoint-every", "7", "--progress", "none",
                   "--no-pictures"}).status, 0);
    const std::string first_id = record_of(dir)["run_id"];
    // The copy is made now because the second run deletes these files.
    fs::copy(dir + "/snapshots", s / "first_snapshots");
    const outcome second = run({dir, "--seed", "2", "--every", "10", "--progress", "none", "--no-pictures"});
    ASSERT_EQ(second.status, 0) << second.err;
    // Thirty iterations with a snapshot every 5 give 0, 5, ... 30, so seven. Checkpoints every 7
    // come at 7, 14, 21 and 28, of which two are still there at the end.
    EXPECT_NE(second.out.find("removed 7 snapshots and 2 checkpoints of run " + first_id + " (seed 1)"),
              std::string::npos)
        << second.out;
    EXPECT_TRUE(tools::find_checkpoints(dir).empty());
    EXPECT_EQ(tools::find_snapshots(dir).size(), 4u); // 0, 10, 20, 30
    const std::string second_id = record_of(dir)["run_id"];
    EXPECT_NE(second_id, first_id);
    // Someone copies a snapshot of the first run back in.
    for (const char* kind : {"heights", "vegetation", "changes"}) {
        // Iteration 5 is chosen because the second run, at 0, 10, 20 and 30, has no such files.
        // copy_file throws if its target exists.
        fs::copy_file(s / (std::string("first_snapshots/") + kind + "_000005.txt"),
                      dir + "/snapshots/" + kind + "_000005.txt");
    }
    const std::string old_csv = read_file(s / "first_snapshots/stats.csv");
    const std::size_t row = old_csv.find("snapshot,5,");
    // Takes the old line with its newline and adds it to the new table, so that the foreign
    // snapshot is in both places stats could find it: the grids and the table.
    write_file(dir + "/snapshots/stats.csv", read_file(dir + "/snapshots/stats.csv") +
                                                 old_csv.substr(row, old_csv.find('\n', row) - row + 1));
    const outcome o = stats({dir + ":all"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.find("snapshot,5,"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find(first_id), std::string::npos);
    EXPECT_NE(o.err.find("1 snapshot in " + dir + "/snapshots is not of run " + second_id), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("run " + first_id), std::string::npos) << o.err;
    // A snapshot of three grids and a table line still gives one warning, not one for each file.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1);
    std::istringstream lines(o.out);
    int rows = 0;
    for (std::string line; std::getline(lines, line); ++rows) {
        // Row 0 is the header, which has no id. The rows after it must bear the second run's id
        // and seed 2.
        if (rows > 0) {
            EXPECT_NE(line.find("," + second_id + ",2"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(rows, 1 + 1 + 4 + 1); // header, input, 4 snapshots, output

    // vegdune-init --force leaves only the new run, and says what went.
    const outcome fresh = init({dir, "--size", "9x7", "--force"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("outputheights.txt, outputvegetation.txt, outputchanges.txt, snapshots/ (16 files)"),
              std::string::npos)
        << fresh.out;
    EXPECT_NE(fresh.out.find("run.json"), std::string::npos);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"changes.txt", "heights.txt", "init.txt", "parameters.txt",
                                              "run_settings.json", "scenario.txt", "scenario_filenames.txt",
                                              "vegetation.txt"}));
}

// Everything in a directory, to show that a refusal changed nothing.
std::map<std::string, std::string> everything(const std::string& dir) {
    // Unlike run_files_of, this leaves out no file and replaces no id, so a changed record or
    // checkpoint shows too. It lists regular files, so an empty directory that was added does not
    // show.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path().string());
    }
    return files;
}

// A completed run with checkpoints at 21 and 28 whose results are gone: a
// resume goes on from its newest checkpoint.
void run_with_checkpoints(const std::string& dir) {
    // With 30 iterations and a checkpoint every 7, those at 7 and 14 are gone by the end. Callers
    // rely on both the number and the iterations of the remaining two.
    make_run(dir, SCENARIOS[1]);
    const outcome o = run({dir, "--seed", "6", "--checkpoint-every", "7", "--progress", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(tools::find_checkpoints(dir).size(), 2u);
    // With its results in place, a completed run would have nothing to resume. Renaming them makes
    // it go on and also keeps them for comparison with the results written again.
    for (const char* r : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) fs::rename(dir + "/" + r, dir + "/kept_" + r);
}

TEST(Resume, ADamagedNewestCheckpointGivesWayToTheOlderOne) {
    scratch s;
    const std::string dir = s / "run";
    run_with_checkpoints(dir);
    // find_checkpoints lists the newest first, so this is the one at 28.
    const std::string newest = tools::find_checkpoints(dir)[0].path;
    std::string bytes = read_file(newest);
    // One bit in the middle changes while the length stays the same, so the damage cannot be
    // noticed from the size.
    bytes[bytes.size() / 2] ^= 4;
    write_file(newest, bytes);
    const outcome o = run({dir, "--resume", "--progress", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("Damaged checkpoint: " + newest + ": its checksum fails; trying the older checkpoint"),
              std::string::npos)
        << o.err;
    for (const char* r : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
        EXPECT_EQ(read_file(dir + "/" + r), read_file(dir + "/kept_" + r)) << r;
    }
    const nlohmann::json record = record_of(dir);
    ASSERT_EQ(record["segments"].size(), 2u);
    // The record names the checkpoint that was really used, 21, and not the newest one that was
    // tried first.
    EXPECT_EQ(record["segments"][1]["resumed_from"], dir + "/checkpoints/checkpoint_000021.vdck");
    EXPECT_EQ(record["segments"][1]["iteration_start"], 21);
}

// A run that declares its units ends each line of the snapshots' stats.csv
// with vegdune-stats' figures in metres, and a resume keeps them; a file
// begun without them (by an earlier version) goes on without them.
TEST(Resume, TheSnapshotsStatsKeepTheFormTheyBeganIn) {
    const std::string metres = ",sand_volume_m3,mean_height_m,max_height_m,height_sd_m,crest_spacing_m";
    // The first 16 columns of every line: the file as a run without metres writes it.
    const auto without_metres = [](const std::string& csv) {
        std::string out;
        std::istringstream in(csv);
        for (std::string line; std::getline(in, line);) {
            std::size_t at = 0;
            // Each turn moves to the next comma, so after 16 turns the cut falls at the end of
            // column 16. A line with fewer commas gives npos and is kept whole.
            for (int k = 0; k < 16 && at != std::string::npos; ++k) at = line.find(',', at + 1);
            out += line.substr(0, at) + "\n";
        }
        return out;
    };
    for (const bool began_without : {false, true}) {
        scratch s;
        const std::string dir = s / "run";
        // The cell size and slab thickness declare the units, and with them the five columns in
        // metres appear.
        ASSERT_EQ(init({dir, "--size", "20", "--iterations", "40", "--cell-size", "2", "--slab-thickness", "0.1"}).status, 0);
        const outcome whole = run({dir, "--seed", "6", "--every", "10", "--checkpoint-every", "20", "--progress", "none"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::string stats = dir + "/snapshots/stats.csv";
        std::string expected = read_file(stats);
        const std::string header = expected.substr(0, expected.find('\n'));
        // A test for the ending of the header. The lengths are compared first, because the
        // subtraction is unsigned and would wrap round for a shorter header.
        ASSERT_EQ(header.size() >= metres.size() && header.compare(header.size() - metres.size(), metres.size(), metres), 0)
            << header;
        ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 6); // the header, iterations 0 to 40
        std::istringstream rows(expected);
        for (std::string line; std::getline(rows, line);) {
            // Rows and header must have as many commas, or the metre columns would stand under the
            // wrong names.
            EXPECT_EQ(std::count(line.begin(), line.end(), ','), std::count(header.begin(), header.end(), ',')) << line;
        }
        if (began_without) {
            expected = without_metres(expected);
            // The trimmed file is both what the directory holds and what is expected after the
            // resume, so the lines for 30 and 40 must come out without metres too.
            write_file(stats, expected);
        }
        // Go on from the checkpoint at 20 (the only one): the lines from 30 on are written again.
        ASSERT_EQ(tools::find_checkpoints(dir).size(), 1u);
        for (const char* r : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) fs::remove(dir + "/" + r);
        const outcome resumed = run({dir, "--resume", "--progress", "none"});
        ASSERT_EQ(resumed.status, 0) << resumed.err;
        // Without this check, a resume that found nothing to do would leave the file as it was and
        // pass the comparison below.
        ASSERT_NE(resumed.out.find("resuming"), std::string::npos) << resumed.out;
        EXPECT_EQ(read_file(stats), expected) << (began_without ? "begun without metres" : "declared");
    }
}

// One way to make a resume impossible: a change to the directory, extra options for the call, or
// both. The lambdas given for spoil capture nothing, which is what lets them become plain function
// pointers.
struct refused_resume {
    const char* name;
    void (*spoil)(const std::string& dir);
    std::vector<std::string> extra;
    const char* says;
};

class ResumeRefused : public testing::TestWithParam<refused_resume> {};

TEST_P(ResumeRefused, WithOneLineStatus1AndNothingChanged) {
    scratch s;
    const std::string dir = s / "run";
    run_with_checkpoints(dir);
    GetParam().spoil(dir);
    // Taken after the spoiling, so that what is compared is the work of the refused resume alone.
    const auto before = everything(dir);
    std::vector<std::string> args{dir, "--resume", "--progress", "none"};
    args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
    const outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(GetParam().says), std::string::npos) << o.err;
    // The comparison counts as 0 or 1. With both checkpoints damaged there is one more line,
    // because the newest is reported before the older one is tried.
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1 + (std::string(GetParam().name) == "both_damaged"))
        << o.err;
    EXPECT_TRUE(everything(dir) == before);
}

// Changes the lowest bit of one byte and keeps the length, so a second call at the same place
// restores the file. The position must lie within the file.
void flip(const std::string& file, std::size_t at) {
    std::string bytes = read_file(file);
    bytes[at] ^= 1;
    write_file(file, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeRefused,
    testing::Values(
        refused_resume{"inputs_changed",
                       [](const std::string& dir) { write_file(dir + "/heights.txt", read_file(dir + "/heights.txt") + " "); },
                       {}, "The inputs changed since the run began"},
        refused_resume{"another_format",
                       [](const std::string& dir) {
                           // Both checkpoints are changed, so the older cannot stand in for the
                           // newest. The case expects a refusal for the format, in one line, and
                           // not the two lines of a damaged file.
                           for (const auto& f : tools::find_checkpoints(dir)) flip(f.path, 8);
                       },
                       {}, "format version 3"},
        refused_resume{"both_damaged",
                       [](const std::string& dir) {
                           // The same change further into both files is reported as damage, which
                           // leaves nothing to resume from. The run must not start again by itself
                           // here, as it does when there was no checkpoint at all.
                           for (const auto& f : tools::find_checkpoints(dir)) flip(f.path, 300);
                       },
                       {}, "no checkpoint of"},
        refused_resume{"another_seed", [](const std::string&) {}, {"--seed", "7"}, "--seed 7 is not the seed 6"},
        refused_resume{"another_lee_geometry",
                       [](const std::string& dir) {
                           // The checkpoints come from a run with the mirrored geometry, as its
                           // stats lines show, and going on with another would join two different
                           // models in one run.
                           write_file(dir + "/run_settings.json", "{\"lee_geometry\": \"legacy\"}\n");
                       },
                       {}, "The lee geometry changed since the run began: "},
        refused_resume{"another_schedule", [](const std::string&) {}, {"--every", "3"}, "--every 3"},
        refused_resume{"record_cut_short",
                       [](const std::string& dir) {
                           // Half of the text is no longer valid JSON. A resume refuses it, while
                           // a new run with a seed of its own replaces such a record.
                           const std::string text = read_file(dir + "/run.json");
                           write_file(dir + "/run.json", text.substr(0, text.size() / 2));
                       },
                       {}, "is damaged"},
        refused_resume{"record_of_another_run",
                       [](const std::string& dir) {
                           // The record stays valid JSON and just its id changes, so it no longer
                           // belongs to the checkpoints beside it.
                           auto record = record_of(dir);
                           record["run_id"] = "ffffffffffffffffffffffffffffffff";
                           write_file(dir + "/run.json", record.dump());
                       },
                       {}, "is of run ffffffffffffffffffffffffffffffff"}),
    [](const testing::TestParamInfo<refused_resume>& info) { return test_support::upper_camel(info.param.name); });

TEST(Resume, WithoutACheckpointStartsTheRecordedRunAgainWithItsSeed) {
    scratch s;
    const std::string dir = s / "run";
    const std::string alone = s / "alone";
    make_run(dir, SCENARIOS[1]);
    make_run(alone, SCENARIOS[1]);
    // A directory in which nothing has run holds no seed to go on with, so --resume alone cannot
    // start one.
    EXPECT_NE(run({dir, "--resume"}).err.find("--seed is required"), std::string::npos);
    ASSERT_EQ(run({alone, "--seed", "9", "--every", "6", "--progress", "none"}).status, 0);
    ASSERT_EQ(run({dir, "--seed", "9", "--every", "6", "--progress", "none"}).status, 0);
    const std::string id = record_of(dir)["run_id"];
    // The run asked for no checkpoints, so with its results gone the directory has the record but
    // no state to go on from.
    for (const char* r : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) fs::remove(dir + "/" + r);
    const outcome o = run({dir, "--resume", "--progress", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("no checkpoint to resume from: run " + id + " starts again"), std::string::npos) << o.out;
    // Starting again is a second segment of the same run and not a new run: the id stays and the
    // record grows.
    EXPECT_EQ(record_of(dir)["segments"].size(), 2u);
    EXPECT_EQ(record_of(dir)["run_id"], id);
    expect_same_files(dir, alone, "again");
}

TEST(RunRecord, AnUnreadableRecordIsReplacedByANewRunWithANote) {
    scratch s;
    const std::string dir = s / "run";
    make_run(dir, SCENARIOS[1]);
    // The record breaks off in the middle of a string, as after an interrupted write.
    write_file(dir + "/run.json", "{\"format\": \"vegdune run rec");
    const outcome o = run({dir, "--seed", "3", "--progress", "none"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("the earlier record was unreadable and is replaced"), std::string::npos) << o.out;
    EXPECT_EQ(record_of(dir)["seed"], 3);
}

// A directory that cannot take the run's files: one line, status 1, the inputs and earlier results untouched.
TEST(BadDirectories, ACheckpointDirectoryThatCannotBeMadeStopsTheRunCleanly) {
    scratch s;
    const std::string dir = s / "run";
    make_run(dir, SCENARIOS[1]);
    // A plain file of that name makes it impossible to create the directory.
    write_file(dir + "/checkpoints", "in the way\n");
    // Stands for a result of an earlier run; the stopped run must not have written over it.
    write_file(dir + "/outputheights.txt", "earlier\n");
    const outcome o = run({dir, "--seed", "3", "--checkpoint-every", "5", "--progress", "none"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("the run stopped at iteration 5 without a checkpoint there"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_EQ(read_file(dir + "/outputheights.txt"), "earlier\n");
    // The first checkpoint was due at iteration 5 of 30, and the failure there is in the record as
    // well as in the status.
    EXPECT_EQ(record_of(dir)["status"], 1);
}

TEST(BadDirectories, ARecordThatCannotBeWrittenRefusesBeforeAnythingChanges) {
    scratch s;
    const std::string dir = s / "run";
    make_run(dir, SCENARIOS[1]);
    // A directory in the record's place cannot be replaced by a file, so the first write of the
    // record fails.
    fs::create_directory(dir + "/run.json");
    const auto before = everything(dir);
    const outcome o = run({dir, "--seed", "3", "--every", "5", "--progress", "none"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("Can't write file: " + dir + "/run.json"), std::string::npos) << o.err;
    EXPECT_TRUE(everything(dir) == before);
    // Needed beside the comparison above, because everything() lists files and would not show an
    // empty snapshots directory.
    EXPECT_FALSE(fs::exists(dir + "/snapshots"));
}

// A file-size limit hit while writing a checkpoint: the run ends with one
// line and status 1, the earlier checkpoints stay whole, and the run resumes
// from them to the results of the run left alone.
TEST(BadDirectories, ACheckpointCutOffByAFullDiskKeepsTheEarlierOnes) {
    scratch s;
    const std::string dir = s / "run";
    const std::string alone = s / "alone";
    make_run(dir, SCENARIOS[0]);
    make_run(alone, SCENARIOS[0]);
    ASSERT_EQ(run({alone, "--seed", "5", "--progress", "none"}).status, 0);
    ASSERT_EQ(run({dir, "--seed", "5", "--checkpoint-every", "20", "--progress", "none"}).status, 0);
    for (const char* r : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) fs::remove(dir + "/" + r);
    // The checkpoint interval of 20 gives 20 and 40, and the end at 60 leaves none of its own.
    const auto kept = tools::find_checkpoints(dir); // 40, 20
    ASSERT_EQ(kept.size(), 2u);
    const std::string newest = read_file(kept[0].path);
    const std::string older = read_file(kept[1].path);
    // 60 x 40 cells: a checkpoint takes 19 kB, the largest result 15 kB; the limit lies between.
    test_support::run_dir logs;
    // Ignoring XFSZ carries over through exec, so a write past the limit fails with an error the
    // program can report instead of killing it. The limit counts blocks of 512 bytes: 34 of them
    // are 17408 bytes, between the two sizes above. The && keeps the program from running without
    // the limit.
    const std::string script = "trap '' XFSZ; ulimit -f 34 && exec '" + std::string(VEGDUNE_RUN_BINARY) + "' '" + dir +
                               "' --resume --checkpoint-every 1 --progress none 2>&1";
    const auto limited = test_support::run_command(logs.path(), {"/bin/sh", "-c", script});
    EXPECT_EQ(limited.status, 1) << limited.output;
    // The run resumes at 40 and saves after each iteration, so 41 is the first checkpoint to meet
    // the limit.
    EXPECT_NE(limited.output.find("checkpoint_000041.vdck: File too large"), std::string::npos) << limited.output;
    EXPECT_NE(limited.output.find("the earlier checkpoint " + kept[0].path + " is kept"), std::string::npos)
        << limited.output;
    EXPECT_EQ(read_file(kept[0].path), newest);
    EXPECT_EQ(read_file(kept[1].path), older);
    // A name with something after .vdck. would be a partly written file left behind by the failed
    // save.
    for (const auto& entry : fs::directory_iterator(dir + "/checkpoints")) {
        EXPECT_EQ(entry.path().filename().string().find(".vdck."), std::string::npos) << entry.path();
    }
    ASSERT_EQ(run({dir, "--resume", "--progress", "none"}).status, 0);
    for (const char* r : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
        // The last resume has no limit and goes on from 40, so equal results show that the failed
        // save spoiled nothing it needs.
        EXPECT_EQ(read_file(dir + "/" + r), read_file(alone + "/" + r)) << r;
    }
}

} // namespace
