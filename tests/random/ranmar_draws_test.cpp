// The draws built on the generator: uniform integers, reals, grid cells and
// the normal deviate, at the rare draws of exactly 0.0 and 1.0 as well.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "support/test_calls.h"
#include "random/ranmar.h"
#include "support/ranmar_drive.h"

namespace {

using vegdune_test::LARGEST_DRAW;
using vegdune_test::same_state;
using vegdune_test::state_after;
using vegdune_test::steer_next_draws;

using RanmarDraws = vegdune_test::ranmar_guard;

TEST_F(RanmarDraws, ADrawOfExactlyZeroStaysZero) {
    ranmar_init(1802, 9373);
    // The lag difference equals the next c: the draw is 0.0, not moved to 1.0.
    ranmar.u[ranmar.i97 - 1] = 0.75;
    ranmar.u[ranmar.j97 - 1] = 0.25;
    ranmar.c = 0.5 + ranmar.cd;
    EXPECT_EQ(ranmar_next(), 0.0);
}

struct int_range {
    int a;
    int b;
};

const int_range INT_RANGES[] = {{0, 0}, {0, 9}, {-5, 5}, {-7, -3}, {3, 700}, {0, 700}};

TEST_F(RanmarDraws, UniformIntOnAZeroDrawGivesTheLowEnd) {
    for (const int_range r : INT_RANGES) {
        ranmar_init(1802, 9373);
        ASSERT_NO_FATAL_FAILURE(steer_next_draws({0.0}));
        EXPECT_EQ(uniform_int(r.a, r.b), r.a) << r.a << ".." << r.b;
    }
}

TEST_F(RanmarDraws, UniformIntOnTheLargestDrawGivesTheHighEnd) {
    for (const int_range r : INT_RANGES) {
        ranmar_init(1802, 9373);
        ASSERT_NO_FATAL_FAILURE(steer_next_draws({LARGEST_DRAW}));
        EXPECT_EQ(uniform_int(r.a, r.b), r.b) << r.a << ".." << r.b;
    }
}

TEST_F(RanmarDraws, UniformIntOfASingleValueGivesItForEveryDrawBelowOne) {
    for (const int a : {-3, 0, 42}) {
        ranmar_init(1802, 9373);
        ASSERT_NO_FATAL_FAILURE(steer_next_draws({0.0, 0.5, LARGEST_DRAW}));
        for (int n = 0; n < 3; ++n) EXPECT_EQ(uniform_int(a, a), a);
        for (int n = 0; n < 1000; ++n) ASSERT_EQ(uniform_int(a, a), a);
    }
}

TEST_F(RanmarDraws, UniformIntOnExactlyOneIsOnePastTheTop) {
    // Left as the plain formula: only random_cell keeps such a draw inside the grid.
    ranmar_init(1802, 9373);
    ranmar.u[ranmar.i97 - 1] = 0.375;
    ranmar.u[ranmar.j97 - 1] = 0.375;
    ranmar.c = ranmar.cd;
    EXPECT_EQ(uniform_int(0, 9), 10);
}

TEST_F(RanmarDraws, UniformRealOnAZeroDrawGivesTheLowEnd) {
    const double ranges[][2] = {{0.0, 1.0}, {-2.5, 4.0}, {10.0, 20.0}, {3.0, -1.0}};
    for (const auto& r : ranges) {
        ranmar_init(1802, 9373);
        ASSERT_NO_FATAL_FAILURE(steer_next_draws({0.0}));
        EXPECT_EQ(uniform_real(r[0], r[1]), r[0]);
    }
}

TEST_F(RanmarDraws, UniformRealOfTheUnitIntervalIsTheDrawItself) {
    ranmar_init(1802, 9373);
    const ranmar_state start = ranmar;
    double expected[500];
    for (double& e : expected) e = ranmar_next();
    ranmar = start;
    for (const double e : expected) ASSERT_EQ(uniform_real(0.0, 1.0), e);
}

TEST_F(RanmarDraws, RandomCellOnZeroDrawsGivesTheFirstCell) {
    ranmar_init(1802, 9373);
    ASSERT_NO_FATAL_FAILURE(steer_next_draws({0.0, 0.0}));
    const cell_pos pos = random_cell(9, 4);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.y, 0);
}

TEST_F(RanmarDraws, RandomCellOfOneCellStillTakesTwoDraws) {
    ranmar_init(1802, 9373);
    for (int n = 0; n < 100; ++n) {
        const ranmar_state expected = state_after(2);
        const cell_pos pos = random_cell(1, 1);
        ASSERT_EQ(pos.x, 0);
        ASSERT_EQ(pos.y, 0);
        ASSERT_TRUE(same_state(ranmar, expected)) << "call " << n;
    }
}

struct grid_size {
    int size_x;
    int size_y;
};

TEST_F(RanmarDraws, RandomCellTakesXFromTheFirstDraw) {
    // Unequal sizes, so that y drawn first would show.
    const grid_size sizes[] = {{7, 3}, {3, 7}, {1, 50}, {50, 1}, {701, 2}};
    for (const grid_size g : sizes) {
        ranmar_init(1802, 9373);
        for (int n = 0; n < 300; ++n) {
            const ranmar_state start = ranmar;
            const int x = uniform_int(0, g.size_x - 1);
            const int y = uniform_int(0, g.size_y - 1);
            const ranmar_state after = ranmar;
            ranmar = start;
            const cell_pos pos = random_cell(g.size_x, g.size_y);
            ASSERT_EQ(pos.x, x) << g.size_x << " x " << g.size_y << ", call " << n;
            ASSERT_EQ(pos.y, y) << g.size_x << " x " << g.size_y << ", call " << n;
            ASSERT_TRUE(same_state(ranmar, after));
        }
    }
}

struct exact_one_case {
    int draw; // 0: the x draw is 1.0, 1: the y draw is
    int size_x;
    int size_y;
};
std::ostream& operator<<(std::ostream& os, const exact_one_case& e) {
    return os << (e.draw == 0 ? "x" : "y") << " draw 1.0 on " << e.size_x << " x " << e.size_y;
}

class RandomCellExactOne : public vegdune_test::ranmar_guard,
                              public ::testing::WithParamInterface<exact_one_case> {};

TEST_P(RandomCellExactOne, WrapsOntoTheFirstCellWithoutAnExtraDraw) {
    const exact_one_case ec = GetParam();
    ranmar_init(1802, 9373);
    // Equal table entries make the lag difference 1.0; c passing through
    // exactly 0.0 at that same draw leaves it at 1.0.
    const int i = vegdune_test::lag_position(ranmar.i97, ec.draw);
    const int j = vegdune_test::lag_position(ranmar.j97, ec.draw);
    ranmar.u[i - 1] = 0.375;
    ranmar.u[j - 1] = 0.375;
    ranmar.c = ranmar.cd * (ec.draw + 1);

    const ranmar_state start = ranmar;
    const double first = ranmar_next();
    const double second = ranmar_next();
    ASSERT_EQ(ec.draw == 0 ? first : second, 1.0) << "state not driven to a draw of 1.0";
    const ranmar_state after = ranmar;
    ranmar = start;

    const cell_pos pos = random_cell(ec.size_x, ec.size_y);
    EXPECT_GE(pos.x, 0);
    EXPECT_LT(pos.x, ec.size_x);
    EXPECT_GE(pos.y, 0);
    EXPECT_LT(pos.y, ec.size_y);
    // Off the far edge of the torus is onto its first cell; the other
    // coordinate is drawn as always.
    if (ec.draw == 0) {
        EXPECT_EQ(pos.x, 0);
        EXPECT_EQ(pos.y, static_cast<int>(second * ec.size_y));
    } else {
        EXPECT_EQ(pos.x, static_cast<int>(first * ec.size_x));
        EXPECT_EQ(pos.y, 0);
    }
    EXPECT_TRUE(same_state(ranmar, after)) << "exactly two draws";
}

INSTANTIATE_TEST_SUITE_P(Cases, RandomCellExactOne,
                         ::testing::Values(exact_one_case{0, 5, 8}, exact_one_case{1, 5, 8},
                                           exact_one_case{0, 1, 1}, exact_one_case{1, 1, 1},
                                           exact_one_case{0, 701, 701},
                                           exact_one_case{1, 701, 701}));

struct deviate_pair {
    double r;
    double w;
    bool accepted;
};
std::ostream& operator<<(std::ostream& os, const deviate_pair& p) {
    return os << "(" << p.r << ", " << p.w << ")" << (p.accepted ? " accepted" : " rejected");
}

class NormalDeviatePair : public vegdune_test::ranmar_guard,
                            public ::testing::WithParamInterface<deviate_pair> {};

// An accepted pair gives its deviate after two draws; a rejected one is
// discarded and the deviate is what the following pair gives.
TEST_P(NormalDeviatePair, IsKeptOrDiscarded) {
    const deviate_pair dp = GetParam();
    const double mean = 3.0;
    const double sd = 2.0;
    ranmar_init(1802, 9373);
    // The following pair is an accepted one.
    ASSERT_NO_FATAL_FAILURE(steer_next_draws({dp.r, dp.w, 0.75, 0.625}));
    const ranmar_state start = ranmar;

    double expected = 0.0;
    ranmar_state expected_after{};
    if (dp.accepted) {
        expected = mean + sd * (1.7156 * (dp.w - 0.5)) / dp.r;
        expected_after = state_after(2);
    } else {
        ranmar_next();
        ranmar_next();
        expected = normal_deviate(mean, sd);
        expected_after = ranmar;
        ASSERT_TRUE(same_state(expected_after, [&] {
            ranmar = start;
            return state_after(4);
        }())) << "the following pair should have been accepted";
        ranmar = start;
    }

    const double got = normal_deviate(mean, sd);
    EXPECT_TRUE(std::isfinite(got));
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(same_state(ranmar, expected_after));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, NormalDeviatePair,
    ::testing::Values(
        // A zero draw discards the pair; a zero r would otherwise divide by
        // zero or take the logarithm of 0.
        deviate_pair{0.0, 0.5, false}, deviate_pair{0.0, 0.25, false},
        deviate_pair{0.0, 0.0, false}, deviate_pair{0.5, 0.0, false},
        deviate_pair{0.625, 0.0, false},
        // Well inside the quick acceptance bound, and well outside the rejection bound.
        deviate_pair{0.5, 0.5, true}, deviate_pair{0.125, 0.875, false},
        // Between the two bounds, where the logarithm decides.
        deviate_pair{1016.0 / 1024, 426.0 / 1024, true},
        deviate_pair{900.0 / 1024, 130.0 / 1024, false}));

TEST_F(RanmarDraws, NormalDeviateHasItsMeanAndSpread) {
    ranmar_init(1802, 9373);
    const int count = 20000;
    double sum = 0.0;
    double sum_sq = 0.0;
    for (int n = 0; n < count; ++n) {
        const double z = normal_deviate(5.0, 2.0);
        sum += z;
        sum_sq += z * z;
    }
    const double mean = sum / count;
    const double sd = std::sqrt(sum_sq / count - mean * mean);
    EXPECT_NEAR(mean, 5.0, 0.05);
    EXPECT_NEAR(sd, 2.0, 0.05);
}

} // namespace
