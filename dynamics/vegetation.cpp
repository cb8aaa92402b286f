/*
 * Turns each cell's net change of slabs over a season into a gain or loss of vegetation, by a
 * curve chosen with veg_type, and keeps the result within 0 to 1.
 */
#include "dynamics/vegetation.h"

float vegetation_response(float vegetation, float burial, int veg_type) {
    const double b = burial;
    double change;
    switch (veg_type) {
    // Types 1 and 2 climb to about 1 at a burial of 0.6 and then fall: type 1 gives 2.0 * 0.4 -
    // 0.2 = 0.6 at 0.4, and about 0 at 0.9.
    case 1: change = b < 0.6 ? 2.0 * b - 0.2 : 3.0 - 3.3333 * b; break;
    case 2: change = b < 0.6 ? 1.67 * b : 3.0 - 3.3333 * b; break;
    case 3: change = b < 0.0 ? b + 0.3 : 0.3 - b; break;
    case 4: change = b < 0.0 ? 2.0 * b + 0.3 : 0.3 - 2.0 * b; break;
    default: change = 0.0; break;
    }
    float grown = vegetation;
    if (veg_type >= 1 && veg_type <= 4) {
        // The change is rounded to float before the sum, which is rounded again.
        const float change_f = static_cast<float>(change);
        grown = static_cast<float>(static_cast<double>(vegetation) + static_cast<double>(change_f));
    }
    if (grown < 0.0f) {
        grown = 0.0f;
    } else if (grown > 1.0f) {
        grown = 1.0f;
    }
    return grown;
}

void seasonal_update(landscape& land) {
    const double slab = land.slab_height;
    const cell_span<cell> cells = cells_of(land);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell_ref c = cells(x, y);
            const float burial = static_cast<float>(c.net_change * slab);
            c.vegetation = vegetation_response(c.vegetation, burial, land.veg_type);
            c.net_change = 0;
        }
    }
}
