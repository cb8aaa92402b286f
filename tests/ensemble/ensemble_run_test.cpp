#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ensemble/plan.h"
#include "tests/app/tool_test_support.h"
#include "tests/ensemble/ensemble_test_support.h"

namespace {

using namespace ensemble;
using namespace ensemble_test;
namespace fs = std::filesystem;

// Each member run alone in a copy of its directory, as a user would: vegdune-run DIR --seed K.
void run_alone(const std::string& ens, const std::string& copies) {
    for (const member& m : read_manifest(ens).members) {
        const std::string copy = copies + "/" + m.id;
        fs::create_directories(copies);
        fs::copy(ens + "/" + m.dir, copy, fs::copy_options::recursive);
        const captured alone = run_captured({tool("vegdune-run"), copy, "--seed", std::to_string(m.seed), "--progress", "none"});
        ASSERT_EQ(alone.status, 0) << alone.output;
    }
}

void expect_same_results(const std::string& ens, const std::string& copies) {
    for (const member& m : read_manifest(ens).members) {
        for (const char* result : RESULTS) {
            const std::string mine = tool_test::read_file(ens + "/" + m.dir + "/" + result);
            EXPECT_FALSE(mine.empty()) << m.id << " " << result;
            EXPECT_EQ(mine, tool_test::read_file(copies + "/" + m.id + "/" + result)) << m.id << " " << result;
        }
    }
}

local_settings local(const std::string& ens, int jobs) {
    local_settings s;
    s.dir = ens;
    s.jobs = jobs;
    s.checkpoint_every = 2;
    s.program = probe_run_program(tool("vegdune-run"));
    return s;
}

TEST(RunLocally, GivesByteForByteTheResultsOfEachMemberRunAlone) {
    tool_test::scratch s;
    create_settings c = small(s / "ens", 8);
    c.vary = {parse_vary("cover=0.05,0.3"), parse_vary("p_sand=0.5,0.7")};
    c.seeds = {0, 17, 999};
    make(c);
    run_alone(s / "ens", s / "alone");
    std::ostringstream progress;
    const local_summary summary = run_locally(local(s / "ens", 5), progress);
    EXPECT_EQ(summary.done, 12);
    EXPECT_EQ(summary.ran, 12);
    EXPECT_EQ(summary.failed, 0);
    expect_same_results(s / "ens", s / "alone");
    for (const member& m : read_manifest(s / "ens").members) EXPECT_EQ(m.state, member_state::complete) << m.id;
    EXPECT_NE(progress.str().find("12/12 done, 0 running, 0 failed"), std::string::npos) << progress.str();

    // Run again: nothing left to do, nothing touched.
    const auto stamp = fs::last_write_time(s / "ens/members/m0001/outputheights.txt");
    const local_summary again = run_locally(local(s / "ens", 5), progress);
    EXPECT_EQ(again.ran, 0);
    EXPECT_EQ(again.done, 12);
    EXPECT_EQ(fs::last_write_time(s / "ens/members/m0001/outputheights.txt"), stamp);
}

TEST(RunLocally, AFailingMemberIsRecordedAndTheOthersRunOn) {
    tool_test::scratch s;
    create_settings c = small(s / "ens");
    c.seeds = {1, 2, 3, 4};
    make(c);
    // A grid spoiled after creation: the run refuses it.
    tool_test::write_file(s / "ens/members/m0002/heights.txt", "1 2 x\n");
    std::ostringstream progress;
    const local_summary summary = run_locally(local(s / "ens", 2), progress);
    EXPECT_EQ(summary.done, 3);
    EXPECT_EQ(summary.failed, 1);
    const manifest m = read_manifest(s / "ens");
    EXPECT_EQ(m.members[1].state, member_state::failed);
    EXPECT_NE(m.members[1].message.find("exit status 1"), std::string::npos) << m.members[1].message;
    EXPECT_NE(m.members[1].message.find("heights.txt"), std::string::npos) << m.members[1].message;
    for (int i : {0, 2, 3}) EXPECT_EQ(m.members[i].state, member_state::complete);
    // Mended, the failed member runs on the next call; the others are skipped.
    fs::copy_file(s / "ens/members/m0001/heights.txt", s / "ens/members/m0002/heights.txt",
                  fs::copy_options::overwrite_existing);
    const local_summary again = run_locally(local(s / "ens", 2), progress);
    EXPECT_EQ(again.ran, 1);
    EXPECT_EQ(again.done, 4);
}

TEST(RunLocally, OneRunnerAtATime) {
    tool_test::scratch s;
    create_settings c = small(s / "ens");
    make(c);
    // A second runner finds the lock held by the first (here: held by the test itself).
    const int fd = ::open((s / "ens/.run.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    std::ostringstream progress;
    std::string message;
    try {
        run_locally(local(s / "ens", 1), progress);
    } catch (const refusal& r) {
        message = r.what();
    }
    ::close(fd);
    EXPECT_NE(message.find("is being run by another process"), std::string::npos) << message;
}

// Ctrl-C reaches the ensemble program, which passes it on to its members and
// waits for them; the next run finishes the ensemble with the same bytes.
TEST(EnsembleProgram, CtrlCStopsEveryMemberAndARerunCompletesThem) {
    tool_test::scratch s;
    create_settings c = small(s / "ens");
    c.init_options = {{"--preset", "transverse"}, {"--size", "80"}, {"--iterations", "1200"}};
    c.seeds = {1, 2, 3, 4};
    make(c);
    run_alone(s / "ens", s / "alone");
    const pid_t runner = spawn({tool("vegdune-ensemble"), "run", s / "ens", "-j", "2", "--checkpoint-every", "100"},
                               {s / "ensemble.log", false});
    // Until the first two members run and have said so in their logs (their
    // stop handlers are in place by then); a loaded machine may take seconds.
    const auto both_started = [&] {
        int started = 0;
        for (const member& m : read_manifest(s / "ens").members) {
            const fs::path log = s / ("ens/" + m.dir + "/run.log");
            started += m.state == member_state::running && fs::exists(log) &&
                       tool_test::read_file(log).find("vegdune-run:") != std::string::npos;
        }
        return started == 2;
    };
    for (int i = 0; i < 600 && !both_started(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(runner, SIGINT);
    int wait_status = 0;
    ::waitpid(runner, &wait_status, 0);
    const std::string log = tool_test::read_file(s / "ensemble.log");
    ASSERT_TRUE(WIFEXITED(wait_status)) << log;
    EXPECT_EQ(WEXITSTATUS(wait_status), 128 + SIGINT) << log;
    EXPECT_NE(log.find("stopping on signal 2: waiting for 2 running members to checkpoint"), std::string::npos) << log;
    const manifest stopped = read_manifest(s / "ens");
    int stopped_count = 0, pending = 0;
    for (const member& m : stopped.members) {
        EXPECT_NE(m.state, member_state::running) << m.id;
        stopped_count += m.state == member_state::stopped;
        pending += m.state == member_state::pending;
    }
    EXPECT_EQ(stopped_count, 2) << tool_test::read_file(s / "ens/manifest.csv");
    EXPECT_EQ(pending, 2);

    // The stopped members began without snapshots and go on so: asking for some
    // now is refused once, before anything starts, not member by member.
    if (probe_run_program(tool("vegdune-run")).resumes) {
        const std::string before = tool_test::read_file(s / "ens/manifest.csv");
        const captured changed = run_captured({tool("vegdune-ensemble"), "run", s / "ens", "-j", "4", "--every", "50"});
        EXPECT_NE(changed.status, 0) << changed.output;
        EXPECT_NE(changed.output.find("goes on from its checkpoint without snapshots, as it began: run again without "
                                      "--every; nothing was started"),
                  std::string::npos)
            << changed.output;
        EXPECT_EQ(tool_test::read_file(s / "ens/manifest.csv"), before);
    }

    const captured rerun = run_captured({tool("vegdune-ensemble"), "run", s / "ens", "-j", "4"});
    EXPECT_EQ(rerun.status, 0) << rerun.output;
    expect_same_results(s / "ens", s / "alone");
    if (probe_run_program(tool("vegdune-run")).resumes) {
        // The stopped members went on from the checkpoints the stop wrote.
        for (const member& m : stopped.members) {
            if (m.state != member_state::stopped) continue;
            const std::string log = tool_test::read_file(s / ("ens/" + m.dir + "/run.log"));
            EXPECT_NE(log.find("resuming"), std::string::npos) << m.id << ":\n" << log;
        }
    }
}

} // namespace
