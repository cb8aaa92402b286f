// The run flow: each run owns its generator, so runs in one process, on one
// thread or several at once, give the bits of separate processes; and a run
// stopped between iterations goes on to the very bits of one left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/run_files.h"
#include "run/run_flow.h"
#include "support/same_run.h"

namespace {

// The two kept regression runs: 40 x 30, periods with calms and negative winds, seasons.
std::unique_ptr<simulation> kept_run(const char* name, int seed) {
    const std::string dir = std::string(VEGDUNE_SOURCE_DIR) + "/tests/data/regression/" + name;
    const run_names names{"scenario.txt", "parameters.txt", "heights.txt", "vegetation.txt", "changes.txt"};
    auto record = std::make_unique<model_record>();
    load_run_files(*record, names, dir);
    auto run = std::make_unique<simulation>(std::move(record), dir, names);
    run->seed(seed_source::fixed(seed));
    return run;
}

scenario_hooks quiet() {
    scenario_hooks hooks;
    hooks.print_progress = false;
    return hooks;
}

using test_support::same_cells;

bool same_stream(const ranmar_state& a, const ranmar_state& b) { return test_support::same_generator(a, b); }

struct run_case {
    const char* name;
    int seed;
};

TEST(RunFlow, RunsOnSeveralThreadsAtOnceGiveTheBitsOfRunsAlone) {
    const run_case cases[] = {{"grassland", 7}, {"scrub", 123}, {"grassland", 999}, {"scrub", 30081}};
    std::vector<std::unique_ptr<simulation>> alone;
    for (const run_case& c : cases) {
        alone.push_back(kept_run(c.name, c.seed));
        ASSERT_EQ(alone.back()->advance(quiet()), scenario_end::complete);
    }
    // Four runs at once, twice over, each on a thread of its own.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<simulation>> together;
        for (const run_case& c : cases) together.push_back(kept_run(c.name, c.seed));
        std::vector<std::thread> threads;
        for (auto& run : together) threads.emplace_back([&run] { run->advance(quiet()); });
        for (std::thread& t : threads) t.join();
        for (std::size_t k = 0; k < together.size(); ++k) {
            EXPECT_TRUE(same_cells(together[k]->land(), alone[k]->land())) << cases[k].name << " " << cases[k].seed;
            EXPECT_TRUE(same_stream(together[k]->generator(), alone[k]->generator())) << cases[k].name;
        }
    }
}

TEST(RunFlow, DifferentSeedsGiveDifferentRuns) {
    auto a = kept_run("grassland", 1);
    auto b = kept_run("grassland", 2);
    a->advance(quiet());
    b->advance(quiet());
    EXPECT_FALSE(same_cells(a->land(), b->land()));
}

// Stopping after any iteration and going on is the same run: the position and
// the generator are all that carries over besides the landscape.
TEST(RunFlow, AdvancingInStepsIsTheSameAsOneAdvance) {
    for (const run_case& c : {run_case{"grassland", 11}, run_case{"scrub", 5}}) {
        auto whole = kept_run(c.name, c.seed);
        whole->advance(quiet());
        for (const int step : {1, 2, 3, 5}) {
            auto stepped = kept_run(c.name, c.seed);
            int advances = 0;
            for (std::int64_t until = step;; until += step) {
                scenario_hooks hooks = quiet();
                hooks.stop_after_iteration = until;
                ++advances;
                if (stepped->advance(hooks) == scenario_end::complete) break;
                EXPECT_EQ(stepped->iteration(), until);
            }
            EXPECT_GT(advances, 1);
            EXPECT_TRUE(same_cells(stepped->land(), whole->land())) << c.name << " in steps of " << step;
            EXPECT_TRUE(same_stream(stepped->generator(), whole->generator())) << c.name << " step " << step;
            EXPECT_EQ(stepped->position().run_clock, whole->position().run_clock);
        }
    }
}

// A stop request already set stops the run before its first event: nothing moves.
TEST(RunFlow, AStopRequestBeforeTheFirstEventChangesNothing) {
    auto run = kept_run("grassland", 3);
    auto untouched = kept_run("grassland", 3);
    std::atomic<bool> stop{true};
    scenario_hooks hooks = quiet();
    hooks.stop_request = &stop;
    EXPECT_EQ(run->advance(hooks), scenario_end::stop_requested);
    EXPECT_TRUE(same_cells(run->land(), untouched->land()));
    EXPECT_TRUE(same_stream(run->generator(), untouched->generator()));
    EXPECT_EQ(run->position().run_clock, 0);
    // Released, it goes on as a run never stopped.
    stop = false;
    run->advance(hooks);
    untouched->advance(quiet());
    EXPECT_TRUE(same_cells(run->land(), untouched->land()));
}

} // namespace
