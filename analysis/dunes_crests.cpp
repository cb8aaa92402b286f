// Brink lines: where a lee slope begins, linked into crests and traced as lines.
#include <cmath>

#include "analysis/dunes_grid.h"

namespace tools {

namespace {

constexpr int MIN_CREST = 3; // shorter runs of brink cells are noise

// The neighbour nearest to the wind's direction, 0 ... 7 in ring order.
int downwind_step(wind_axis w) {
    const int k = static_cast<int>(std::lround(std::atan2(w.y, w.x) / (M_PI / 4.0)));
    return ((k % 8) + 8) % 8;
}

void drop_small_crests(const dune_grid& g, std::vector<unsigned char>& brink) {
    std::vector<unsigned char> seen(brink.size(), 0);
    std::vector<std::size_t> stack, body;
    for (std::size_t start = 0; start < brink.size(); ++start) {
        if (!brink[start] || seen[start]) continue;
        body.clear();
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            body.push_back(at);
            for_neighbours(g, at, [&](std::size_t n, int, int) {
                if (brink[n] && !seen[n]) {
                    seen[n] = 1;
                    stack.push_back(n);
                }
            });
        }
        if (body.size() < static_cast<std::size_t>(MIN_CREST)) {
            for (std::size_t k : body) brink[k] = 0;
        }
    }
}

// Links between brink neighbours, as a bit per ring direction; a diagonal
// link is left out where an orthogonal pair already joins its two cells.
std::vector<unsigned char> crest_links(const dune_grid& g, const std::vector<unsigned char>& brink) {
    std::vector<unsigned char> links(brink.size(), 0);
    for (std::size_t k = 0; k < brink.size(); ++k) {
        if (!brink[k]) continue;
        const int x = static_cast<int>(k % g.nx), y = static_cast<int>(k / g.nx);
        for (int d = 0; d < 8; ++d) {
            const int dx = NEIGHBOUR_DX[d], dy = NEIGHBOUR_DY[d];
            if (!brink[wrapped_index(g, x + dx, y + dy)]) continue;
            if (dx != 0 && dy != 0 && (brink[wrapped_index(g, x + dx, y)] || brink[wrapped_index(g, x, y + dy)])) continue;
            links[k] |= static_cast<unsigned char>(1u << d);
        }
    }
    return links;
}

// Walks from cell k out along link d until a cell that is not a plain
// line cell (two links), or back to where it began; marks the links walked.
std::vector<std::pair<double, double>> walk(const dune_grid& g, std::vector<unsigned char>& left, std::size_t k, int d,
                                            const std::vector<unsigned char>& links) {
    int ux = static_cast<int>(k % g.nx), uy = static_cast<int>(k / g.nx);
    std::vector<std::pair<double, double>> line{{ux, uy}};
    const std::size_t begin = k;
    while (true) {
        left[k] &= static_cast<unsigned char>(~(1u << d));
        ux += NEIGHBOUR_DX[d];
        uy += NEIGHBOUR_DY[d];
        k = wrapped_index(g, ux, uy);
        left[k] &= static_cast<unsigned char>(~(1u << ((d + 4) % 8)));
        line.push_back({ux, uy});
        if (k == begin || __builtin_popcount(links[k]) != 2 || left[k] == 0) break;
        d = __builtin_ctz(left[k]);
    }
    return line;
}

void trace(const dune_grid& g, const std::vector<unsigned char>& links, crest_map& crests) {
    std::vector<unsigned char> left = links;
    for (int pass = 0; pass < 2; ++pass) {
        // First from the ends and junctions, then round the closed crests that are left.
        for (std::size_t k = 0; k < links.size(); ++k) {
            if (left[k] == 0 || (pass == 0 && __builtin_popcount(links[k]) == 2)) continue;
            while (left[k] != 0) crests.polylines.push_back(walk(g, left, k, __builtin_ctz(left[k]), links));
        }
    }
}

// Ends (one link) and junctions (three or more), a cluster of touching junction cells counted once.
void count_defects(const dune_grid& g, const std::vector<unsigned char>& links, crest_map& crests) {
    std::vector<unsigned char> seen(links.size(), 0);
    std::vector<std::size_t> stack;
    for (std::size_t k = 0; k < links.size(); ++k) {
        const int degree = __builtin_popcount(links[k]);
        if (degree == 1) ++crests.ends;
        if (degree < 3 || seen[k]) continue;
        ++crests.junctions;
        seen[k] = 1;
        stack.push_back(k);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            for_neighbours(g, at, [&](std::size_t n, int, int) {
                if (!seen[n] && __builtin_popcount(links[n]) >= 3) {
                    seen[n] = 1;
                    stack.push_back(n);
                }
            });
        }
    }
}

// Mean direction of the crests (chords four cells long, doubled angles), against the wind.
double crest_angle(const crest_map& crests, wind_axis w) {
    double c = 0, s = 0;
    for (const auto& line : crests.polylines) {
        for (std::size_t i = 0; i + 1 < line.size(); i += 4) {
            const std::size_t j = std::min(i + 4, line.size() - 1);
            const double dx = line[j].first - line[i].first, dy = line[j].second - line[i].second;
            const double length = std::hypot(dx, dy);
            const double a = 2.0 * std::atan2(dy, dx);
            c += length * std::cos(a);
            s += length * std::sin(a);
        }
    }
    if (c == 0 && s == 0) return 0;
    const double mean = 0.5 * std::atan2(s, c);
    return std::fabs(std::remainder(mean - std::atan2(w.y, w.x), M_PI)) * 180.0 / M_PI;
}

} // namespace

crest_map find_crests(const dune_grid& g, wind_period wind) {
    crest_map crests;
    crests.brink.assign(g.height.size(), 0);
    if (g.height.empty()) return crests;
    const wind_axis w = axis_of(wind);
    const int d = downwind_step(w);
    const int dx = NEIGHBOUR_DX[d], dy = NEIGHBOUR_DY[d];
    const double distance = (dx != 0 && dy != 0) ? std::sqrt(2.0) : 1.0;
    // A drop of this many slabs to the next cell downwind is a lee slope.
    const double lee_drop = std::tan(LEE_ANGLE * M_PI / 180.0) * distance / g.slab_height;
    for (int y = 0; y < g.ny; ++y) {
        for (int x = 0; x < g.nx; ++x) {
            const int h = g.at(x, y);
            const int below = g.height[wrapped_index(g, x + dx, y + dy)];
            const int above = g.height[wrapped_index(g, x - dx, y - dy)];
            if (h - below >= lee_drop && above - h < lee_drop) crests.brink[static_cast<std::size_t>(y) * g.nx + x] = 1;
        }
    }
    drop_small_crests(g, crests.brink);
    const std::vector<unsigned char> links = crest_links(g, crests.brink);
    for (std::size_t k = 0; k < links.size(); ++k) {
        if (!crests.brink[k]) continue;
        ++crests.cells;
        // Each link once: from the cell, towards the first half of the ring.
        for (int r = 0; r < 4; ++r) {
            if (links[k] & (1u << r)) crests.length += (r % 2 == 1) ? std::sqrt(2.0) : 1.0;
        }
    }
    count_defects(g, links, crests);
    trace(g, links, crests);
    crests.angle = crest_angle(crests, w);
    return crests;
}

} // namespace tools
