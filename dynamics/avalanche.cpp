#include "dynamics/avalanche.h"

#include <cmath>

namespace {

struct neighbour_step {
    int dx;
    int dy;
    double distance;
};

// Once around the cell; the scan order decides ties between equal slopes.
constexpr double SQRT2 = 1.4142135623730951;
constexpr neighbour_step NEIGHBOURS[8] = {
    {-1, -1, SQRT2}, {0, -1, 1.0}, {1, -1, SQRT2}, {1, 0, 1.0},
    {1, 1, SQRT2},   {0, 1, 1.0},  {-1, 1, SQRT2}, {-1, 0, 1.0},
};

[[noreturn]] void slab_out_of_range(cell_pos pos, const char* field) {
    throw run_interrupted(format_message(
        "avalanching would carry the %s of cell (%d, %d) past its 16-bit range",
        field, pos.x, pos.y));
}

// One slab from `from` to `to`, refused before anything changes if either
// cell would leave the 16-bit range.
inline void move_slab(landscape& land, cell_pos from, cell_pos to) {
    cell& giver = land.cells[from.x][from.y];
    cell& taker = land.cells[to.x][to.y];
    if (giver.height == INT16_MIN) slab_out_of_range(from, "height");
    if (giver.net_change == INT16_MIN) slab_out_of_range(from, "net change");
    if (taker.height == INT16_MAX) slab_out_of_range(to, "height");
    if (taker.net_change == INT16_MAX) slab_out_of_range(to, "net change");
    --giver.height;
    --giver.net_change;
    ++taker.height;
    ++taker.net_change;
}

} // namespace

void avalanche(landscape& land, cell_pos& pos) {
    const double bare_threshold = std::tan(static_cast<double>(land.repose_bare) * DEGREES_TO_RADIANS);
    const double veg_threshold = std::tan(static_cast<double>(land.repose_veg) * DEGREES_TO_RADIANS);
    const double slab = land.slab_height;
    for (;;) {
        const int own_height = land.cells[pos.x][pos.y].height;
        double steepest_slope = 0.0;
        cell_pos steepest_pos{};
        for (int k = 0; k < 8; ++k) {
            cell_pos n{pos.x + NEIGHBOURS[k].dx, pos.y + NEIGHBOURS[k].dy};
            wrap_pos(n, land.size_x, land.size_y);
            const double slope =
                (land.cells[n.x][n.y].height - own_height) * slab / NEIGHBOURS[k].distance;
            if (k == 0 || std::fabs(slope) >= std::fabs(steepest_slope)) {
                steepest_slope = slope;
                steepest_pos = n;
            }
        }
        const double threshold =
            land.cells[pos.x][pos.y].vegetation < 0.3 ? bare_threshold : veg_threshold;
        if (steepest_slope > threshold) {
            move_slab(land, steepest_pos, pos); // the neighbour is too high
        } else if (steepest_slope < -threshold) {
            move_slab(land, pos, steepest_pos); // this cell is too high
        } else {
            return;
        }
        pos = steepest_pos;
    }
}
