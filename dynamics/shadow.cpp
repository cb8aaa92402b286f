#include "dynamics/shadow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dynamics/run_context.h"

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

// What the upwind scan of one wind looks like, whichever cell it starts from.
struct scan_geometry {
    double shadow_slope; // tangent of the shadow angle
    double reach;        // passes run while i < reach
    bool major_is_y;
    int major;           // cells a pass steps along the major axis; none when 0 or less
    int minor;
    double ratio;        // minor / major, the share of the minor axis per step
};

scan_geometry scan_geometry_of(const landscape& land, wind_period wind) {
    scan_geometry g;
    const double hop_length = std::sqrt(static_cast<double>(square_sum32(wind.dx, wind.dy)));
    g.shadow_slope = std::tan(static_cast<double>(land.shadow_angle) * DEGREES_TO_RADIANS);
    g.reach = static_cast<double>(std::max(land.size_x, land.size_y)) / hop_length;
    // Axes by signed components: a wind blowing against both axes scans nothing.
    g.major_is_y = wind.dx < wind.dy;
    g.major = g.major_is_y ? wind.dy : wind.dx;
    g.minor = g.major_is_y ? wind.dx : wind.dy;
    g.ratio = g.major > 0 ? static_cast<double>(g.minor) / g.major : 0.0;
    return g;
}

} // namespace

int in_shadow(const landscape& land, wind_period wind, cell_pos pos) {
    const scan_geometry g = scan_geometry_of(land, wind);
    const double shadow_slope = g.shadow_slope;
    const double reach = g.reach;
    const bool major_is_y = g.major_is_y;
    const int major = g.major;
    const int minor = g.minor;
    if (major <= 0) return 0;
    const double ratio = g.ratio;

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

bool lee_table_matches(const lee_table& table, const landscape& land, wind_period wind) {
    return table.built && table.dx == wind.dx && table.dy == wind.dy && table.size_x == land.size_x &&
           table.size_y == land.size_y && table.angle_bits == std::bit_cast<std::uint32_t>(land.shadow_angle) &&
           table.slab_bits == std::bit_cast<std::uint32_t>(land.slab_height);
}

void build_lee_table(lee_table& table, const landscape& land, wind_period wind) {
    table.built = true;
    table.dx = wind.dx;
    table.dy = wind.dy;
    table.size_x = land.size_x;
    table.size_y = land.size_y;
    table.angle_bits = std::bit_cast<std::uint32_t>(land.shadow_angle);
    table.slab_bits = std::bit_cast<std::uint32_t>(land.slab_height);
    table.literal = false;
    table.steps.clear();

    const double slab = land.slab_height;
    if (land.size_x <= 0 || land.size_y <= 0 || slab < 0.0) {
        table.literal = true;
        return;
    }

    // Set up exactly as the scan does.
    const scan_geometry g = scan_geometry_of(land, wind);
    const double shadow_slope = g.shadow_slope;
    const double reach = g.reach;
    const bool major_is_y = g.major_is_y;
    const int major = g.major;
    const int minor = g.minor;

    std::vector<lee_visit> visits;
    if (major > 0) {
        const double ratio = g.ratio;
        std::int64_t visited = 0;
        for (int i = 0; i < reach; ++i) {
            for (int j = 1; j <= major; ++j) {
                if (++visited > LEE_TABLE_VISIT_LIMIT) {
                    table.literal = true;
                    return;
                }
                const std::int64_t along = j + std::int64_t{major} * i;
                const std::int64_t across = std::int64_t{minor} * i + round_half_up(static_cast<float>(j * ratio));
                if (along > INT32_MAX || across < INT32_MIN || across > INT32_MAX) {
                    table.literal = true; // the scan's own 32-bit arithmetic would not hold
                    return;
                }
                const auto disp_x = static_cast<std::int32_t>(major_is_y ? across : along);
                const auto disp_y = static_cast<std::int32_t>(major_is_y ? along : across);
                const double distance = std::sqrt(static_cast<double>(square_sum32(disp_x, disp_y)));
                const std::int32_t least_rise = least_hit_rise(slab, distance, shadow_slope);
                if (least_rise >= NEVER_HIT) continue;
                visits.push_back({wrap_offset(disp_x, land.size_x), wrap_offset(disp_y, land.size_y), least_rise,
                                  static_cast<std::int32_t>(visited)});
            }
        }
    }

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
}

} // namespace

void begin_period(run_context& context, const landscape& land, wind_period wind) {
    if (!lee_table_matches(context.lee, land, wind)) build_lee_table(context.lee, land, wind);
}

int in_shadow(const landscape& land, wind_period wind, cell_pos pos, run_context& context) {
    lee_table& table = context.lee;
    if (!lee_table_matches(table, land, wind)) build_lee_table(table, land, wind);
    if (table.literal) return in_shadow(land, wind, pos);

    const std::int32_t size_x = land.size_x;
    const std::int32_t size_y = land.size_y;
    // The cells that come next are rows apart in memory: the nearest upwind
    // cell, the rows on either side (read by the walk after an erosion or a
    // deposit) and the cell one hop downwind (where a slab from here lands).
    // Asking for them now lets their loads overlap with this one.
    if (context.prefetch) {
        const lee_step& first = table.steps.front();
        std::int32_t ux = pos.x - first.off_x;
        std::int32_t uy = pos.y - first.off_y;
        if (ux < 0) ux += size_x;
        if (uy < 0) uy += size_y;
        const std::int32_t xm = pos.x == 0 ? size_x - 1 : pos.x - 1;
        const std::int32_t xp = pos.x + 1 >= size_x ? 0 : pos.x + 1;
        cell_pos down{pos.x + wind.dx, pos.y + wind.dy};
        wrap_pos(down, size_x, size_y);
        __builtin_prefetch(&land.cells[ux][uy]);
        __builtin_prefetch(&land.cells[xm][pos.y]);
        __builtin_prefetch(&land.cells[xp][pos.y]);
        __builtin_prefetch(&land.cells[down.x][down.y]);
    }
    const int own_height = land.cells[pos.x][pos.y].height;
    // No visited cell rises more than this above the tested cell.
    const int highest_rise = context.height_bound - own_height;
    for (const lee_step* step = table.steps.data(); step->least_rise <= highest_rise; ++step) {
        std::int32_t x = pos.x - step->off_x;
        std::int32_t y = pos.y - step->off_y;
        if (x < 0) x += size_x;
        if (y < 0) y += size_y;
        if (land.cells[x][y].height - own_height >= step->least_rise) return 1;
    }
    return 0;
}
