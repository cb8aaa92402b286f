#include "generate/landscape.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <vector>

#include "rundir/run_directory.h"
#include "io/run_files.h"
#include "io/run_settings.h"
#include "io/run_lock.h"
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

// Cells a heap reaches each way: each cell once, also where a heap is wider than the grid.
int heap_reach(int radius, int size) { return std::min(radius, (size - 1) / 2); }

long long heap_footprint(const init_settings& s) {
    return (2LL * heap_reach(s.heap_radius, s.size_x) + 1) * (2LL * heap_reach(s.heap_radius, s.size_y) + 1);
}

// The sand of the settings in whole slabs, cell (x, y) at x * size_y + y, before the 16-bit limit.
std::vector<long long> sand_heights(const init_settings& s) {
    splitmix random{s.seed * 2 + 1};
    std::vector<long long> heights(static_cast<std::size_t>(s.size_x) * s.size_y, 0);
    const auto at = [&](int x, int y) -> long long& { return heights[static_cast<std::size_t>(x) * s.size_y + y]; };
    const int base = s.thickness >= 0 ? s.thickness : (s.sand == "sheet" ? 8 : 0);
    for (int y = 0; y < s.size_y; ++y) {
        for (int x = 0; x < s.size_x; ++x) {
            long long h = base;
            if (s.sand == "sheet" && s.relief > 0) h += random.below(2 * s.relief + 1) - s.relief;
            at(x, y) = std::max<long long>(h, 0);
        }
    }
    if (s.sand == "cone") {
        const int radius = s.cone_radius > 0 ? s.cone_radius : std::max(1, std::min(s.size_x, s.size_y) / 4);
        for (int y = 0; y < s.size_y; ++y) {
            for (int x = 0; x < s.size_x; ++x) {
                const double d = torus_distance(x, y, s.size_x / 2, s.size_y / 2, s.size_x, s.size_y);
                at(x, y) += cone_at(d, s.cone_height, radius);
            }
        }
    } else if (s.sand == "heaps") {
        // Every heap has the same shape: its slabs by offset from the top, worked out once.
        const int reach_x = heap_reach(s.heap_radius, s.size_x);
        const int reach_y = heap_reach(s.heap_radius, s.size_y);
        std::vector<long long> shape;
        for (int oy = -reach_y; oy <= reach_y; ++oy) {
            for (int ox = -reach_x; ox <= reach_x; ++ox) {
                shape.push_back(cone_at(std::sqrt(static_cast<double>(ox) * ox + static_cast<double>(oy) * oy),
                                        s.heap_height, s.heap_radius));
            }
        }
        for (int k = 0; k < s.heaps; ++k) {
            const int cx = random.below(s.size_x);
            const int cy = random.below(s.size_y);
            std::size_t i = 0;
            for (int oy = -reach_y; oy <= reach_y; ++oy) {
                for (int ox = -reach_x; ox <= reach_x; ++ox) {
                    cell_pos pos{cx + ox, cy + oy};
                    wrap_pos(pos, s.size_x, s.size_y);
                    at(pos.x, pos.y) += shape[i++];
                }
            }
        }
    }
    return heights;
}

void place_sand(const init_settings& s, landscape& land) {
    const std::vector<long long> heights = sand_heights(s);
    for (int x = 0; x < s.size_x; ++x) {
        for (int y = 0; y < s.size_y; ++y) {
            land.cells[x][y].height = clamp_height(heights[static_cast<std::size_t>(x) * s.size_y + y]);
        }
    }
}

// Covers the disc of radius r (any size, to the largest int) about (cx, cy),
// offsets visited row by row from (-r, -r) as the plain double loop over
// ox, oy in -r ... r would, until `covered` reaches `wanted`. A disc wider than
// the torus meets its cells again and again; those later visits change
// nothing (a covered cell stays covered), so each row stops after size_x
// offsets and the disc ends once every row of the grid was met whole. Squares
// are taken in 64 bits, exact for every radius.
void cover_disc(const init_settings& s, landscape& land, int cx, int cy, int r, long long wanted, long long& covered) {
    const std::int64_t r2 = static_cast<std::int64_t>(r) * r;
    std::vector<char> row_whole(static_cast<std::size_t>(s.size_y), 0);
    int rows_whole = 0;
    for (std::int64_t oy = -static_cast<std::int64_t>(r); oy <= r && covered < wanted; ++oy) {
        // The widest |ox| with ox * ox + oy * oy <= r * r.
        const std::int64_t left = r2 - oy * oy;
        std::int64_t w = static_cast<std::int64_t>(std::sqrt(static_cast<double>(left)));
        while (w * w > left) --w;
        while ((w + 1) * (w + 1) <= left) ++w;
        cell_pos row{0, static_cast<std::int32_t>(((cy + oy) % s.size_y + s.size_y) % s.size_y)};
        if (row_whole[static_cast<std::size_t>(row.y)]) continue;
        const std::int64_t last = std::min(w, -w + s.size_x - 1);
        for (std::int64_t ox = -w; ox <= last && covered < wanted; ++ox) {
            cell_pos pos{static_cast<std::int32_t>(((cx + ox) % s.size_x + s.size_x) % s.size_x), row.y};
            cell_ref c = land.cells[pos.x][pos.y];
            if (c.vegetation == 0.0f) {
                c.vegetation = s.veg_value;
                ++covered;
            }
        }
        if (2 * w + 1 >= s.size_x) {
            row_whole[static_cast<std::size_t>(row.y)] = 1;
            if (++rows_whole == s.size_y) break;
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
        cover_disc(s, land, cx, cy, s.patch_radius, wanted, covered);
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
    } else if (name == "barchan" || name == "barchans") {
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
    } else if (name == "nebkha" || name == "nebkhas") {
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

std::vector<std::string> preset_aliases() { return {"barchans", "nebkhas"}; }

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
    if (s.sand == "heaps" && s.heaps > 0) {
        const long long each = heap_footprint(s);
        if (static_cast<long long>(s.heaps) * each > HEAP_WORK_MAX) {
            throw tool_error(format_message("--heaps %d of radius %d (%lld cells each) would take long to pile; at most "
                                            "%lld heaps of that radius are made, or give smaller heaps",
                                            s.heaps, s.heap_radius, each, HEAP_WORK_MAX / each));
        }
    }
    const long long highest = highest_cell(s);
    if (highest > 32767) {
        // The largest value of the height that sets the pile, by halving: heights grow with it.
        init_settings trial = s;
        int* knob = s.sand == "heaps" ? &trial.heap_height : s.sand == "cone" ? &trial.cone_height : &trial.thickness;
        const char* option = s.sand == "heaps" ? "--heap-height" : s.sand == "cone" ? "--cone-height" : "--thickness";
        if (*knob < 0) *knob = 8; // a sheet's default thickness
        int fits = 0;
        int too_high = *knob;
        while (too_high - fits > 1) {
            *knob = fits + (too_high - fits) / 2;
            (highest_cell(trial) <= 32767 ? fits : too_high) = *knob;
        }
        throw tool_error(format_message("the sand would pile up to %lld slabs in a cell, more than the 32767 a cell "
                                        "holds; the largest %s that fits is %d",
                                        highest, option, fits));
    }
    // Whatever vegdune itself would refuse.
    auto record = std::make_unique<model_record>();
    build_run(s, *record);
    try {
        check_sizes(record->land, "parameters.txt");
        check_values(record->land, "parameters.txt");
        check_repose(record->land, "parameters.txt");
        check_scenario(*record, "scenario.txt");
    } catch (const run_refused& refusal) {
        throw tool_error(std::string("vegdune would refuse this run: ") + refusal.what());
    }
}

long long highest_cell(const init_settings& s) {
    const std::vector<long long> heights = sand_heights(s);
    return heights.empty() ? 0 : *std::max_element(heights.begin(), heights.end());
}

std::vector<std::string> settings_warnings(const init_settings& s) {
    std::vector<wind_period> played;
    if (s.periods.empty()) {
        if (s.iterations > 0) played.push_back(s.wind);
    } else {
        for (const wind_period& p : s.periods) {
            if (p.iterations > 0 && (p.dx != 0 || p.dy != 0)) played.push_back(p);
        }
    }
    std::vector<std::string> warnings;
    std::vector<std::pair<int, int>> said;
    if (s.lee == lee_geometry::mirrored) return warnings;
    for (const wind_period& w : played) {
        // The legacy shadow test scans upwind along the larger signed component; with none
        // above 0 it scans no cell, so no slab ever lands in a lee.
        if (w.dx > 0 || w.dy > 0) continue;
        if (std::find(said.begin(), said.end(), std::make_pair(w.dx, w.dy)) != said.end()) continue;
        said.emplace_back(w.dx, w.dy);
        warnings.push_back(format_message("the wind %d,%d has no positive component, so it never casts a wind shadow: "
                                          "the model's shadow test scans upwind only along a positive component, and "
                                          "no slab lands in a lee (the mirrored wind %d,%d does cast one; --lee-geometry "
                                          "mirrored scans every wind)",
                                          w.dx, w.dy, -w.dx, -w.dy));
    }
    return warnings;
}

void build_run(const init_settings& s, model_record& record) {
    if (s.periods.empty()) {
        // One wind: 12 equal periods that together last the run.
        // In 64 bits: the rounding up must not overflow for a run near the 32-bit limit.
        const int each = static_cast<int>(
            std::max<std::int64_t>(1, (static_cast<std::int64_t>(s.iterations) + PERIOD_COUNT - 1) / PERIOD_COUNT));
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
    land.lee = s.lee;
    // Sand and plants draw from separate streams, so that changing one leaves the other as it was.
    splitmix plant_random{s.seed * 2 + 2};
    place_sand(s, land);
    place_vegetation(s, land, plant_random);
}

namespace {

// Removes what an earlier run left in `dir`; returns what went.
std::vector<std::string> clear_earlier_run(const std::string& dir) {
    std::vector<std::string> removed;
    std::error_code error;
    const run_paths run(dir);
    const run_names fresh = fresh_run_names();
    std::vector<std::string> grids{fresh.height_grid, fresh.vegetation_grid, fresh.change_grid};
    if (is_file(run.list_file())) {
        try {
            const run_names old = read_run_list(dir);
            grids.insert(grids.end(), {old.height_grid, old.vegetation_grid, old.change_grid});
        } catch (const run_refused&) {
            // A list that cannot be read names no results of its own.
        }
    }
    for (const std::string& grid : grids) {
        const std::string name = RESULT_PREFIX + grid;
        const std::string path = run.file(name);
        if (std::find(removed.begin(), removed.end(), name) == removed.end() && is_file(path) &&
            std::filesystem::remove(path, error)) {
            removed.push_back(name);
        }
    }
    for (const char* sub : {SNAPSHOTS_NAME, CHECKPOINTS_NAME}) {
        const std::string path = run.file(sub);
        if (!is_directory(path)) continue;
        const auto count = std::filesystem::remove_all(path, error);
        if (error) throw tool_error("cannot remove " + path + " of the earlier run: " + error.message());
        const std::uintmax_t files = count > 0 ? count - 1 : 0;
        removed.push_back(files > 0 ? format_message("%s/ (%ju files)", sub, files) : std::string(sub) + "/ (empty)");
    }
    const std::string record = run.run_record();
    if (is_file(record) && std::filesystem::remove(record, error)) removed.push_back(RUN_RECORD_NAME);
    return removed;
}

} // namespace

std::vector<std::string> write_run_directory(const std::string& dir, const init_settings& s,
                                             const std::string& command_line, bool force,
                                             const std::function<void(landscape&)>& finish) {
    check_settings(s);
    if (!is_directory(dir)) {
        // Missing parent folders are made too, as `mkdir -p` would.
        std::error_code error;
        std::filesystem::create_directories(dir, error);
        if (error || !is_directory(dir)) {
            throw tool_error("cannot create the directory " + dir + ": " + (error ? error.message() : "not a directory"));
        }
    } else if (!force && is_file(run_paths(dir).list_file())) {
        throw tool_error(dir + " already holds a run (" + RUN_LIST_NAME + "); give --force to replace it");
    }
    // Not while a run works in the directory.
    std::optional<run_lock> lock;
    try {
        lock.emplace(dir, "vegdune-init");
    } catch (const run_refused& busy) {
        throw tool_error(busy.what());
    }
    // Read first: a settings file that does not read is refused before anything is written.
    run_settings settings = read_run_settings(dir);
    // The settings' own declarations replace those of an earlier run (kept: what they leave unsaid).
    settings.lee = s.lee;
    settings.units = s.units;
    settings.georef = s.georef;
    auto record = std::make_unique<model_record>();
    build_run(s, *record);
    if (finish) finish(record->land);
    // Nothing of an earlier run stays beside the new one.
    const std::vector<std::string> removed = force ? clear_earlier_run(dir) : std::vector<std::string>{};
    write_text_file(run_path(dir, "init.txt"), "# made by\n" + command_line + "\n");
    write_run_files(run_paths(dir, fresh_run_names()), *record, settings);
    return removed;
}

} // namespace tools
