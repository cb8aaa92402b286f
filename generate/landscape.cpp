#include "generate/landscape.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "rundir/run_directory.h"
#include "io/run_files.h"
#include "io/run_writers.h"

namespace tools {

namespace {

// Small generator defined here bit for bit, so that a landscape is the same on every
// system, and the simulation's own stream is left untouched.
struct splitmix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in 0 ... n - 1 (n small), by the top 53 bits.
    int below(int n) { return static_cast<int>(unit() * n); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

std::int16_t clamp_height(long long h) { return static_cast<std::int16_t>(std::clamp<long long>(h, -32768, 32767)); }

// Height of a cone of the given summit and radius at distance d, in whole slabs.
long long cone_at(double d, int height, int radius) {
    if (radius <= 0) return d < 0.5 ? height : 0;
    if (d >= radius) return 0;
    return std::lround(height * (1.0 - d / radius));
}

// Distance on the torus from (x, y) to (cx, cy).
double torus_distance(int x, int y, int cx, int cy, int sx, int sy) {
    int ddx = std::abs(x - cx);
    int ddy = std::abs(y - cy);
    ddx = std::min(ddx, sx - ddx);
    ddy = std::min(ddy, sy - ddy);
    return std::sqrt(static_cast<double>(ddx) * ddx + static_cast<double>(ddy) * ddy);
}

void place_sand(const init_settings& s, landscape& land, splitmix& random) {
    const int base = s.thickness >= 0 ? s.thickness : (s.sand == "sheet" ? 8 : 0);
    for (int y = 0; y < s.size_y; ++y) {
        for (int x = 0; x < s.size_x; ++x) {
            long long h = base;
            if (s.sand == "sheet" && s.relief > 0) h += random.below(2 * s.relief + 1) - s.relief;
            land.cells[x][y].height = clamp_height(std::max<long long>(h, 0));
        }
    }
    if (s.sand == "cone") {
        const int radius = s.cone_radius > 0 ? s.cone_radius : std::max(1, std::min(s.size_x, s.size_y) / 4);
        for (int y = 0; y < s.size_y; ++y) {
            for (int x = 0; x < s.size_x; ++x) {
                const double d = torus_distance(x, y, s.size_x / 2, s.size_y / 2, s.size_x, s.size_y);
                land.cells[x][y].height = clamp_height(land.cells[x][y].height + cone_at(d, s.cone_height, radius));
            }
        }
    } else if (s.sand == "heaps") {
        for (int k = 0; k < s.heaps; ++k) {
            const int cx = random.below(s.size_x);
            const int cy = random.below(s.size_y);
            // Each cell is reached once, also where a heap is wider than the grid.
            const int reach_x = std::min(s.heap_radius, (s.size_x - 1) / 2);
            const int reach_y = std::min(s.heap_radius, (s.size_y - 1) / 2);
            for (int oy = -reach_y; oy <= reach_y; ++oy) {
                for (int ox = -reach_x; ox <= reach_x; ++ox) {
                    cell_pos pos{cx + ox, cy + oy};
                    wrap_pos(pos, s.size_x, s.size_y);
                    const double d = std::sqrt(static_cast<double>(ox) * ox + static_cast<double>(oy) * oy);
                    cell& c = land.cells[pos.x][pos.y];
                    c.height = clamp_height(c.height + cone_at(d, s.heap_height, s.heap_radius));
                }
            }
        }
    }
}

void place_vegetation(const init_settings& s, landscape& land, splitmix& random) {
    const long long cells = static_cast<long long>(s.size_x) * s.size_y;
    for (int y = 0; y < s.size_y; ++y) {
        for (int x = 0; x < s.size_x; ++x) {
            land.cells[x][y].vegetation = s.vegetation == "uniform" ? s.veg_value : 0.0f;
            land.cells[x][y].net_change = 0;
        }
    }
    if (s.vegetation != "patches" || s.cover <= 0.0 || s.veg_value == 0.0f) return;
    const long long wanted = std::llround(s.cover * static_cast<double>(cells));
    long long covered = 0;
    // Discs at random centres until the cover is reached; single plants when the radius is 0.
    for (long long tries = 0; covered < wanted && tries < 100 * cells; ++tries) {
        const int cx = random.below(s.size_x);
        const int cy = random.below(s.size_y);
        const int r = s.patch_radius;
        for (int oy = -r; oy <= r && covered < wanted; ++oy) {
            for (int ox = -r; ox <= r && covered < wanted; ++ox) {
                if (ox * ox + oy * oy > r * r) continue;
                cell_pos pos{cx + ox, cy + oy};
                wrap_pos(pos, s.size_x, s.size_y);
                cell& c = land.cells[pos.x][pos.y];
                if (c.vegetation == 0.0f) {
                    c.vegetation = s.veg_value;
                    ++covered;
                }
            }
        }
    }
}

} // namespace

bool apply_preset(const std::string& name, init_settings& s) {
    if (name == "transverse") {
        // A thick bare sheet under one wind: ridges across the wind.
        s.sand = "sheet";
        s.thickness = 10;
        s.relief = 2;
        s.vegetation = "none";
        s.veg_type = 0;
    } else if (name == "barchan") {
        // Too little sand to cover the ground: isolated crescents.
        s.sand = "sheet";
        s.thickness = 3;
        s.relief = 2;
        s.vegetation = "none";
        s.veg_type = 0;
    } else if (name == "parabolic") {
        // Heaps of sand blown over a vegetated plain whose plants die under deep
        // burial or erosion: the moving noses lose their plants, the slower arms
        // keep theirs and trail upwind.
        s.sand = "heaps";
        s.thickness = 0;
        s.heaps = 40;
        s.heap_height = 15;
        s.heap_radius = 8;
        s.vegetation = "uniform";
        s.veg_value = 0.5f;
        s.veg_type = 4;
        s.season = 30;
        s.iterations = 1000;
    } else if (name == "nebkha") {
        // A thin sheet and scattered single plants that hold the sand they catch.
        s.sand = "sheet";
        s.thickness = 3;
        s.relief = 1;
        s.vegetation = "patches";
        s.cover = 0.03;
        s.patch_radius = 0;
        s.veg_value = 1.0f;
        s.veg_type = 2;
    } else {
        return false;
    }
    return true;
}

std::vector<std::string> preset_names() { return {"transverse", "barchan", "parabolic", "nebkha"}; }

std::string preset_summary() {
    return "transverse: bare sheet 10 slabs thick (+-2), no plants, one wind\n"
           "barchan:    bare sheet 3 slabs thick (+-2), no plants, one wind\n"
           "parabolic:  40 heaps on bare ground under uniform plants (0.5), response type 4, seasons of 30,\n"
           "            1000 iterations\n"
           "nebkha:     sheet 3 slabs thick (+-1), single plants on 3% of the cells, response type 2";
}

void check_settings(const init_settings& s) {
    const auto need = [](bool ok, const std::string& what) {
        if (!ok) throw tool_error(what);
    };
    need(s.size_x >= 1 && s.size_x <= GRID_MAX && s.size_y >= 1 && s.size_y <= GRID_MAX,
         format_message("each side of the grid must be 1 to %d cells", GRID_MAX));
    need(s.sand == "sheet" || s.sand == "cone" || s.sand == "heaps", "--sand must be sheet, cone or heaps");
    need(s.vegetation == "none" || s.vegetation == "uniform" || s.vegetation == "patches",
         "--vegetation must be none, uniform or patches");
    need(s.thickness >= -1 && s.thickness <= 32767, "--thickness must be 0 to 32767 slabs");
    need(s.relief >= 0 && s.relief <= 32767, "--relief must be 0 or more slabs");
    need(s.cone_height >= 0 && s.cone_height <= 32767 && s.heap_height >= 0 && s.heap_height <= 32767,
         "cone and heap heights must be 0 to 32767 slabs");
    need(s.cone_radius >= 0 && s.heap_radius >= 0 && s.patch_radius >= 0, "radii must be 0 or more cells");
    need(s.heaps >= 0, "--heaps must be 0 or more");
    need(s.veg_value >= 0.0f && s.veg_value <= 1.0f, "--veg-value must lie from 0 to 1");
    need(s.cover >= 0.0 && s.cover <= 1.0, "--cover must lie from 0 to 1");
    need(s.periods.size() <= PERIOD_COUNT, format_message("at most %d --period", PERIOD_COUNT));
    need(s.iterations >= 0, "--iterations must be 0 or more");
    need(s.season >= 1, "--season must be 1 or more iterations");
    need(s.p_bare >= 0.0f && s.p_bare <= 1.0f && s.p_sand >= 0.0f && s.p_sand <= 1.0f,
         "--p-bare and --p-sand are probabilities, 0 to 1");
    need(s.veg_type >= 0 && s.veg_type <= 4, "--veg-type must be 1 to 4, or 0 for vegetation that never responds");
    need(s.shadow_angle > 0.0f && s.shadow_angle < 90.0f, "--shadow-angle must lie between 0 and 90 degrees");
    need(s.slab_height > 0.0f, "--slab-height must be above 0");
    for (const wind_period& p : s.periods) need(p.iterations >= 0, "a --period cannot last less than 0 iterations");
    // Whatever vegdune itself would refuse.
    auto record = std::make_unique<model_record>();
    build_run(s, *record);
    try {
        check_sizes(record->land, "parameters.txt");
        check_repose(record->land, "parameters.txt");
        check_scenario(*record, "scenario.txt");
    } catch (const run_refused& refusal) {
        throw tool_error(std::string("vegdune would refuse this run: ") + refusal.what());
    }
}

void build_run(const init_settings& s, model_record& record) {
    if (s.periods.empty()) {
        // One wind: 12 equal periods that together last the run.
        const int each = std::max(1, (s.iterations + PERIOD_COUNT - 1) / PERIOD_COUNT);
        for (wind_period& p : record.periods) p = wind_period{s.wind.dx, s.wind.dy, each};
    } else {
        for (int k = 0; k < PERIOD_COUNT; ++k) {
            record.periods[k] = k < static_cast<int>(s.periods.size()) ? s.periods[k] : wind_period{0, 0, 0};
        }
    }
    record.total_iterations = s.iterations;
    record.season_iterations = s.season;
    landscape& land = record.land;
    land.p_bare = s.p_bare;
    land.p_sand = s.p_sand;
    land.veg_type = s.veg_type;
    land.repose_bare = s.repose_bare;
    land.repose_veg = s.repose_veg;
    land.shadow_angle = s.shadow_angle;
    land.size_x = s.size_x;
    land.size_y = s.size_y;
    land.slab_height = s.slab_height;
    // Sand and plants draw from separate streams, so that changing one leaves the other as it was.
    splitmix sand_random{s.seed * 2 + 1};
    splitmix plant_random{s.seed * 2 + 2};
    place_sand(s, land, sand_random);
    place_vegetation(s, land, plant_random);
}

void write_run_directory(const std::string& dir, const init_settings& s, const std::string& command_line, bool force) {
    check_settings(s);
    if (!is_directory(dir)) {
        // Missing parent folders are made too, as `mkdir -p` would.
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error || !is_directory(dir)) {
            throw tool_error("cannot create the directory " + dir + ": " + (error ? error.message() : "not a directory"));
        }
    } else if (!force && is_file(join_path(dir, RUN_LIST_NAME))) {
        throw tool_error(dir + " already holds a run (" + RUN_LIST_NAME + "); give --force to replace it");
    }
    auto record = std::make_unique<model_record>();
    build_run(s, *record);
    const landscape& land = record->land;
    write_scenario_file(*record, join_path(dir, "scenario.txt"));
    write_parameter_file(land, join_path(dir, "parameters.txt"));
    write_grids(land, join_path(dir, "heights.txt"), join_path(dir, "vegetation.txt"), join_path(dir, "changes.txt"));
    write_text_file(join_path(dir, "init.txt"), "# made by\n" + command_line + "\n");
    // The list last: a directory is a run only once everything it names is there.
    write_text_file(join_path(dir, RUN_LIST_NAME),
                    run_list_text("scenario.txt", "parameters.txt", "heights.txt", "vegetation.txt", "changes.txt"));
}

} // namespace tools
