#include "dynamics/run_context.h"

#include <cstddef>

void begin_run(run_context& context, const landscape& land) {
    int highest = INT16_MIN;
    const cell_span<const cell> cells = cells_of(land);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            if (cells(x, y).height > highest) highest = cells(x, y).height;
        }
    }
    context.height_bound = highest;
    context.repose = build_repose_table(land);
    // Early loads pay only where the cells in use (size_x runs of size_y cells)
    // outgrow the nearer caches; on a small grid they are pure overhead.
    constexpr std::size_t NEAR_CACHE_BYTES = std::size_t{1} << 20;
    const std::size_t in_use = static_cast<std::size_t>(land.size_x) * static_cast<std::size_t>(land.size_y);
    context.prefetch = in_use * sizeof(cell) > NEAR_CACHE_BYTES;
}

void begin_period(run_context& context, const landscape& land, wind_period wind) {
    // A period of the same wind as the last keeps its table.
    if (!context.lee.literal && context.lee.wind.dx == wind.dx && context.lee.wind.dy == wind.dy) return;
    context.lee = build_lee_table(land, wind);
}
