#include "dynamics/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

int round_half_up(float x) {
    const int t = static_cast<int>(x);
    return (static_cast<double>(x) - t >= 0.5) ? t + 1 : t;
}

namespace {

// Squares and sums of displacements are 32-bit integer arithmetic in the model;
// wrapping keeps it defined for absurdly long hops.
inline std::int32_t square_sum32(std::int32_t a, std::int32_t b) {
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    return static_cast<std::int32_t>(ua * ua + ub * ub);
}

} // namespace

int in_shadow(const landscape& land, wind_period wind, cell_pos pos) {
    const int dx = wind.dx;
    const int dy = wind.dy;
    const double hop_length = std::sqrt(static_cast<double>(square_sum32(dx, dy)));
    const double shadow_slope = std::tan(static_cast<double>(land.shadow_angle) * DEGREES_TO_RADIANS);
    const double reach = static_cast<double>(std::max(land.size_x, land.size_y)) / hop_length;

    // Axes by signed components: a wind blowing against both axes scans nothing.
    const bool major_is_y = dx < dy;
    const int major = major_is_y ? dy : dx;
    const int minor = major_is_y ? dx : dy;
    if (major <= 0) return 0;
    const double ratio = static_cast<double>(minor) / major;

    const int own_height = land.cells[pos.x][pos.y].height;
    const double slab = land.slab_height;
    for (int i = 0; i < reach; ++i) {
        for (int j = 1; j <= major; ++j) {
            const int along = j + major * i;
            const int across = minor * i + round_half_up(static_cast<float>(j * ratio));
            const int disp_x = major_is_y ? across : along;
            const int disp_y = major_is_y ? along : across;
            cell_pos upwind{pos.x - disp_x, pos.y - disp_y};
            wrap_pos(upwind, land.size_x, land.size_y);
            const double distance = std::sqrt(static_cast<double>(square_sum32(disp_x, disp_y)));
            const int rise = land.cells[upwind.x][upwind.y].height - own_height;
            if (rise > 1 && rise * slab / distance >= shadow_slope) return 1;
        }
    }
    return 0;
}
