// The one landscape builder of the tests: every parameter named, defaults of
// an ordinary bare-sand run, every cell in use set to one fill (the rest of the
// array stays zero). Suites say only what differs for them.
#pragma once

#include <algorithm>
#include <memory>

#include "model/model.h"

namespace test_support {

struct land_spec {
    int size_x = 1;
    int size_y = 1;
    float p_bare = 0.4f;
    float p_sand = 0.6f;
    int veg_type = 1;
    float repose_bare = 30.0f;
    float repose_veg = 35.0f;
    float shadow_angle = 15.0f;
    float slab_height = 0.1f;
    cell fill{0, 0.0f, 0};
    bool keep_cells = false; // set the parameters only
};

// Sizes beyond the array are kept (for refusal tests); only the array is filled.
inline void set_landscape(landscape& land, const land_spec& wanted) {
    land.p_bare = wanted.p_bare;
    land.p_sand = wanted.p_sand;
    land.veg_type = wanted.veg_type;
    land.repose_bare = wanted.repose_bare;
    land.repose_veg = wanted.repose_veg;
    land.shadow_angle = wanted.shadow_angle;
    land.size_x = wanted.size_x;
    land.size_y = wanted.size_y;
    land.slab_height = wanted.slab_height;
    if (wanted.keep_cells) return;
    for (int x = 0; x < (grid_size_allowed(wanted.size_x, wanted.size_y) ? wanted.size_x : 0); ++x) {
        for (int y = 0; y < wanted.size_y; ++y) land.cells[x][y] = wanted.fill;
    }
}

inline std::unique_ptr<landscape> make_landscape(const land_spec& wanted) {
    auto land = std::make_unique<landscape>(); // all zero
    set_landscape(*land, wanted);
    return land;
}

inline std::unique_ptr<model_record> make_record(const land_spec& wanted) {
    auto record = std::make_unique<model_record>(); // all zero: every period calm and of length 0
    set_landscape(record->land, wanted);
    return record;
}

} // namespace test_support
