#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
