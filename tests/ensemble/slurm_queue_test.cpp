#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ensemble/plan.h"
#include "ensemble/slurm.h"

namespace {

using tasks = std::vector<std::pair<std::string, std::string>>;

struct listing_case {
    const char* squeue_output;
    tasks unfinished;
};

void PrintTo(const listing_case& c, std::ostream* out) { *out << '"' << c.squeue_output << '"'; }

class UnfinishedTasks : public testing::TestWithParam<listing_case> {};

// A task between its stop and its next start (REQUEUED) must keep a wait going
// and keep a local run off its member; squeue's default listing hides it.
TEST_P(UnfinishedTasks, AreThoseThatMayStillRun) {
    EXPECT_EQ(ensemble::unfinished_tasks(GetParam().squeue_output), GetParam().unfinished);
}

INSTANTIATE_TEST_SUITE_P(
    OfAnArray, UnfinishedTasks,
    testing::Values(
        listing_case{"", {}},
        listing_case{"0 COMPLETED\n1 FAILED\n2 CANCELLED\n3 TIMEOUT\n", {}},
        listing_case{"0 NODE_FAIL\n1 OUT_OF_MEMORY\n2 BOOT_FAIL\n3 DEADLINE\n4 PREEMPTED\n", {}},
        listing_case{"0 REQUEUED\n", {{"0", "REQUEUED"}}},
        listing_case{"0 COMPLETED\n1 REQUEUE_HOLD\n2 RUNNING\n", {{"1", "REQUEUE_HOLD"}, {"2", "RUNNING"}}},
        listing_case{"3 PENDING\n4 PENDING\n5 PENDING", {{"3", "PENDING"}, {"4", "PENDING"}, {"5", "PENDING"}}},
        listing_case{"0 COMPLETING\n1 SUSPENDED\n2 SPECIAL_EXIT\n3 CONFIGURING\n4 RESIZING\n5 REQUEUE_FED\n",
                     {{"0", "COMPLETING"},
                      {"1", "SUSPENDED"},
                      {"2", "SPECIAL_EXIT"},
                      {"3", "CONFIGURING"},
                      {"4", "RESIZING"},
                      {"5", "REQUEUE_FED"}}},
        // Blank lines and a line without a state are no tasks.
        listing_case{"\n0 RUNNING\n\n7\n", {{"0", "RUNNING"}}}));

} // namespace

namespace {

// Time limits as sbatch takes them; -1 none, -2 no time.
TEST(SlurmTime, ReadsEveryFormSbatchTakes) {
    const struct {
        const char* text;
        long long seconds;
    } cases[] = {
        {"30", 1800},        {"0:04:00", 240},   {"4:30", 270},          {"2-0", 172800},  {"1-2:30", 95400},
        {"1-00:00:10", 86410}, {"UNLIMITED", -1}, {"INFINITE", -1},      {"banana", -2},   {"1h", -2},
        {"", -2},            {"1:2:3:4", -2},    {"-5", -2},             {"1-", -2},       {"1-2-3", -2},
        {":30", -2},         {"12345678901", -2},
    };
    for (const auto& c : cases) EXPECT_EQ(ensemble::slurm_time_seconds(c.text), c.seconds) << c.text;
}

} // namespace

namespace {

// A limit no longer than the warning before it would have every task stop as
// it starts and queue itself again, for ever; one sbatch cannot read would
// fail only at the submit.
TEST(SlurmTime, ALimitThatLeavesNoTimeBeforeTheWarningIsRefused) {
    const struct {
        const char* time;
        int signal_before;
        const char* refusal; // a part of it; empty: taken
    } cases[] = {
        {"0:04:00", 300, "gives each task 240 s, but USR1 comes --signal-before 300 s before the end"},
        {"5", 300, "gives each task 300 s"},
        {"0:05:01", 300, ""},
        {"1", 0, ""},
        {"UNLIMITED", 300, ""},
        {"", 300, ""},
        {"1h", 300, "--time 1h is not a time limit sbatch takes"},
    };
    for (const auto& c : cases) {
        ensemble::slurm_settings settings;
        settings.dir = "/nonexistent/ensemble";
        settings.time = c.time;
        settings.signal_before = c.signal_before;
        std::string said;
        try {
            ensemble::write_array_script(settings, ensemble::manifest{});
        } catch (const ensemble::refusal& refused) {
            said = refused.what();
        }
        if (*c.refusal == '\0') {
            EXPECT_EQ(said, "") << c.time;
        } else {
            EXPECT_NE(said.find(c.refusal), std::string::npos) << c.time << ": " << said;
        }
    }
}

} // namespace
