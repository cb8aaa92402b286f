// One slab transport event: erosion at a random source, hops downwind,
// deposition, with avalanching at both ends.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "model/model.h"

struct run_context;
struct ranmar_state;
class ranmar_block;

// What the events of a wind period moved: slabs (one an event), the hops they
// made (at least one a slab) and how many slabs made 1, 2, ... 63 hops and 64
// or more. Counting reads nothing the event decides on and draws nothing.
constexpr int HOP_HISTOGRAM_BINS = 64;
struct transport_tally {
    std::int64_t slabs = 0;
    std::int64_t hops = 0;
    std::array<std::int64_t, HOP_HISTOGRAM_BINS> hop_histogram{}; // [k]: slabs of k + 1 hops; the last, 64 or more
};

// Returns the number of cells drawn while looking for a source (at least 1).
// Throws run_stopped when the event could never end or a cell would leave
// its 16-bit range; a slab then in flight is put back where it was lifted.
// The context holds the tables for this landscape and wind (begin_run,
// begin_period); every draw comes from `rng`, the run's own generator.
// The slab, once landed, is counted in `tally` when given.
int transport_slab(landscape& land, wind_period wind, run_context& context, ranmar_state& rng,
                   transport_tally* tally = nullptr);
// The same event on the run's stream made a block ahead: the same draws, the
// same landscape (run_scenario plays a run so).
int transport_slab(landscape& land, wind_period wind, run_context& context, ranmar_block& rng,
                   transport_tally* tally = nullptr);

// Events on the run's stream made a block ahead, one at least, until the cells
// they drew bring `accumulated` to `cell_count` (an iteration's worth); false
// when `stop_request`, read before every event, stopped them first. Between
// these events the scenario's clocks stand still, so a run asks nothing else
// there (run_scenario plays them so). `accumulated` holds every event done,
// also when one throws, and `tally` counts every slab that landed.
bool transport_slabs(landscape& land, wind_period wind, run_context& context, ranmar_block& rng,
                     std::int64_t& accumulated, std::int64_t cell_count, const std::atomic<bool>* stop_request,
                     transport_tally& tally);

// One axis of a hop. The sum is formed in 64 bits: a displacement read from the
// scenario file may lie anywhere in the 32-bit range.
inline std::int32_t hop_axis(std::int32_t at, std::int32_t step, std::int32_t size) {
    std::int64_t to = static_cast<std::int64_t>(at) + step;
    if (to < 0 || to >= size) {
        to %= size;
        if (to < 0) to += size;
    }
    return static_cast<std::int32_t>(to);
}

inline cell_pos hop(const landscape& land, wind_period wind, cell_pos pos) {
    return cell_pos{hop_axis(pos.x, wind.dx, land.size_x), hop_axis(pos.y, wind.dy, land.size_y)};
}

// Inline, as the event asks them at every cell it draws or reaches; the grid
// holds the sizes of the landscape (a run fits it when it begins).
inline int is_bare(const landscape& land, cell_pos pos) { return land.cells.at(pos).height <= 0 ? 1 : 0; }

inline float erodibility(const landscape& land, cell_pos pos) {
    return static_cast<float>(1.0 - static_cast<double>(land.cells.at(pos).vegetation));
}

inline float deposit_chance(const landscape& land, cell_pos pos, float p) {
    const double vegetation = land.cells.at(pos).vegetation;
    return static_cast<float>((1.0 - static_cast<double>(p)) * vegetation + static_cast<double>(p));
}
