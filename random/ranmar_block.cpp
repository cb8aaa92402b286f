#include "random/ranmar_block.h"

#include <cmath>
#include <cstring>

namespace {

constexpr double TWO_POW_24 = 16777216.0;
constexpr double TWO_POW_MINUS_24 = 1.0 / TWO_POW_24;
constexpr std::int32_t ONE = 1 << 24; // 1.0 as a numerator
// Lanes of the arithmetic term filled from the one this many draws before.
constexpr int CARRY_LANES = 32;

// A lag position (1 to 97) from any whole number.
inline std::int32_t lag_position(std::int64_t p) { return static_cast<std::int32_t>(((p - 1) % 97 + 97) % 97 + 1); }

// The numerator of v when v is a whole multiple of 2^-24 from 0 to 1 and not -0.0.
bool numerator_of(double v, std::int32_t& numerator) {
    if (!(v >= 0.0 && v <= 1.0) || std::signbit(v)) return false;
    const double scaled = v * TWO_POW_24; // exact: a power of two
    if (scaled != std::floor(scaled)) return false;
    numerator = static_cast<std::int32_t>(scaled);
    return true;
}

// The block's three passes, each lane independent of the others in its group:
// table entries 33 apart, terms CARRY_LANES apart, draws one by one.
__attribute__((target_clones("avx2", "default"))) void fill_numerators(
    std::int32_t* __restrict lag, std::int32_t* __restrict carry, double* __restrict draws, std::int32_t before,
    std::int32_t step, std::int32_t modulus, std::int32_t lane_step) {
    std::int32_t* x = lag + 97;
    for (int k0 = 0; k0 < ranmar_block::SIZE; k0 += 32) {
        // 32 entries, none of which reads another of them (the nearer lag is 33).
        for (int k = k0; k < k0 + 32; ++k) {
            std::int32_t d = x[k - 97] - x[k - 33];
            d += d <= 0 ? ONE : 0;
            x[k] = d;
        }
    }
    std::int32_t c = before;
    for (int k = 0; k < CARRY_LANES; ++k) {
        c -= step;
        c += c < 0 ? modulus : 0;
        carry[k] = c;
    }
    for (int k = CARRY_LANES; k < ranmar_block::SIZE; ++k) {
        std::int32_t t = carry[k - CARRY_LANES] - lane_step;
        t += t < 0 ? modulus : 0;
        carry[k] = t;
    }
    for (int k = 0; k < ranmar_block::SIZE; ++k) {
        std::int32_t o = x[k] - carry[k];
        o += o < 0 ? ONE : 0;
        draws[k] = static_cast<double>(o) * TWO_POW_MINUS_24;
    }
}

} // namespace

void ranmar_block::resume(const ranmar_state& state) {
    base_ = state;
    started_ = false;
    at_ = SIZE;
}

void ranmar_block::start() {
    if (base_.seeded == 0) ranmar_seed_from_clock(base_);
    started_ = true;
    std::int32_t numerators[97];
    std::int32_t c = 0;
    std::int32_t cd = 0;
    std::int32_t cm = 0;
    bool fits = base_.i97 >= 1 && base_.i97 <= 97 && base_.j97 == lag_position(std::int64_t{base_.i97} + 33) &&
                numerator_of(base_.c, c) && numerator_of(base_.cd, cd) && numerator_of(base_.cm, cm) && cm >= 1 &&
                cd <= cm && c < cm;
    for (int k = 0; fits && k < 97; ++k) fits = numerator_of(base_.u[k], numerators[k]);
    integers_ = fits;
    if (!integers_) return;
    // The entry k draws back sits at lag position i97 + k.
    for (int k = 1; k <= 97; ++k) lag_[97 - k] = numerators[lag_position(std::int64_t{base_.i97} + k) - 1];
    i97_ = base_.i97;
    carry_before_ = c;
    step_ = cd;
    modulus_ = cm;
    seeded_ = base_.seeded;
}

void ranmar_block::refill() {
    if (!started_) {
        start();
    } else if (integers_) {
        std::memmove(lag_, lag_ + SIZE, 97 * sizeof lag_[0]);
        i97_ = lag_position(std::int64_t{i97_} - SIZE);
        carry_before_ = carry_[SIZE - 1];
    } else {
        base_ = after_;
    }
    if (integers_) {
        fill_integers();
    } else {
        fill_literal();
    }
    at_ = 0;
}

void ranmar_block::fill_integers() {
    const auto lane_step = static_cast<std::int32_t>(std::int64_t{CARRY_LANES} * step_ % modulus_);
    fill_numerators(lag_, carry_, draws_, carry_before_, step_, modulus_, lane_step);
}

void ranmar_block::fill_literal() {
    after_ = base_;
    for (double& d : draws_) d = ranmar_step(after_);
}

ranmar_state ranmar_block::state() const {
    if (!started_) return base_;
    if (!integers_) {
        if (at_ == SIZE) return after_;
        ranmar_state s = base_;
        for (int k = 0; k < at_; ++k) ranmar_step(s);
        return s;
    }
    ranmar_state s;
    const int m = at_;
    // Draw n of the block wrote lag position i97 - n; the last 97 written are the table.
    for (int n = m - 97; n < m; ++n) s.u[lag_position(std::int64_t{i97_} - n) - 1] = lag_[97 + n] * TWO_POW_MINUS_24;
    s.c = (m == 0 ? carry_before_ : carry_[m - 1]) * TWO_POW_MINUS_24;
    s.cd = step_ * TWO_POW_MINUS_24;
    s.cm = modulus_ * TWO_POW_MINUS_24;
    s.i97 = lag_position(std::int64_t{i97_} - m);
    s.j97 = lag_position(std::int64_t{s.i97} + 33);
    s.seeded = seeded_;
    return s;
}
