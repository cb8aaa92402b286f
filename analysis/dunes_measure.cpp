// The measures of each dune and its class.
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "analysis/dunes_grid.h"

namespace tools {

// Fills each dune by a flood walk with its own stack, so a large dune can't exhaust the call
// stack. Labels must lie in 0 to count, since label - 1 picks the entry; 0 is open ground.
std::vector<unwrapped_dune> unwrap_dunes(const dune_grid& grid, const std::vector<int>& label, int count) {
    std::vector<unwrapped_dune> out(static_cast<std::size_t>(count));
    std::vector<int> ux(label.size()), uy(label.size());
    std::vector<unsigned char> seen(label.size(), 0);
    std::vector<std::size_t> stack;
    for (std::size_t start = 0; start < label.size(); ++start) {
        if (label[start] == 0 || seen[start]) continue;
        unwrapped_dune& d = out[static_cast<std::size_t>(label[start] - 1)];
        // Marked when pushed, not when popped, so no cell enters the stack or the dune's lists
        // twice.
        seen[start] = 1;
        ux[start] = static_cast<int>(start % grid.nx);
        uy[start] = static_cast<int>(start / grid.nx);
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            d.cells.push_back(at);
            d.ux.push_back(ux[at]);
            d.uy.push_back(uy[at]);
            for_neighbours(grid, at, [&](std::size_t n, int dx, int dy) {
                if (label[n] != label[at]) return;
                if (!seen[n]) {
                    seen[n] = 1;
                    // The step is added to the unwrapped position, so it may leave the grid: from
                    // column 0, a step of -1 gives -1, not nx - 1.
                    ux[n] = ux[at] + dx;
                    uy[n] = uy[at] + dy;
                    stack.push_back(n);
                } else if (ux[n] != ux[at] + dx || uy[n] != uy[at] + dy) {
                    // The same cell reached at two positions means a way round the torus. In a
                    // full row of 10 cells, the walk runs from 0 back through 9 (-1) to 2 (-8),
                    // which expects cell 1 at -9 but finds it at 1.
                    d.closes = true;
                }
            });
        }
    }
    return out;
}

namespace {

// fmod keeps the sign, so -2.5 with n = 100 becomes 97.5. A tiny negative value plus n can round
// to n itself, which the last line turns into 0.
double wrapped_coordinate(double value, int n) {
    double w = std::fmod(value, static_cast<double>(n));
    if (w < 0) w += n;
    return w == static_cast<double>(n) ? 0.0 : w;
}

// Separate arms in the cross-wind slices of the footprint: the most that
// stand side by side (open ground between them) in one slice downwind of
// the centroid (+1) or upwind of it (-1).
std::pair<int, int> horns_of(const unwrapped_dune& d, wind_axis w) {
    std::vector<double> along(d.cells.size()), across(d.cells.size());
    double mean = 0;
    for (std::size_t k = 0; k < d.cells.size(); ++k) {
        along[k] = d.ux[k] * w.x + d.uy[k] * w.y;
        across[k] = -d.ux[k] * w.y + d.uy[k] * w.x;
        mean += along[k];
    }
    mean /= static_cast<double>(d.cells.size());
    const double low = *std::min_element(along.begin(), along.end());
    const double high = *std::max_element(along.begin(), along.end());
    // One slice per unit along the wind, plus one so that the farthest cell's index fits: a span
    // of 7.3 gives 8 slices, 0 to 7.
    const std::size_t slices = static_cast<std::size_t>(std::lround(high - low)) + 1;
    std::vector<std::vector<double>> slice(slices);
    for (std::size_t k = 0; k < along.size(); ++k) slice[static_cast<std::size_t>(std::lround(along[k] - low))].push_back(across[k]);
    std::vector<int> runs(slices, 0);
    for (std::size_t s = 0; s < slices; ++s) {
        std::sort(slice[s].begin(), slice[s].end());
        for (std::size_t k = 0; k < slice[s].size(); ++k) {
            // Sorted offsets 0, 1, 2, 5, 6 make two runs, as only the step from 2 to 5 exceeds
            // 1.5. The limit lets diagonal neighbours, 1.41 apart, stay in one arm.
            if (k == 0 || slice[s][k] - slice[s][k - 1] > 1.5) ++runs[s];
        }
    }
    int down = 0, up = 0;
    for (std::size_t s = 0; s < slices; ++s) {
        if (low + static_cast<double>(s) > mean) down = std::max(down, runs[s]);
        if (low + static_cast<double>(s) < mean) up = std::max(up, runs[s]);
    }
    // A tie goes downwind, and a single arm counts as no horns, so the number is 0 or at least 2.
    if (down >= 2 && down >= up) return {down, 1};
    if (up >= 2) return {up, -1};
    return {0, 0};
}

// The first matching test wins, so the order matters: a horned dune 24 wide and 8 long is already
// a transverse ridge. Length and width are at least 1 from shape_of, which keeps the aspect
// finite.
dune_class classify(const dune& d) {
    const bool vegetated = d.vegetated_fraction >= 0.3;
    if (d.closes || d.width >= 3.0 * d.length) return dune_class::transverse_ridge;
    if (vegetated && d.horns == 0 && d.area <= 100) return dune_class::nebkha;
    if (d.horns >= 2 && d.horn_direction < 0 && d.vegetated_fraction >= 0.2) return dune_class::parabolic;
    if (d.horns >= 2 && d.horn_direction > 0 && !vegetated) return dune_class::barchan;
    const double aspect = d.length / d.width;
    if (d.horns == 0 && d.slip_face == 0 && aspect >= 0.5 && aspect <= 2.0) return dune_class::dome;
    return dune_class::unclassified;
}

// Centroid, extents along and across the wind, and the long axis of the footprint.
void shape_of(const unwrapped_dune& u, const dune_grid& grid, wind_axis w, dune& d) {
    double sx = 0, sy = 0;
    double low_a = std::numeric_limits<double>::max(), high_a = -low_a, low_c = low_a, high_c = -low_a;
    for (std::size_t k = 0; k < u.cells.size(); ++k) {
        sx += u.ux[k];
        sy += u.uy[k];
        const double a = u.ux[k] * w.x + u.uy[k] * w.y;
        const double c = -u.ux[k] * w.y + u.uy[k] * w.x;
        low_a = std::min(low_a, a), high_a = std::max(high_a, a);
        low_c = std::min(low_c, c), high_c = std::max(high_c, c);
    }
    const double n = static_cast<double>(u.cells.size());
    const double mx = sx / n, my = sy / n;
    double cxx = 0, cyy = 0, cxy = 0;
    for (std::size_t k = 0; k < u.cells.size(); ++k) {
        cxx += (u.ux[k] - mx) * (u.ux[k] - mx);
        cyy += (u.uy[k] - my) * (u.uy[k] - my);
        cxy += (u.ux[k] - mx) * (u.uy[k] - my);
    }
    // The mean is taken unwrapped and only then wrapped: columns 0, 1, -1, -2 on a grid of 100
    // give -0.5, hence 99.5, where the raw columns would average 49.5.
    d.x = wrapped_coordinate(mx, grid.nx);
    d.y = wrapped_coordinate(my, grid.ny);
    // Adding 1 counts whole cells rather than gaps between centres, so a lone cell has length 1.
    d.length = high_a - low_a + 1.0;
    d.width = high_c - low_c + 1.0;
    double angle = 0.5 * std::atan2(2.0 * cxy, cxx - cyy) - std::atan2(w.y, w.x);
    // An axis has no head or tail, so angles half a turn apart are equal: 125 degrees folds to
    // -55. The next line makes -90 into 90.
    angle = std::remainder(angle, M_PI) * 180.0 / M_PI;
    d.orientation = angle <= -90.0 ? angle + 180.0 : angle;
}

} // namespace

// Each label from 1 to count needs at least one cell, as the fractions and means divide by the
// area.
std::vector<dune> measure_dunes(const dune_grid& grid, wind_period wind, const dune_map& map, const crest_map& crests,
                                int count) {
    const wind_axis w = axis_of(wind);
    const std::vector<unwrapped_dune> pieces = unwrap_dunes(grid, map.label, count);
    std::vector<dune> dunes(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const unwrapped_dune& u = pieces[static_cast<std::size_t>(i)];
        dune& d = dunes[static_cast<std::size_t>(i)];
        d.id = i + 1;
        d.area = static_cast<long>(u.cells.size());
        d.closes = u.closes;
        int peak = std::numeric_limits<int>::min();
        long vegetated = 0;
        for (std::size_t k : u.cells) {
            const int h = grid.height[k];
            d.volume += h - map.floor;
            // Strictly greater, so among equal heights the cell first met in the walk stays the
            // peak.
            if (h > peak) {
                peak = h;
                d.peak_x = static_cast<int>(k % grid.nx);
                d.peak_y = static_cast<int>(k / grid.nx);
            }
            if (grid.vegetation[k] >= VEGETATED) ++vegetated;
            if (!crests.brink.empty() && crests.brink[k]) ++d.slip_face;
        }
        d.max_height = peak - map.floor;
        d.vegetated_fraction = static_cast<double>(vegetated) / static_cast<double>(d.area);
        shape_of(u, grid, w, d);
        std::tie(d.horns, d.horn_direction) = horns_of(u, w);
        // Comes last because classify reads the area, vegetation, slip face, shape and horns set
        // above.
        d.kind = classify(d);
    }
    return dunes;
}

} // namespace tools
