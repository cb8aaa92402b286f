#include "dynamics/shadow.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>


int round_half_up(float x) {
    const int t = static_cast<int>(x);
    return (static_cast<double>(x) - t >= 0.5) ? t + 1 : t;
}

namespace {

// Negation that wraps as the model's 32-bit arithmetic does: the one hop
// component without an opposite (-2^31) stays itself and scans nothing.
std::int32_t negated32(std::int32_t v) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)); }

} // namespace

scan_geometry scan_geometry_of(const landscape& land, wind_period wind) {
    scan_geometry g;
    const double hop_length = upwind_distance(wind.dx, wind.dy);
    g.shadow_slope = std::tan(static_cast<double>(land.shadow_angle) * DEGREES_TO_RADIANS);
    g.reach = static_cast<double>(std::max(land.size_x, land.size_y)) / hop_length;
    // Axes by signed components: under the legacy geometry a wind blowing
    // against both axes scans nothing; the mirrored one scans its opposite's
    // cells turned round. Every other wind is scanned alike under both.
    if (land.lee == lee_geometry::mirrored && std::max(wind.dx, wind.dy) <= 0 && (wind.dx != 0 || wind.dy != 0)) {
        g.turned = true;
        wind.dx = negated32(wind.dx);
        wind.dy = negated32(wind.dy);
    }
    g.major_is_y = wind.dx < wind.dy;
    g.major = g.major_is_y ? wind.dy : wind.dx;
    g.minor = g.major_is_y ? wind.dx : wind.dy;
    g.ratio = g.major > 0 ? static_cast<double>(g.minor) / g.major : 0.0;
    return g;
}

int in_shadow(const landscape& land, wind_period wind, cell_pos pos) {
    const scan_geometry g = scan_geometry_of(land, wind);
    const int own_height = land.cells[pos.x][pos.y].height;
    const double slab = land.slab_height;
    const bool hit = scan_upwind(g, [&](std::int64_t dx64, std::int64_t dy64) {
        const auto disp_x = static_cast<std::int32_t>(dx64);
        const auto disp_y = static_cast<std::int32_t>(dy64);
        cell_pos upwind{pos.x - disp_x, pos.y - disp_y};
        wrap_pos(upwind, land.size_x, land.size_y);
        const double distance = upwind_distance(disp_x, disp_y);
        const int rise = land.cells[upwind.x][upwind.y].height - own_height;
        return rise > 1 && rise * slab / distance >= g.shadow_slope;
    });
    return hit ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The lee table: the same scan, done once per wind.
//
// For a visited cell at distance d the test is a hit exactly when
// rise > 1 and rise * slab / d >= shadow slope, evaluated in double. For a slab
// height that is not negative the left side never decreases as the rise grows
// (rounding is monotone, and dividing by a fixed non-negative distance keeps the
// order; a zero or undefined quotient is the same for every rise), so the rises
// that hit are exactly those from some least rise upwards. That least rise is
// found by evaluating the test's own expression, never from a rearranged
// formula, and the hit test becomes rise >= least rise: the same answer for
// every rise a 16-bit grid can hold.


namespace {

// Differences of 16-bit heights lie within +-65535; a least rise beyond that
// can never be reached and the cell is left out of the table.
constexpr std::int32_t NEVER_HIT = 65536;
constexpr std::int32_t SENTINEL_RISE = INT32_MAX;

// Scans longer than this (hops far longer than the grid) keep the literal scan
// rather than a table of that many cells.
constexpr std::int64_t LEE_TABLE_VISIT_LIMIT = std::int64_t{1} << 20;

inline bool lee_hit(int rise, double slab, double distance, double shadow_slope) {
    return rise > 1 && rise * slab / distance >= shadow_slope;
}

std::int32_t least_hit_rise(double slab, double distance, double shadow_slope) {
    if (!lee_hit(NEVER_HIT - 1, slab, distance, shadow_slope)) return NEVER_HIT;
    std::int32_t low = 2;               // lee_hit(low - 1) is false (rise 1 never hits)
    std::int32_t high = NEVER_HIT - 1;  // lee_hit(high) is true
    while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        if (lee_hit(mid, slab, distance, shadow_slope)) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    return high;
}

inline std::int32_t wrap_offset(std::int32_t disp, std::int32_t size) {
    std::int32_t r = disp % size;
    if (r < 0) r += size;
    return r;
}

struct lee_visit {
    std::int32_t off_x;
    std::int32_t off_y;
    std::int32_t least_rise;
    std::int32_t order; // position in the scan
};

} // namespace

lee_table build_lee_table(const landscape& land, wind_period wind) {
    lee_table table;
    table.wind = wind;
    table.literal = true;
    const double slab = land.slab_height;
    if (land.size_x <= 0 || land.size_y <= 0 || slab < 0.0) return table;

    const scan_geometry g = scan_geometry_of(land, wind);
    std::vector<lee_visit> visits;
    std::int64_t visited = 0;
    bool too_long = false;
    scan_upwind(g, [&](std::int64_t dx64, std::int64_t dy64) {
        // Beyond these the table would cost more than the scan, or the scan's
        // own 32-bit arithmetic would not hold: keep the scan as it reads.
        if (++visited > LEE_TABLE_VISIT_LIMIT || dx64 < INT32_MIN || dx64 > INT32_MAX || dy64 < INT32_MIN ||
            dy64 > INT32_MAX) {
            too_long = true;
            return true;
        }
        const auto disp_x = static_cast<std::int32_t>(dx64);
        const auto disp_y = static_cast<std::int32_t>(dy64);
        const std::int32_t least_rise = least_hit_rise(slab, upwind_distance(disp_x, disp_y), g.shadow_slope);
        if (least_rise < NEVER_HIT) {
            visits.push_back({wrap_offset(disp_x, land.size_x), wrap_offset(disp_y, land.size_y), least_rise,
                              static_cast<std::int32_t>(visited)});
        }
        return false;
    });
    if (too_long) return table;
    table.literal = false;

    // A cell visited more than once (the line runs round the torus) is a hit
    // when its rise reaches the least of its least rises.
    std::sort(visits.begin(), visits.end(), [](const lee_visit& a, const lee_visit& b) {
        if (a.off_x != b.off_x) return a.off_x < b.off_x;
        if (a.off_y != b.off_y) return a.off_y < b.off_y;
        if (a.least_rise != b.least_rise) return a.least_rise < b.least_rise;
        return a.order < b.order;
    });
    visits.erase(std::unique(visits.begin(), visits.end(),
                             [](const lee_visit& a, const lee_visit& b) {
                                 return a.off_x == b.off_x && a.off_y == b.off_y;
                             }),
                 visits.end());
    // Easiest hits first, and among equals the nearest first, as the scan meets them.
    std::sort(visits.begin(), visits.end(), [](const lee_visit& a, const lee_visit& b) {
        if (a.least_rise != b.least_rise) return a.least_rise < b.least_rise;
        return a.order < b.order;
    });
    table.steps.reserve(visits.size() + 1);
    for (const lee_visit& v : visits) table.steps.push_back({v.off_x, v.off_y, v.least_rise});
    table.steps.push_back({0, 0, SENTINEL_RISE});
    return table;
}

