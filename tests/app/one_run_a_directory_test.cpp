// One run a directory, and the signals of every kind: a second program (or a
// module save) in a directory a run holds is refused naming the holder; the
// lock of a dead process never blocks; the batch program stopped by a signal
// saves the landscape and ends with 128 + the signal; a file-size limit is a
// refused save, not a killed process.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "io/run_lock.h"
#include "model/model.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;
namespace fs = std::filesystem;

// A program in a child process, in `dir`, its output in files; `file_limit`
// bytes (ulimit -f) when positive.
struct child {
    // The pid survives exec, so it is also the number the program itself reports as its process.
    pid_t pid = -1;
    std::string out;
    std::string err;
    // args[0] must be the program's path, as execv does not search PATH. The logs are opened
    // before the chdir, so a relative `logs` is resolved against the test's own directory, not
    // `dir`. Ending and reaping the child is left to the test, through wait().
    child(const std::vector<std::string>& args, const std::string& dir, const std::string& logs, long file_limit = 0)
        : out(logs + ".out"), err(logs + ".err") {
        // execv wants writable strings, hence the copy. `raw` points into argv, which must not
        // change once the pointers are taken. Both are built before the fork, so the child
        // allocates nothing for them.
        std::vector<std::string> argv = args;
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            // A blocked signal stays blocked across fork and exec, and an ignored one stays
            // ignored. Both are reset so that the program starts alike whatever the test process
            // has done with its signals.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (const int s : {SIGINT, SIGTERM, SIGUSR1, SIGXCPU, SIGXFSZ}) ::signal(s, SIG_DFL);
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // 126 marks a failed setup and 127 a failed exec, and wait() returns them like any
            // other status. _exit keeps the child from running the test process's exit handlers or
            // flushing its copied buffers.
            if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
            if (file_limit > 0) {
                // The limit applies to each file, not to their sum, and is kept across exec. With
                // the hard limit equally low, an unprivileged program cannot raise it again.
                const rlimit limit{static_cast<rlim_t>(file_limit), static_cast<rlim_t>(file_limit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::execv(raw[0], raw.data());
            ::_exit(127);
        }
    }
    // Death by a signal is folded into the shell's form: SIGKILL, 9, gives 137. A program that
    // catches a signal and exits with 128 + its number gives the same value, so a test that must
    // tell the two apart also looks at the output and the files.
    int wait() {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Until standard output holds `text` (or the child has gone).
    void wait_for(const std::string& text) const {
        // Running out of time is not reported here; the test simply goes on, and its next check
        // has to notice.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (read_file(out).find(text) != std::string::npos) return;
            if (::kill(pid, 0) != 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// A failed ASSERT leaves only this helper, not the test that called it. It also requires the
// function to return void.
void make_run(const std::string& dir, const std::vector<std::string>& settings) {
    std::vector<std::string> args{dir};
    args.insert(args.end(), settings.begin(), settings.end());
    const outcome made = init(args);
    ASSERT_EQ(made.status, 0) << made.err;
}

// A run of some seconds: long enough to be caught working.
const std::vector<std::string> LONG_RUN = {"--size", "300x300", "--thickness", "6", "--relief", "3",
                                           "--iterations", "100000"};

TEST(RunLock, ASecondHolderIsRefusedNamingTheFirstAndTheLockGoesWithIt) {
    scratch s;
    {
        const run_lock first(s.dir, "vegdune-run");
        ASSERT_TRUE(first.held());
        EXPECT_TRUE(fs::exists(s / RUN_LOCK_NAME));
        try {
            // The second lock is asked for by the same process, so the refusal must not depend on
            // the holder being another one. Classic fcntl record locks alone would not conflict
            // here.
            const run_lock second(s.dir, "vegdune");
            FAIL() << "a second lock was taken";
        } catch (const run_refused& refusal) {
            EXPECT_EQ(std::string(refusal.what()),
                      "Run directory in use: " + s.dir + " is being worked on by vegdune-run (process " +
                          std::to_string(::getpid()) + "); one run a directory at a time, nothing was changed");
        }
    }
    // The block's end has released the first lock, which must take its file with it.
    EXPECT_FALSE(fs::exists(s / RUN_LOCK_NAME)) << "the lock file stays behind";
    EXPECT_NO_THROW(run_lock(s.dir, "vegdune"));
}

TEST(RunLock, TheLockOfADeadProcessNeverBlocks) {
    scratch s;
    // A lock file as a killed holder leaves it: its name, but no one holding it.
    {
        // The inner block closes the stream, so the text is on disk before the lock is tried.
        std::ofstream stale(s / RUN_LOCK_NAME);
        stale << "999999 vegdune-run\n";
    }
    EXPECT_NO_THROW(run_lock(s.dir, "vegdune"));
    // A holder killed outright: the kernel lets go of its lock.
    make_run(s / "run", LONG_RUN);
    // The logs go beside the run directory, not into it, so they never mix with the run's own
    // files.
    child holder({VEGDUNE_RUN_BINARY, ".", "--seed", "3", "--progress", "none"}, s / "run", s / "holder");
    // Any output of the program serves as the sign that it has started and holds the lock; the
    // test relies on the lock being taken before this text is printed.
    holder.wait_for("vegdune-run:");
    EXPECT_THROW(run_lock(s / "run", "vegdune"), run_refused);
    ::kill(holder.pid, SIGKILL);
    // kill returns before the process is necessarily gone. Reaping it first makes sure its lock
    // has been let go when the next line asks for it.
    EXPECT_EQ(holder.wait(), 128 + SIGKILL);
    EXPECT_NO_THROW(run_lock(s / "run", "vegdune"));
}

// The test process itself holds the lock, so nothing here depends on timing.
TEST(RunLock, EveryProgramIsRefusedInADirectoryARunHolds) {
    scratch s;
    make_run(s / "run", {"--size", "20x10", "--iterations", "2"});
    const std::string before = read_file(s / "run/heights.txt");
    const run_lock holder(s / "run", "vegdune-run");
    const std::string named = "vegdune-run (process " + std::to_string(::getpid()) + ")";

    // The batch program is given no directory and works where it stands, so its message says "the
    // working directory" and goes to standard output, where the tools give the path on standard
    // error.
    child batch({VEGDUNE_BINARY}, s / "run", s / "batch");
    EXPECT_EQ(batch.wait(), EXIT_REFUSED);
    EXPECT_EQ(read_file(batch.out), "\n\n\nstart loading  .....  \nRun directory in use: the working directory is "
                                    "being worked on by " + named +
                                        "; one run a directory at a time, nothing was changed\n");

    const outcome tool = run({s / "run", "--seed", "1", "--progress", "none"});
    EXPECT_EQ(tool.status, EXIT_REFUSED);
    EXPECT_EQ(tool.err, "vegdune-run: Run directory in use: " + s / "run" + " is being worked on by " + named +
                            "; one run a directory at a time, nothing was changed\n");
    EXPECT_EQ(tool.out, "");
    // The refusal comes before anything is written, the record included.
    EXPECT_FALSE(fs::exists(s / "run/run.json"));
    EXPECT_FALSE(fs::exists(s / "run/outputheights.txt"));

    // --force does not override the lock, and the old landscape must come through unchanged.
    const outcome made = init({s / "run", "--size", "8x8", "--force"});
    EXPECT_EQ(made.status, EXIT_REFUSED);
    EXPECT_EQ(made.err, "vegdune-init: Run directory in use: " + s / "run" + " is being worked on by " + named +
                            "; one run a directory at a time, nothing was changed\n");
    EXPECT_EQ(read_file(s / "run/heights.txt"), before);
}

// Here both sides are real processes, so the pid in the message is the running tool's, not the
// test's.
TEST(RunLock, ABatchRunBesideAToolRunIsRefused) {
    scratch s;
    make_run(s / "run", LONG_RUN);
    child tool({VEGDUNE_RUN_BINARY, ".", "--seed", "3", "--progress", "none"}, s / "run", s / "tool");
    tool.wait_for("vegdune-run:");
    child batch({VEGDUNE_BINARY}, s / "run", s / "batch");
    EXPECT_EQ(batch.wait(), EXIT_REFUSED);
    EXPECT_NE(read_file(batch.out).find("is being worked on by vegdune-run (process " + std::to_string(tool.pid) + ")"),
              std::string::npos)
        << read_file(batch.out);
    ::kill(tool.pid, SIGTERM);
    EXPECT_EQ(tool.wait(), 128 + SIGTERM);
}

TEST(BatchSignals, AStopSignalSavesTheLandscapeAndEndsWith128PlusTheSignal) {
    // The expected statuses are 130 for SIGINT (2) and 143 for SIGTERM (15).
    for (const int signal : {SIGINT, SIGTERM}) {
        scratch s;
        make_run(s / "run", LONG_RUN);
        const std::string before = read_file(s / "run/heights.txt");
        child batch({VEGDUNE_BINARY}, s / "run", s / "batch");
        // Seeing the second iteration announced means there is work to lose, which lets the test
        // demand that the saved heights differ from the input.
        batch.wait_for("iteration number: 2");
        ::kill(batch.pid, signal);
        EXPECT_EQ(batch.wait(), 128 + signal);
        const std::string out = read_file(batch.out);
        const std::string tail = "\n\nstart saving  .....  saving complete\nStopped by signal " +
                                 std::to_string(signal) + ": the landscape was saved as it stood\n";
        // Guards the subtraction below: with a shorter output it would wrap around and substr
        // would throw.
        ASSERT_GE(out.size(), tail.size());
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
        EXPECT_EQ(out.find("Executed succesfully!"), std::string::npos);
        const std::string saved = read_file(s / "run/outputheights.txt");
        EXPECT_FALSE(saved.empty());
        EXPECT_NE(saved, before) << "the iterations run were lost";
        // An orderly stop clears the lock file away.
        EXPECT_FALSE(fs::exists(s / ("run/" + std::string(RUN_LOCK_NAME))));
    }
}

TEST(FileSizeLimit, AWritePastTheLimitIsARefusedSaveNotAKill) {
    scratch s;
    // The grid has 20,000 cells; even at a digit and a space each, a height file takes 40,000
    // bytes, past the limit of 30,000.
    make_run(s / "run", {"--size", "200x100", "--iterations", "1"});
    // Inputs of some 60 kB; a limit of 30 kB lets the record be written but no result.
    child batch({VEGDUNE_BINARY}, s / "run", s / "batch", 30000);
    // The child starts with SIGXFSZ at its default, which kills. Unless the program deals with the
    // signal itself, this would be 128 + SIGXFSZ.
    EXPECT_EQ(batch.wait(), EXIT_REFUSED);
    EXPECT_NE(read_file(batch.out).find("File too large; no result was changed"), std::string::npos)
        << read_file(batch.out);
    // The same directory is used again, so the refused batch run must also have let go of its
    // lock.
    child tool({VEGDUNE_RUN_BINARY, ".", "--seed", "2", "--progress", "none"}, s / "run", s / "tool", 30000);
    EXPECT_EQ(tool.wait(), EXIT_REFUSED);
    EXPECT_NE(read_file(tool.err).find("File too large; no result was changed"), std::string::npos)
        << read_file(tool.err);
    // The record must not be left saying the run is still going; it has to end with the refusal.
    const std::string record = read_file(s / "run/run.json");
    EXPECT_EQ(record.find("\"running\""), std::string::npos) << record;
    EXPECT_NE(record.find("refused: "), std::string::npos) << record;
    for (const char* name : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
        EXPECT_FALSE(fs::exists(s / "run/" + name)) << name;
    }
    // Looks for any name containing "output", so a partly written file under a temporary name of
    // that kind counts as well.
    for (const auto& entry : fs::directory_iterator(s / "run")) {
        EXPECT_EQ(entry.path().filename().string().find("output"), std::string::npos) << entry.path();
    }
}

} // namespace
