// The generator's stream made a block of draws ahead, bit for bit the stream
// of ranmar_next, with its state given back exactly as a ranmar_state.
//
// Why it is exact: every value the generator holds is a whole multiple of
// 2^-24 (the table entries in (0, 1], the arithmetic term in [0, cm), its step
// and modulus), and every sum or difference it forms stays below 2 in size, so
// double arithmetic on them never rounds. The same sums on the 24-bit
// numerators in 32-bit integers give the same numerators; a draw is its
// numerator times 2^-24, which a double holds exactly, 1.0 included. The lag
// table's rule x[n] = x[n-97] - x[n-33] (+1 when not above 0) leaves 33
// consecutive entries independent of one another, and the arithmetic term
// after k draws is c - k * cd modulo cm, so a block is filled many lanes at a
// time. A state outside that ground (an entry not such a multiple, a -0.0, a
// term out of range, lag positions that do not move together as seeding sets
// them) is played one draw at a time with ranmar_next's own double steps.
#pragma once

#include <cstdint>

#include "random/ranmar.h"

class ranmar_block {
public:
    static constexpr int SIZE = 512;

    // An unseeded generator: seeded from the clock at the first draw, as ranmar_next is.
    ranmar_block() = default;
    explicit ranmar_block(const ranmar_state& state) { resume(state); }

    // Goes on from `state` as ranmar_next would.
    void resume(const ranmar_state& state);
    // The state after the draws handed out so far, exactly as ranmar_next would have left it.
    ranmar_state state() const;

    double next() {
        if (at_ == SIZE) [[unlikely]]
            refill();
        return draws_[at_++];
    }

    // Draws made ahead and not yet handed out: the next one is ahead(0).
    int ahead_count() const { return SIZE - at_; }
    double ahead(int k) const { return draws_[at_ + k]; }

private:
    void refill();
    void start();
    void fill_integers();
    void fill_literal();

    alignas(64) double draws_[SIZE]{};
    // The 97 table numerators before the block, then those of the block's draws.
    alignas(64) std::int32_t lag_[97 + SIZE]{};
    // The arithmetic term's numerator after each draw of the block.
    alignas(64) std::int32_t carry_[SIZE]{};
    int at_ = SIZE;
    bool started_ = false; // false: nothing drawn since resume, base_ holds the state
    bool integers_ = false;
    // The block's first draw: its lag position, the term before it, the constants.
    std::int32_t i97_ = 97;
    std::int32_t carry_before_ = 0;
    std::int32_t step_ = 0;
    std::int32_t modulus_ = 0;
    std::int32_t seeded_ = 0;
    // Played one draw at a time: the state before the block and after it.
    ranmar_state base_{};
    ranmar_state after_{};
};

inline double next_draw(ranmar_block& block) { return block.next(); }
