#include "analysis/dunes.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "analysis/dunes_grid.h"

namespace tools {

dune_grid grid_of(const landscape& land) {
    dune_grid grid;
    grid.nx = land.size_x;
    grid.ny = land.size_y;
    grid.slab_height = land.slab_height;
    const std::size_t cells = static_cast<std::size_t>(grid.nx) * grid.ny;
    grid.height.resize(cells);
    grid.vegetation.resize(cells);
    for (int x = 0; x < grid.nx; ++x) {
        for (int y = 0; y < grid.ny; ++y) {
            const cell& c = land.cells[x][y];
            grid.height[static_cast<std::size_t>(y) * grid.nx + x] = c.height;
            grid.vegetation[static_cast<std::size_t>(y) * grid.nx + x] = c.vegetation;
        }
    }
    return grid;
}

wind_axis axis_of(wind_period wind) {
    const double length = std::hypot(static_cast<double>(wind.dx), static_cast<double>(wind.dy));
    if (length == 0.0) return {};
    return {wind.dx / length, wind.dy / length};
}

const char* class_name(dune_class kind) {
    switch (kind) {
    case dune_class::barchan: return "barchan";
    case dune_class::transverse_ridge: return "transverse_ridge";
    case dune_class::parabolic: return "parabolic";
    case dune_class::nebkha: return "nebkha";
    case dune_class::dome: return "dome";
    case dune_class::unclassified: break;
    }
    return "unclassified";
}

namespace {

constexpr int MIN_AREA = 4; // smaller bodies are ripples of the interdune

// The height below which `share` of the cells lie (a counting sort of the heights).
int percentile(const std::vector<int>& heights, double share) {
    const auto [low, high] = std::minmax_element(heights.begin(), heights.end());
    std::vector<long> count(static_cast<std::size_t>(*high - *low + 1), 0);
    for (int h : heights) ++count[static_cast<std::size_t>(h - *low)];
    const long wanted = static_cast<long>(share * static_cast<double>(heights.size()));
    long seen = 0;
    for (std::size_t k = 0; k < count.size(); ++k) {
        seen += count[k];
        if (seen > wanted) return *low + static_cast<int>(k);
    }
    return *high;
}

// Cores: 8-connected bodies of cells at `core` or higher, labelled in scan order.
int label_cores(const dune_grid& g, int core, std::vector<int>& label) {
    int next = 0;
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < label.size(); ++start) {
        if (label[start] != 0 || g.height[start] < core) continue;
        label[start] = ++next;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            for_neighbours(g, at, [&](std::size_t n, int, int) {
                if (label[n] == 0 && g.height[n] >= core) {
                    label[n] = next;
                    stack.push_back(n);
                }
            });
        }
    }
    return next;
}

// Flanks: cells above `base`, taken level by level from the top, join the
// highest labelled neighbour; a cell that rises above every labelled
// neighbour (a bump of the interdune) stays out, and so does whatever lies beyond it.
void descend_flanks(const dune_grid& g, int base, int core, std::vector<int>& label) {
    std::vector<std::vector<std::size_t>> levels(static_cast<std::size_t>(std::max(core - base - 1, 0)));
    for (std::size_t k = 0; k < label.size(); ++k) {
        const int h = g.height[k];
        if (h > base && h < core) levels[static_cast<std::size_t>(h - base - 1)].push_back(k);
    }
    std::deque<std::size_t> queue;
    for (std::size_t level = levels.size(); level-- > 0;) {
        for (std::size_t k : levels[level]) {
            int best = -1;
            int best_label = 0;
            for_neighbours(g, k, [&](std::size_t n, int, int) {
                if (label[n] != 0 && g.height[n] > best) {
                    best = g.height[n];
                    best_label = label[n];
                }
            });
            if (best_label != 0) {
                label[k] = best_label;
                queue.push_back(k);
            }
        }
        const int h = base + 1 + static_cast<int>(level);
        while (!queue.empty()) {
            const std::size_t at = queue.front();
            queue.pop_front();
            for_neighbours(g, at, [&](std::size_t n, int, int) {
                if (label[n] == 0 && g.height[n] == h) {
                    label[n] = label[at];
                    queue.push_back(n);
                }
            });
        }
    }
}

} // namespace

dune_map find_dunes(const dune_grid& grid, wind_period wind, const crest_map& crests) {
    dune_map map;
    map.label.assign(grid.height.size(), 0);
    if (grid.height.empty()) return map;
    map.floor = percentile(grid.height, 0.10);
    std::vector<int> above;
    for (int h : grid.height) {
        if (h > map.floor) above.push_back(h);
    }
    if (above.empty()) return map; // level ground: no dunes
    map.relief = percentile(above, 0.99) - map.floor;
    if (map.relief < 2) return map; // level ground: no dunes
    map.core = map.floor + std::max(2, (map.relief + 3) / 4);
    const int cores = label_cores(grid, map.core, map.label);
    // Flanks reach down to an eighth of the relief above the floor: the interdune's ripples stay out.
    descend_flanks(grid, map.floor + (map.relief + 7) / 8, map.core, map.label);
    // Ids in scan order, small bodies dropped.
    std::vector<long> area(static_cast<std::size_t>(cores) + 1, 0);
    for (int l : map.label) ++area[static_cast<std::size_t>(l)];
    std::vector<int> id(area.size(), 0);
    int next = 0;
    for (int& l : map.label) {
        if (l == 0) continue;
        if (area[static_cast<std::size_t>(l)] < MIN_AREA) {
            l = 0;
            continue;
        }
        int& mine = id[static_cast<std::size_t>(l)];
        if (mine == 0) mine = ++next;
        l = mine;
    }
    map.dunes = measure_dunes(grid, wind, map, crests, next);
    return map;
}

} // namespace tools
