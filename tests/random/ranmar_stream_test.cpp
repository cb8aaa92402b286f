// The generator's stream is the identity of a run: known vectors, the seed
// replacement rule and the self-seeding from the clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "support/test_calls.h"
#include "random/ranmar.h"
#include "support/ranmar_drive.h"

namespace {

using vegdune_test::same_state;
using vegdune_test::TWO_POW_24;

std::vector<double> draws(int count) {
    std::vector<double> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) out.push_back(ranmar_next());
    return out;
}

// Long enough to run every table entry through the lag twice.
constexpr int STREAM_LENGTH = 250;

std::vector<double> stream_of(int ij, int kl) {
    ranmar_init(ij, kl);
    return draws(STREAM_LENGTH);
}

using RanmarStream = vegdune_test::ranmar_guard;

TEST_F(RanmarStream, FirstDrawsOfTheDefaultSeeds) {
    ranmar_init(1802, 9373);
    EXPECT_EQ(ranmar_next() * TWO_POW_24, 1952718.0);
    EXPECT_EQ(ranmar_next() * TWO_POW_24, 16187443.0);
    EXPECT_EQ(ranmar_next() * TWO_POW_24, 14813785.0);
}

TEST_F(RanmarStream, SixDrawsAfterTwentyThousand) {
    ranmar_init(1802, 9373);
    for (int n = 0; n < 20000; ++n) {
        // Every draw is a whole 24-bit fraction; anything else means rounding crept in.
        const double scaled = ranmar_next() * TWO_POW_24;
        ASSERT_EQ(scaled, std::floor(scaled)) << "draw " << n;
        ASSERT_GE(scaled, 0.0);
        ASSERT_LE(scaled, TWO_POW_24);
    }
    const double expected[] = {6533892.0, 14220222.0, 7275067.0, 6172232.0, 8354498.0, 10633180.0};
    for (const double e : expected) EXPECT_EQ(ranmar_next() * TWO_POW_24, e);
}

TEST_F(RanmarStream, ReseedingRestartsTheStream) {
    ranmar_init(1802, 9373);
    const ranmar_state fresh = ranmar;
    draws(1234);
    ranmar_init(1802, 9373);
    EXPECT_TRUE(same_state(ranmar, fresh));
}

struct seed_case {
    int ij;
    int kl;
    bool replaced; // by the defaults (1802, 9373)
    double first_draw_scaled;
};
std::ostream& operator<<(std::ostream& os, const seed_case& c) {
    return os << "(" << c.ij << ", " << c.kl << ")";
}

class SeedReplacement : public vegdune_test::ranmar_guard,
                         public ::testing::WithParamInterface<seed_case> {};

TEST_P(SeedReplacement, OutOfRangeSeedsGiveTheDefaultStream) {
    const seed_case sc = GetParam();
    const std::vector<double> defaults = stream_of(1802, 9373);
    const std::vector<double> got = stream_of(sc.ij, sc.kl);
    ranmar_init(sc.ij, sc.kl);
    EXPECT_EQ(ranmar_next() * TWO_POW_24, sc.first_draw_scaled);
    if (sc.replaced)
        EXPECT_EQ(got, defaults);
    else
        EXPECT_NE(got, defaults);
}

INSTANTIATE_TEST_SUITE_P(
    Seeds, SeedReplacement,
    ::testing::Values(
        // One seed out of range replaces both.
        seed_case{-1, 0, true, 1952718.0}, seed_case{31329, 0, true, 1952718.0},
        seed_case{0, 30082, true, 1952718.0}, seed_case{0, -1, true, 1952718.0},
        seed_case{-5, 30082, true, 1952718.0}, seed_case{1802, 30082, true, 1952718.0},
        // The ends of the ranges are kept.
        seed_case{31328, 30081, false, 11917343.0}, seed_case{0, 0, false, 5790094.0},
        seed_case{1802, 0, false, 4574511.0}));

// The clock as a test sets it; also counts how often the generator looks at it.
std::int64_t fake_reading = 0;
int clock_reads = 0;
std::int64_t fake_clock() {
    ++clock_reads;
    return fake_reading;
}

struct clock_case {
    std::int64_t reading;
    int second_seed; // the stream expected is that of (1802, second_seed)
};
std::ostream& operator<<(std::ostream& os, const clock_case& c) {
    return os << "clock " << c.reading;
}

class ClockSeeding : public vegdune_test::ranmar_guard,
                      public ::testing::WithParamInterface<clock_case> {};

TEST_P(ClockSeeding, UnseededStreamIsThatOfTheClockSeconds) {
    const clock_case cc = GetParam();
    const std::vector<double> expected = stream_of(1802, cc.second_seed);

    ranmar = ranmar_state{}; // as at program start
    fake_reading = cc.reading;
    clock_reads = 0;
    ranmar_set_clock(fake_clock);
    const std::vector<double> got = draws(STREAM_LENGTH);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(clock_reads, 1) << "the clock is read once, at the first draw";
}

INSTANTIATE_TEST_SUITE_P(
    Readings, ClockSeeding,
    ::testing::Values(clock_case{0, 0}, clock_case{999, 999}, clock_case{1000, 0},
                      clock_case{1700000123, 123}, clock_case{1700000999, 999},
                      // The last second a 32-bit clock can hold.
                      clock_case{2147483647, 647},
                      // The clock's failure value: seed -1, so the defaults.
                      clock_case{-1, 9373},
                      // The reading is taken as a 32-bit signed count: past
                      // 2038 it turns negative and gives the defaults ...
                      clock_case{2147483648LL, 9373},
                      // ... and a multiple of 2^32 later it is back in range.
                      clock_case{4294967296LL + 1700000123LL, 123}));

TEST_F(RanmarStream, ExplicitSeedingNeverReadsTheClock) {
    ranmar = ranmar_state{};
    fake_reading = 1700000123;
    clock_reads = 0;
    ranmar_set_clock(fake_clock);
    ranmar_init(1802, 9373);
    EXPECT_EQ(ranmar_next() * TWO_POW_24, 1952718.0);
    EXPECT_EQ(clock_reads, 0);
}

TEST_F(RanmarStream, NullClockRestoresTheCalendarClock) {
    fake_reading = 1;
    clock_reads = 0;
    ranmar_set_clock(fake_clock);
    ranmar_set_clock(nullptr);
    ranmar = ranmar_state{};
    ranmar_next();
    EXPECT_EQ(clock_reads, 0);
    EXPECT_EQ(ranmar.seeded, 1);
}

} // namespace
