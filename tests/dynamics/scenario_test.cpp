// The scenario run: its clocks, the accumulator of drawn cells, calm periods,
// the cycle of the 12 periods, the console messages and their order, and what
// a run must conserve.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/landscapes.h"
#include "support/test_calls.h"
#include "dynamics/scenario.h"
#include "model/scenario_rules.h"
#include "dynamics/transport.h"
#include "random/ranmar.h"
#include "support/ranmar_drive.h"
#include "support/run_dir.h"

namespace {

using vegdune_test::same_state;

const std::string SEASON = "     Evaluating seasonal response of vegetation\n";

std::string iteration_line(long long n) { return "\niteration number: " + std::to_string(n); }

// A level sand sheet of three slabs, bare of vegetation, with every period calm
// and of length 0 and no run length: each test sets what it needs.
std::unique_ptr<model_record> make_record(int size_x, int size_y, int veg_type) {
    test_support::land_spec wanted;
    wanted.size_x = size_x;
    wanted.size_y = size_y;
    wanted.veg_type = veg_type;
    wanted.fill = cell{3, 0.0f, 0};
    return test_support::make_record(wanted);
}

void set_periods(model_record& record, std::initializer_list<wind_period> periods) {
    int k = 0;
    for (const wind_period& p : periods) record.periods[k++] = p;
    for (; k < PERIOD_COUNT; ++k) record.periods[k] = wind_period{0, 0, 0};
}

// Sand with some relief and patchy vegetation, for windy runs.
void roughen(landscape& land) {
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            cell_ref c = land.cells[x][y];
            c.height = static_cast<std::int16_t>(3 + (x * 7 + y * 3) % 5 + (x == 2 && y == 2 ? 4 : 0));
            c.vegetation = ((x + 2 * y) % 4 == 0) ? 0.6f : 0.1f;
            c.net_change = 0;
        }
    }
}

bool same_cells(const landscape& a, const landscape& b) {
    for (int x = 0; x < (grid_size_allowed(a.size_x, a.size_y) ? a.size_x : 0); ++x) {
        for (int y = 0; y < a.size_y; ++y) {
            const cell& p = a.cells[x][y];
            const cell& q = b.cells[x][y];
            if (p.height != q.height || p.vegetation != q.vegetation || p.net_change != q.net_change) return false;
        }
    }
    return true;
}

bool same_heights_and_vegetation(const landscape& a, const landscape& b) {
    for (int x = 0; x < a.size_x; ++x) {
        for (int y = 0; y < a.size_y; ++y) {
            const cell& p = a.cells[x][y];
            const cell& q = b.cells[x][y];
            if (p.height != q.height || p.vegetation != q.vegetation) return false;
        }
    }
    return true;
}

long long height_sum(const landscape& land) {
    long long sum = 0;
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) sum += land.cells[x][y].height;
    }
    return sum;
}

// Keeps what the run looked like at each completed iteration.
struct recorder : scenario_observer {
    std::vector<int> iterations;
    std::vector<ranmar_state> states;
    std::vector<std::unique_ptr<landscape>> lands; // only when keep_lands
    bool keep_lands = false;
    int stop_after = 0; // > 0: end the run from outside at that iteration

    struct stop {};

    void iteration_done(int iteration, const model_record& record, const scenario_position&,
                        const ranmar_state&) override {
        iterations.push_back(iteration);
        states.push_back(ranmar);
        if (keep_lands) lands.push_back(std::make_unique<landscape>(record.land));
        if (stop_after > 0 && iteration == stop_after) throw stop{};
    }
};

std::string run_captured(model_record& record, scenario_observer* observer = nullptr, bool print = true) {
    scenario_hooks options;
    options.print_progress = print;
    options.observer = observer;
    testing::internal::CaptureStdout();
    try {
        run_scenario(record, options);
    } catch (...) {
        testing::internal::GetCapturedStdout();
        throw;
    }
    return testing::internal::GetCapturedStdout();
}

using ScenarioRun = vegdune_test::ranmar_guard;

TEST_F(ScenarioRun, WithoutRunLengthOrCellsNothingHappens) {
    const struct {
        int total_iterations;
        int size_x;
        int size_y;
    } cases[] = {{0, 4, 3}, {-2, 4, 3}, {INT_MIN, 4, 3}, {3, 0, 3}, {3, 4, 0}, {3, -4, -3}, {3, GRID_MAX + 1, 1}};
    for (const auto& c : cases) {
        auto record = make_record(c.size_x, c.size_y, 1);
        set_periods(*record, {{1, 0, 2}, {0, 0, 2}});
        record->total_iterations = c.total_iterations;
        record->season_iterations = 0; // a season after every step, if any step ran
        const bool holds_cells = grid_size_allowed(c.size_x, c.size_y); // (4, 3) grids only
        if (holds_cells) record->land.cells[1][1].net_change = 4;
        auto before = std::make_unique<model_record>(*record);
        ranmar_init(1802, 11);
        const ranmar_state seeded = ranmar;
        EXPECT_EQ(run_captured(*record), "") << c.total_iterations << " " << c.size_x << "x" << c.size_y;
        EXPECT_TRUE(same_state(ranmar, seeded));
        EXPECT_TRUE(same_cells(record->land, before->land));
        if (holds_cells) {
            EXPECT_EQ(record->land.cells[1][1].net_change, 4);
        }
    }
}

TEST_F(ScenarioRun, CalmPeriodTakesCellCountEmptyStepsPerIterationAndDrawsNothing) {
    for (const int season_iterations : {0, -4}) {
        auto record = make_record(4, 5, 3); // 20 cells
        set_periods(*record, {{0, 0, 3}});
        record->total_iterations = 3;
        record->season_iterations = season_iterations; // a season after every step
        auto before = std::make_unique<model_record>(*record);
        ranmar_init(1802, 12);
        const ranmar_state seeded = ranmar;
        const std::string console = run_captured(*record);
        std::string expected;
        for (int step = 1; step <= 60; ++step) {
            if (step % 20 == 0) expected += iteration_line(step / 20);
            expected += SEASON;
        }
        EXPECT_EQ(console, expected) << "season_iterations " << season_iterations;
        EXPECT_TRUE(same_state(ranmar, seeded)) << "a calm step drew from the generator";
        for (int x = 0; x < 4; ++x) {
            for (int y = 0; y < 5; ++y) {
                EXPECT_EQ(record->land.cells[x][y].height, before->land.cells[x][y].height);
                EXPECT_EQ(record->land.cells[x][y].vegetation, 1.0f); // 60 seasons of +0.3
            }
        }
    }
}

TEST_F(ScenarioRun, PeriodsOfZeroOrFewerIterationsArePassedOver) {
    auto record = make_record(3, 2, 1);
    // Only period 2 has a length; the windy periods around it would draw if stepped.
    set_periods(*record, {{1, 0, 0}, {0, 1, -3}, {0, 0, 2}, {-1, 0, INT_MIN}, {2, 2, -1}});
    record->total_iterations = 4;
    record->season_iterations = 1;
    ranmar_init(1802, 13);
    const ranmar_state seeded = ranmar;
    EXPECT_EQ(run_captured(*record), iteration_line(1) + SEASON + iteration_line(2) + SEASON + iteration_line(3) +
                                         SEASON + iteration_line(4) + SEASON);
    EXPECT_TRUE(same_state(ranmar, seeded));
}

TEST_F(ScenarioRun, OtherVegetationTypesSeasonWithoutMessage) {
    for (const int veg_type : {0, 5, -1}) {
        auto record = make_record(3, 2, veg_type);
        set_periods(*record, {{0, 0, 2}});
        record->total_iterations = 2;
        record->season_iterations = 2;
        record->land.cells[0][0] = cell{3, 1.5f, 7};
        record->land.cells[2][1] = cell{3, -0.2f, -2};
        record->land.cells[1][0] = cell{3, 0.25f, 1};
        EXPECT_EQ(run_captured(*record), iteration_line(1) + iteration_line(2)) << veg_type;
        EXPECT_EQ(record->land.cells[0][0].vegetation, 1.0f);
        EXPECT_EQ(record->land.cells[2][1].vegetation, 0.0f);
        EXPECT_EQ(record->land.cells[1][0].vegetation, 0.25f);
        EXPECT_EQ(record->land.cells[0][0].net_change, 0);
        EXPECT_EQ(record->land.cells[2][1].net_change, 0);
        EXPECT_EQ(record->land.cells[1][0].net_change, 0);
    }
}

TEST_F(ScenarioRun, IterationMessageComesBeforeItsSeasonAndTheLastSeasonBeforeTheEnd) {
    // Calm: seasons every 2 iterations of 6 cells; type 3 adds 0.3 each season.
    auto record = make_record(3, 2, 3);
    set_periods(*record, {{0, 0, 5}});
    record->total_iterations = 4;
    record->season_iterations = 2;
    recorder seen;
    seen.keep_lands = true;
    const std::string console = run_captured(*record, &seen);
    EXPECT_EQ(console, iteration_line(1) + iteration_line(2) + SEASON + iteration_line(3) + iteration_line(4) + SEASON);
    ASSERT_EQ(seen.iterations, (std::vector<int>{1, 2, 3, 4}));
    // The observer sees an iteration after its season.
    EXPECT_EQ(seen.lands[0]->cells[0][0].vegetation, 0.0f);
    EXPECT_EQ(seen.lands[1]->cells[0][0].vegetation, 0.3f);
    EXPECT_EQ(seen.lands[2]->cells[0][0].vegetation, 0.3f);
    const float two_seasons = static_cast<float>(static_cast<double>(0.3f) + static_cast<double>(0.3f));
    EXPECT_EQ(seen.lands[3]->cells[0][0].vegetation, two_seasons);
    // The step that ends the run also ended a season: the vegetation responded.
    EXPECT_EQ(record->land.cells[2][1].vegetation, two_seasons);
}

// The accumulator example: a 10 x 10 sheet of one slab under full vegetation,
// which never gives up sand, around one bare-of-vegetation column that always
// does, so that an event draws cells until it hits the column. With the
// generator seeded (65, 6536) the first three events draw 30, 50 and 40 cells.
std::unique_ptr<model_record> column_record() {
    auto record = make_record(10, 10, 2);
    for (int x = 0; x < 10; ++x) {
        for (int y = 0; y < 10; ++y) record->land.cells[x][y] = cell{1, 1.0f, 0};
    }
    record->land.cells[4][4] = cell{6, 0.0f, 0};
    return record;
}

TEST_F(ScenarioRun, ThreeEventsOfThirtyFiftyAndFortyDrawsMakeTheFirstIteration) {
    const wind_period wind{1, 0, 1};
    auto replay = column_record();
    ranmar_init(65, 6536);
    const ranmar_state seeded = ranmar;
    std::vector<int> counts;
    for (int event = 0; event < 3; ++event) counts.push_back(transport_slab(replay->land, wind));
    ASSERT_EQ(counts, (std::vector<int>{30, 50, 40})) << "the column landscape no longer draws as it did";
    const ranmar_state after_three = ranmar;

    // Type 2 leaves this landscape's vegetation as it is (the column stays at 0,
    // the covered cells at 1), so a season after every event shows each event
    // on the console without changing the course of the run.
    auto record = column_record();
    set_periods(*record, {wind});
    record->total_iterations = 1;
    record->season_iterations = 0;
    ranmar = seeded;
    const std::string console = run_captured(*record);
    // Accumulator 30, 80, 120: only the third event completes the iteration.
    EXPECT_EQ(console, SEASON + SEASON + iteration_line(1) + SEASON);
    EXPECT_TRUE(same_state(ranmar, after_three));
    EXPECT_TRUE(same_heights_and_vegetation(record->land, replay->land));
}

TEST_F(ScenarioRun, DrawsBeyondAnIterationAreDroppedNotCarriedOver) {
    // Sparse erosion (vegetation 0.7) makes events draw several cells, so the
    // sum often passes the cell count.
    const wind_period wind{1, 1, 50};
    const auto fresh = [] {
        auto record = make_record(8, 6, 1);
        roughen(record->land);
        for (int x = 0; x < 8; ++x) {
            for (int y = 0; y < 6; ++y) record->land.cells[x][y].vegetation = 0.7f;
        }
        return record;
    };
    constexpr int ITERATIONS = 6;
    const int cell_count = 48;

    auto replay = fresh();
    ranmar_init(1802, 14);
    const ranmar_state seeded = ranmar;
    std::vector<int> counts;
    std::vector<ranmar_state> after_event;
    std::vector<std::size_t> completing; // index of the event that completes each iteration
    int sum = 0;
    while (completing.size() < ITERATIONS) {
        counts.push_back(transport_slab(replay->land, wind));
        after_event.push_back(ranmar);
        sum += counts.back();
        if (sum >= cell_count) {
            completing.push_back(counts.size() - 1);
            sum = 0;
        }
    }
    // Carrying the excess over would end some iteration at another event.
    std::vector<std::size_t> carrying;
    int carried = 0;
    for (std::size_t e = 0; e < counts.size() && carrying.size() < ITERATIONS; ++e) {
        carried += counts[e];
        if (carried >= cell_count) {
            carrying.push_back(e);
            carried -= cell_count;
        }
    }
    ASSERT_NE(carrying, completing) << "this seed does not tell dropping from carrying";

    auto record = fresh();
    set_periods(*record, {wind});
    record->total_iterations = ITERATIONS;
    record->season_iterations = 1000; // no season to change the course
    ranmar = seeded;
    recorder seen;
    std::string expected;
    for (int n = 1; n <= ITERATIONS; ++n) expected += iteration_line(n);
    EXPECT_EQ(run_captured(*record, &seen), expected);
    ASSERT_EQ(seen.states.size(), completing.size());
    for (std::size_t n = 0; n < completing.size(); ++n) {
        EXPECT_TRUE(same_state(seen.states[n], after_event[completing[n]])) << "iteration " << n + 1;
    }
    EXPECT_TRUE(same_state(ranmar, after_event.back())) << "an event ran after the last iteration";
    EXPECT_TRUE(same_cells(record->land, replay->land));
}

TEST_F(ScenarioRun, SeasonAfterEveryEventWhenSeasonLengthIsZero) {
    // Each event, also one that completes no iteration, is followed by a season.
    auto record = make_record(8, 6, 4);
    roughen(record->land);
    set_periods(*record, {{2, 0, 3}});
    record->total_iterations = 2;
    record->season_iterations = 0;
    ranmar_init(1802, 15);
    const std::string console = run_captured(*record);
    // Every line is a season message; the iteration messages stand at the front
    // of two of them.
    std::size_t seasons = 0;
    for (std::size_t at = console.find(SEASON); at != std::string::npos; at = console.find(SEASON, at + 1)) ++seasons;
    std::string stripped = console;
    for (std::size_t at; (at = stripped.find(SEASON)) != std::string::npos;) stripped.erase(at, SEASON.size());
    EXPECT_EQ(stripped, iteration_line(1) + iteration_line(2));
    EXPECT_GT(seasons, 2u);
    EXPECT_EQ(console.substr(console.size() - SEASON.size()), SEASON);
    EXPECT_NE(console.find(iteration_line(2) + SEASON), std::string::npos);
}

TEST_F(ScenarioRun, PeriodsCycleAfterTheTwelfthAndTheRunEndsInsideAPeriod) {
    // Windy period 0 (2 iterations), calm period 1 (2), periods 2 to 10 passed
    // over, windy period 11 (1): a cycle of W W C C W. Eleven iterations end in
    // the first iteration of period 0's third turn.
    auto record = make_record(6, 5, 1);
    roughen(record->land);
    set_periods(*record, {{1, 0, 2}, {0, 0, 2}, {0, 0, 0}, {3, 0, 0}, {0, 0, -1}});
    record->periods[11] = wind_period{0, 1, 1};
    record->total_iterations = 11;
    record->season_iterations = 1000;
    ranmar_init(1802, 16);
    ranmar_state previous = ranmar;
    recorder seen;
    std::string expected;
    for (int n = 1; n <= 11; ++n) expected += iteration_line(n);
    EXPECT_EQ(run_captured(*record, &seen), expected);
    std::string pattern;
    for (const ranmar_state& s : seen.states) {
        pattern += same_state(s, previous) ? 'C' : 'W';
        previous = s;
    }
    EXPECT_EQ(pattern, "WWCCWWWCCWW");
    EXPECT_TRUE(same_state(ranmar, seen.states.back())) << "the run went on past its length";
}

TEST_F(ScenarioRun, SandIsConservedAndSeasonsLeaveVegetationInRange) {
    for (int veg_type = 1; veg_type <= 4; ++veg_type) {
        auto record = make_record(12, 10, veg_type);
        roughen(record->land);
        record->land.cells[3][4].vegetation = 1.3f; // out of range until the first season
        record->land.cells[7][1].vegetation = -0.1f;
        set_periods(*record, {{2, 1, 2}, {0, 0, 1}, {-1, -2, 2}});
        record->total_iterations = 6;
        record->season_iterations = 2;
        const long long sand = height_sum(record->land);
        ranmar_init(1802, 20 + veg_type);
        struct invariants : recorder {
            long long sand = 0;
            void iteration_done(int iteration, const model_record& record, const scenario_position& at,
                                const ranmar_state& rng) override {
                recorder::iteration_done(iteration, record, at, rng);
                const landscape& land = record.land;
                EXPECT_EQ(height_sum(land), sand) << "iteration " << iteration;
                long long net = 0;
                for (int x = 0; x < land.size_x; ++x) {
                    for (int y = 0; y < land.size_y; ++y) {
                        const cell& c = land.cells[x][y];
                        net += c.net_change;
                        if (iteration % 2 == 0) {
                            EXPECT_EQ(c.net_change, 0);
                            EXPECT_GE(c.vegetation, 0.0f);
                            EXPECT_LE(c.vegetation, 1.0f);
                        }
                    }
                }
                EXPECT_EQ(net, 0) << "slabs gained and lost do not balance at iteration " << iteration;
            }
        } check;
        check.sand = sand;
        run_captured(*record, &check);
        EXPECT_EQ(check.iterations.size(), 6u) << "type " << veg_type;
        EXPECT_EQ(height_sum(record->land), sand) << "type " << veg_type;
    }
}

TEST_F(ScenarioRun, QuietRunGoesTheSameWayWithoutMessages) {
    const auto fresh = [] {
        auto record = make_record(9, 7, 1);
        roughen(record->land);
        set_periods(*record, {{1, 2, 2}, {0, 0, 1}, {-2, 0, 1}});
        record->total_iterations = 5;
        record->season_iterations = 2;
        return record;
    };
    auto loud = fresh();
    ranmar_init(1802, 17);
    const ranmar_state seeded = ranmar;
    recorder loud_seen;
    EXPECT_NE(run_captured(*loud, &loud_seen), "");
    const ranmar_state loud_end = ranmar;

    auto quiet = fresh();
    ranmar = seeded;
    recorder quiet_seen;
    EXPECT_EQ(run_captured(*quiet, &quiet_seen, false), "");
    EXPECT_TRUE(same_state(ranmar, loud_end));
    EXPECT_TRUE(same_cells(quiet->land, loud->land));
    EXPECT_EQ(quiet_seen.iterations, loud_seen.iterations);
}

TEST_F(ScenarioRun, ScenarioThatCannotAdvanceReturnsAtOnce) {
    auto record = make_record(4, 3, 1);
    roughen(record->land);
    set_periods(*record, {{1, 0, 0}, {0, 0, -2}});
    record->total_iterations = 5;
    record->season_iterations = 0;
    record->land.cells[0][0].net_change = 3;
    EXPECT_FALSE(scenario_can_advance(*record));
    auto before = std::make_unique<model_record>(*record);
    ranmar_init(1802, 18);
    const ranmar_state seeded = ranmar;
    EXPECT_EQ(run_captured(*record), "");
    EXPECT_TRUE(same_state(ranmar, seeded));
    EXPECT_TRUE(same_cells(record->land, before->land));
}

TEST(ScenarioRefusal, ScenarioThatCouldNeverEndIsRefusedAtLoading) {
    const std::string periods_zero = "0 0 0\n1 0 0\n0 1 0\n-1 0 0\n0 0 0\n2 2 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
    const std::string periods_mixed = "0 0 -1\n1 0 0\n0 1 -5\n-1 0 0\n0 0 0\n2 2 -2147483648\n"
                                      "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n";
    for (const std::string& periods : {periods_zero, periods_mixed}) {
        test_support::run_dir dir;
        test_support::run_files files;
        files.scenario = periods + "5\n1\n";
        test_support::write_run(dir, files);
        const std::vector<std::string> inputs = dir.list();
        const auto result = test_support::run_vegdune(dir);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "\n\n\nstart loading  .....  \nBad value in file: scenario.txt: total_iterations is 5, "
                                 "but every one of the 12 periods lasts 0 iterations or less, so the run could never "
                                 "end\n");
        EXPECT_EQ(dir.list(), inputs) << "a refused run wrote results";
    }
    // Without a run length the same periods are a run that does nothing.
    test_support::run_dir dir;
    test_support::run_files files;
    files.scenario = periods_zero + "0\n1\n";
    test_support::write_run(dir, files);
    const auto result = test_support::run_vegdune(dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, test_support::good_transcript());
    EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
}

// The clocks are wide: on a full 701 x 701 grid (491,401 cells) 4,371
// iterations are 2,147,913,771 units, past the 32-bit range, where narrow
// clocks would wrap to a negative length. Calm steps are cheap, so one or two
// iterations of such a scenario can be played out in full.
class WideClocks : public vegdune_test::ranmar_guard {
protected:
    static constexpr int PAST_32_BITS = 4371;
    void SetUp() override {
        vegdune_test::ranmar_guard::SetUp();
        record = make_record(701, 701, 3);
        record->land.cells[10][20].vegetation = 0.5f;
        record->land.cells[700][700].net_change = 2;
        ranmar_init(1802, 19);
        seeded = ranmar;
    }
    std::unique_ptr<model_record> record;
    ranmar_state seeded{};
};

TEST_F(WideClocks, LongSeasonDoesNotComeEarly) {
    set_periods(*record, {{0, 0, 2}});
    record->total_iterations = 1;
    // 8,741 iterations are 4,295,336,141 units; wrapped to 32 bits they would
    // be 368,845, and a season would come inside the first iteration.
    record->season_iterations = 8741;
    EXPECT_EQ(run_captured(*record), iteration_line(1));
    EXPECT_EQ(record->land.cells[10][20].vegetation, 0.5f);
    EXPECT_EQ(record->land.cells[700][700].net_change, 2);
}

TEST_F(WideClocks, LongPeriodIsPlayedNotPassedOver) {
    // Wrapped, period 0 would be passed over and the wind of period 1 would blow.
    set_periods(*record, {{0, 0, PAST_32_BITS}, {1, 0, 1}});
    record->total_iterations = 1;
    record->season_iterations = INT_MAX;
    EXPECT_EQ(run_captured(*record), iteration_line(1));
    EXPECT_TRUE(same_state(ranmar, seeded));
}

TEST_F(WideClocks, LongRunRunsAndCountsOn) {
    // Wrapped, a run of 4,371 iterations would do nothing. INT_MAX iterations
    // of a full grid are 1.05e15 units and must not overflow either.
    for (const int total : {PAST_32_BITS, INT_MAX}) {
        set_periods(*record, {{0, 0, 1}, {0, 0, INT_MAX}});
        record->total_iterations = total;
        record->season_iterations = 1;
        recorder stopper;
        stopper.stop_after = 2;
        std::string console;
        testing::internal::CaptureStdout();
        try {
            scenario_hooks options;
            options.observer = &stopper;
            run_scenario(*record, options);
        } catch (const recorder::stop&) {
        }
        console = testing::internal::GetCapturedStdout();
        EXPECT_EQ(console, iteration_line(1) + SEASON + iteration_line(2) + SEASON) << total;
        EXPECT_EQ(stopper.iterations, (std::vector<int>{1, 2}));
    }
}

} // namespace
