// Block draws against the generator one draw at a time: the same stream bit
// for bit, across block boundaries, and a state given back and taken up again
// anywhere, mid-block included.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <random>

#include "random/ranmar.h"
#include "random/ranmar_block.h"
#include "support/ranmar_drive.h"

namespace {

using vegdune_test::same_state;

using RanmarBlockStream = vegdune_test::ranmar_guard;

std::uint64_t bits_of(double v) { return std::bit_cast<std::uint64_t>(v); }

struct seed_pair {
    int ij;
    int kl;
};

const seed_pair SEEDS[] = {{1802, 9373}, {1802, 0}, {0, 0}, {31328, 30081}, {1802, 77}, {12345, 6789}};

TEST_F(RanmarBlockStream, GivesTheStreamOfRanmarNextForTenMillionDraws) {
    for (const seed_pair seed : SEEDS) {
        ranmar_init(seed.ij, seed.kl);
        ranmar_block block(ranmar);
        for (int n = 0; n < 10'000'000; ++n) {
            const double expected = ranmar_next();
            const double got = block.next();
            if (bits_of(got) != bits_of(expected)) {
                FAIL() << "seed (" << seed.ij << ", " << seed.kl << "), draw " << n << ": " << got << " instead of "
                       << expected;
            }
        }
        EXPECT_TRUE(same_state(block.state(), ranmar)) << "seed (" << seed.ij << ", " << seed.kl << ")";
    }
}

TEST_F(RanmarBlockStream, GivesBackTheStateAfterEveryDrawOfAFewBlocks) {
    // Every position of three blocks, their boundaries among them.
    ranmar_init(1802, 9373);
    ranmar_block block(ranmar);
    EXPECT_TRUE(same_state(block.state(), ranmar)) << "before the first draw";
    for (int n = 0; n < 3 * ranmar_block::SIZE + 7; ++n) {
        ASSERT_EQ(bits_of(block.next()), bits_of(ranmar_next())) << "draw " << n;
        ASSERT_TRUE(same_state(block.state(), ranmar)) << "after draw " << n;
    }
}

TEST_F(RanmarBlockStream, GoesOnFromAStateGivenBackAnywhere) {
    // Hand the state over at random points (mid-block, at and next to the
    // boundaries) to a fresh block, and to ranmar_next, and go on with both.
    std::mt19937 rng(20);
    std::uniform_int_distribution<int> run(0, 3 * ranmar_block::SIZE);
    for (const seed_pair seed : SEEDS) {
        ranmar_init(seed.ij, seed.kl);
        ranmar_block block(ranmar);
        long long drawn = 0;
        for (int handover = 0; handover < 200; ++handover) {
            int length = run(rng);
            if (handover % 5 == 1) length = ranmar_block::SIZE - 1;
            if (handover % 5 == 2) length = ranmar_block::SIZE;
            if (handover % 5 == 3) length = ranmar_block::SIZE + 1;
            for (int n = 0; n < length; ++n, ++drawn) {
                ASSERT_EQ(bits_of(block.next()), bits_of(ranmar_next())) << "draw " << drawn;
            }
            const ranmar_state given = block.state();
            ASSERT_TRUE(same_state(given, ranmar)) << "after draw " << drawn;
            if (handover % 2 == 0) {
                block = ranmar_block(given); // a new block from the checkpoint
            } else {
                block.resume(given);
            }
            // ranmar_next goes on from the exported state as well.
            ranmar = given;
        }
    }
}

// The state one draw earlier: the entry the draw wrote taken back to a value
// in [0, 1] that gives it, and the arithmetic term stepped forward.
void step_back(ranmar_state& s) {
    s.i97 = s.i97 == 97 ? 1 : s.i97 + 1;
    s.j97 = s.j97 == 97 ? 1 : s.j97 + 1;
    const double written = s.u[s.i97 - 1];
    const double other = s.u[s.j97 - 1];
    s.u[s.i97 - 1] = written + other <= 1.0 ? written + other : written + other - 1.0;
    s.c += s.cd;
    if (s.c >= s.cm) s.c -= s.cm;
}

// As steer_next_draws, but with both entries of each steered draw in (0, 1],
// values the stream itself could have written, so that the state can be
// stepped back past the draws that wrote them.
void steer_within_the_stream(std::initializer_list<double> values) {
    double c = ranmar.c;
    int ahead = 0;
    for (const double v : values) {
        c -= ranmar.cd;
        if (c < 0.0) c += ranmar.cm;
        double difference = v + c; // what the lag table must give, in (0, 1]
        if (difference > 1.0) difference -= 1.0;
        const int i = vegdune_test::lag_position(ranmar.i97, ahead);
        const int j = vegdune_test::lag_position(ranmar.j97, ahead);
        ranmar.u[j - 1] = 0.5;
        ranmar.u[i - 1] = difference + 0.5 <= 1.0 ? difference + 0.5 : difference - 0.5;
        ++ahead;
    }
    const ranmar_state steered = ranmar;
    for (const double v : values) ASSERT_EQ(ranmar_next(), v) << "draw cannot be steered there";
    ranmar = steered;
}

TEST_F(RanmarBlockStream, KeepsTheExactEndsOfTheUnitInterval) {
    // Draws steered to 0.0, the largest draw below 1.0 and exactly 1.0 (the
    // lag difference 1.0 as c passes through 0.0), then the state taken back
    // so that they fall anywhere in a block: first, mid, at its end, across it.
    for (const int before : {0, 5, ranmar_block::SIZE - 3, ranmar_block::SIZE - 2, ranmar_block::SIZE - 1,
                             ranmar_block::SIZE, 2 * ranmar_block::SIZE - 1}) {
        ranmar_init(1802, 9373);
        for (int n = 0; n < 2000; ++n) ranmar_next();
        ranmar.c = 2 * ranmar.cd; // the second draw's term is exactly 0.0
        ASSERT_NO_FATAL_FAILURE(steer_within_the_stream({0.25, 1.0, 0.0, vegdune_test::LARGEST_DRAW, 0.5}));
        const ranmar_state steered = ranmar;
        ranmar_state start = steered;
        for (int n = 0; n < before; ++n) step_back(start);

        ranmar = start;
        for (int n = 0; n < before; ++n) ranmar_next();
        ASSERT_TRUE(same_state(ranmar, steered)) << "stepping back did not undo " << before << " draws";

        ranmar = start;
        ranmar_block block(start);
        for (int n = 0; n < before + 40; ++n) {
            const double expected = ranmar_next();
            if (n == before + 1) {
                ASSERT_EQ(expected, 1.0);
            }
            if (n == before + 2) {
                ASSERT_EQ(expected, 0.0);
            }
            ASSERT_EQ(bits_of(block.next()), bits_of(expected)) << before << " before, draw " << n;
            ASSERT_TRUE(same_state(block.state(), ranmar)) << before << " before, draw " << n;
        }
    }
}

TEST_F(RanmarBlockStream, PlaysUnusualStatesOneDrawAtATimeExactly) {
    // States off the 24-bit ground: each must still give ranmar_next's stream
    // and state, and -0.0 entries must come back as -0.0.
    struct odd_state {
        const char* what;
        void (*make)(ranmar_state&);
    };
    const odd_state cases[] = {
        {"an entry that is no multiple of 2^-24", [](ranmar_state& s) { s.u[40] = 0.1; }},
        {"a -0.0 entry", [](ranmar_state& s) { s.u[(s.i97 + 5) % 97] = -0.0; }},
        {"an entry above 1", [](ranmar_state& s) { s.u[3] = 1.5; }},
        {"a negative entry", [](ranmar_state& s) { s.u[70] = -0.25; }},
        {"c past its modulus", [](ranmar_state& s) { s.c = s.cm + s.cd; }},
        {"c of -0.0", [](ranmar_state& s) { s.c = -0.0; }},
        {"a step past the modulus", [](ranmar_state& s) { s.cd = 0.99999999; }},
        {"lag positions that do not move together", [](ranmar_state& s) { s.j97 = 50; }},
    };
    for (const odd_state& oc : cases) {
        ranmar_init(1802, 9373);
        for (int n = 0; n < 100; ++n) ranmar_next();
        oc.make(ranmar);
        ranmar_block block(ranmar);
        for (int n = 0; n < 3 * ranmar_block::SIZE; ++n) {
            ASSERT_EQ(bits_of(block.next()), bits_of(ranmar_next())) << oc.what << ", draw " << n;
            if (n % 97 == 0) {
                const ranmar_state given = block.state();
                ASSERT_TRUE(same_state(given, ranmar)) << oc.what << ", after draw " << n;
                for (int k = 0; k < 97; ++k) ASSERT_EQ(bits_of(given.u[k]), bits_of(ranmar.u[k])) << oc.what;
                ASSERT_EQ(bits_of(given.c), bits_of(ranmar.c)) << oc.what;
            }
        }
    }
}

std::int64_t fake_clock() { return 1700000123; }

TEST_F(RanmarBlockStream, AnUnseededBlockSeedsFromTheClockAtItsFirstDraw) {
    ranmar_set_clock(fake_clock);
    ranmar_block block;
    EXPECT_EQ(block.state().seeded, 0) << "no draw, no seeding";
    ranmar_init(1802, 123);
    for (int n = 0; n < 2 * ranmar_block::SIZE; ++n) ASSERT_EQ(bits_of(block.next()), bits_of(ranmar_next()));
    EXPECT_TRUE(same_state(block.state(), ranmar));
}

TEST_F(RanmarBlockStream, DrawsMadeAheadAreTheComingDraws) {
    ranmar_init(1802, 9373);
    ranmar_block block(ranmar);
    block.next();
    while (block.ahead_count() > 0) {
        const int count = block.ahead_count();
        const double coming = block.ahead(0);
        const double later = count > 1 ? block.ahead(count - 1) : 0.0;
        ASSERT_EQ(bits_of(block.next()), bits_of(coming));
        if (count > 1) {
            ASSERT_EQ(bits_of(block.ahead(count - 2)), bits_of(later));
        }
    }
}

} // namespace
