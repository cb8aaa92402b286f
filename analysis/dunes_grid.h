// Pieces shared by the dune analyses: the eight neighbours of a cell round
// the torus, and the measuring of labelled dunes.
#pragma once

#include <cstddef>
#include <vector>

#include "analysis/dunes.h"

namespace tools {

constexpr int NEIGHBOUR_DX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int NEIGHBOUR_DY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

inline std::size_t wrapped_index(const dune_grid& g, int x, int y) {
    x %= g.nx;
    if (x < 0) x += g.nx;
    y %= g.ny;
    if (y < 0) y += g.ny;
    return static_cast<std::size_t>(y) * g.nx + x;
}

// Calls visit(index, dx, dy) for each of the eight neighbours of cell k, in ring order.
template <class Visit>
void for_neighbours(const dune_grid& g, std::size_t k, Visit&& visit) {
    const int x = static_cast<int>(k % g.nx);
    const int y = static_cast<int>(k / g.nx);
    for (int d = 0; d < 8; ++d) visit(wrapped_index(g, x + NEIGHBOUR_DX[d], y + NEIGHBOUR_DY[d]), NEIGHBOUR_DX[d], NEIGHBOUR_DY[d]);
}

// The measures and classes of dunes 1 ... count of the map's labels.
std::vector<dune> measure_dunes(const dune_grid& grid, wind_period wind, const dune_map& map, const crest_map& crests,
                                int count);

// Each dune's cells with positions unwrapped from its first cell, so that a
// dune across the seam lies in one piece; `closes` when it meets itself round the torus.
struct unwrapped_dune {
    std::vector<std::size_t> cells;
    std::vector<int> ux, uy;
    bool closes = false;
};
std::vector<unwrapped_dune> unwrap_dunes(const dune_grid& grid, const std::vector<int>& label, int count);

} // namespace tools
