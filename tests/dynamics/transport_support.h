// Small landscapes and generator bookkeeping for the transport event tests.
#pragma once

#include <cstdint>
#include <memory>

#include "support/landscapes.h"
#include "support/test_calls.h"
#include "model/model.h"
#include "random/ranmar.h"

namespace transport_support {

// A level grid of `height` slabs with `vegetation` everywhere and no net change.
// Defaults keep the event simple to follow: slabs so thin (0.01) that no step
// below 57 slabs avalanches, and a shadow angle of 90 degrees, so that no cell
// is ever in the lee. Tests that want either set the fields themselves.
inline std::unique_ptr<landscape> make_land(int size_x, int size_y, std::int16_t height = 0,
                                            float vegetation = 0.0f) {
    test_support::land_spec wanted;
    wanted.size_x = size_x;
    wanted.size_y = size_y;
    wanted.p_bare = 0.5f;
    wanted.p_sand = 0.5f;
    wanted.repose_veg = 30.0f;
    wanted.shadow_angle = 90.0f;
    wanted.slab_height = 0.01f;
    wanted.fill = cell{height, vegetation, 0};
    return test_support::make_landscape(wanted);
}

inline std::unique_ptr<landscape> copy_of(const landscape& land) { return std::make_unique<landscape>(land); }

inline cell_ref at(landscape& land, int x, int y) { return land.cells[x][y]; }

struct totals {
    std::int64_t height = 0;
    std::int64_t net_change = 0;
};

inline totals totals_of(const landscape& land) {
    totals t;
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            t.height += land.cells[x][y].height;
            t.net_change += land.cells[x][y].net_change;
        }
    }
    return t;
}

// Heights and net changes of the cells in use are the same (vegetation is never
// written by the event).
inline bool same_sand(const landscape& a, const landscape& b) {
    for (int x = 0; x < a.size_x; ++x) {
        for (int y = 0; y < a.size_y; ++y) {
            if (a.cells[x][y].height != b.cells[x][y].height) return false;
            if (a.cells[x][y].net_change != b.cells[x][y].net_change) return false;
        }
    }
    return true;
}

inline bool same_state(const ranmar_state& a, const ranmar_state& b) {
    if (a.c != b.c || a.i97 != b.i97 || a.j97 != b.j97 || a.seeded != b.seeded) return false;
    for (int k = 0; k < 97; ++k) {
        if (a.u[k] != b.u[k]) return false;
    }
    return true;
}

// The generator's state `draws` draws on from `from`; the live generator is left as it was.
inline ranmar_state state_after(const ranmar_state& from, long draws) {
    const ranmar_state live = ranmar;
    ranmar = from;
    for (long k = 0; k < draws; ++k) ranmar_next();
    const ranmar_state later = ranmar;
    ranmar = live;
    return later;
}

// The first draw of exactly 0 in the stream seeded (1802, 9373), counted from 0.
constexpr long FIRST_ZERO_DRAW = 4639168;

// Seeds (1802, 9373) and runs on so that the draw after the next `ahead` draws
// is exactly 0. Returns false if the stream does not hold that zero.
inline bool seed_zero_ahead(long ahead) {
    ranmar_init(1802, 9373);
    for (long k = 0; k < FIRST_ZERO_DRAW - ahead; ++k) ranmar_next();
    const ranmar_state start = ranmar;
    ranmar = state_after(start, ahead);
    const bool zero = ranmar_next() == 0.0;
    ranmar = start;
    return zero;
}

} // namespace transport_support
