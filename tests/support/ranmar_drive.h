// Test helpers for the generator: keep the process-wide state as a test found
// it, compare states, and steer the next few draws to chosen values so that
// the rare draws (exactly 0.0, exactly 1.0) can be reached on demand.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "support/test_calls.h"
#include "random/ranmar.h"

namespace vegdune_test {

inline constexpr double TWO_POW_24 = 16777216.0;
inline constexpr double LARGEST_DRAW = 1.0 - 1.0 / TWO_POW_24;

// Puts back the generator state and the real clock after every test, so
// that no test leans on what another one left behind.
class ranmar_guard : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ranmar; }
    void TearDown() override {
        ranmar = saved_;
        ranmar_set_clock(nullptr);
    }

private:
    ranmar_state saved_{};
};

inline bool same_state(const ranmar_state& a, const ranmar_state& b) {
    return std::equal(std::begin(a.u), std::end(a.u), std::begin(b.u)) && a.c == b.c &&
           a.cd == b.cd && a.cm == b.cm && a.i97 == b.i97 && a.j97 == b.j97 &&
           a.seeded == b.seeded;
}

// The state after `draws` plain draws from the current one; the current state
// is left untouched.
inline ranmar_state state_after(int draws) {
    const ranmar_state before = ranmar;
    for (int n = 0; n < draws; ++n) ranmar_next();
    const ranmar_state after = ranmar;
    ranmar = before;
    return after;
}

// Lag position (1 to 97) read `ahead` draws from now, counting from `pos`.
inline int lag_position(int pos, int ahead) { return (pos - 1 - ahead % 97 + 97) % 97 + 1; }

// Rewrites only the two table entries each of the next draws reads, so that
// those draws come out as `values` (whole multiples of 2^-24 in [0, 1]); c and
// the lag positions run on untouched. Up to 33 draws can be steered before
// an entry written by one draw is read again by a later one. A value of 1.0
// needs c to pass through exactly 0.0 at that draw. Checks on a copy that
// the draws really come out so.
inline void steer_next_draws(std::initializer_list<double> values) {
    ASSERT_LE(values.size(), 33u);
    ASSERT_EQ(ranmar.seeded, 1) << "seed the generator before steering it";
    double c = ranmar.c;
    int ahead = 0;
    for (const double v : values) {
        c -= ranmar.cd;
        if (c < 0.0) c += ranmar.cm;
        double lag_difference = v + c;
        if (lag_difference >= 1.0) lag_difference -= 1.0;
        const int i = lag_position(ranmar.i97, ahead);
        const int j = lag_position(ranmar.j97, ahead);
        ranmar.u[j - 1] = 0.0;
        // A difference of 0.0 (equal entries) is read as 1.0.
        ranmar.u[i - 1] = lag_difference;
        ++ahead;
    }
    const ranmar_state steered = ranmar;
    for (const double v : values) ASSERT_EQ(ranmar_next(), v) << "draw cannot be steered there";
    ranmar = steered;
}

} // namespace vegdune_test
