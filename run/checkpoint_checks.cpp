// A checkpoint read back is believed only as far as a run could have written
// it: its scenario and parameters go through the loader's own checks, its
// position must stand on its scenario, its generator state must be one the
// generator can reach, and its metadata must lie in their ranges.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "run/checkpoint.h"
#include "io/run_files.h"

namespace {

[[noreturn]] void damaged(const std::string& name, const std::string& why) {
    throw checkpoint_refused(checkpoint_fault::damaged,
                             format_message("Damaged checkpoint: %s: %s", name.c_str(), why.c_str()));
}

// A value of the generator's lattice: a whole multiple of 2^-24 from 0 to 1.
bool on_lattice(double v) {
    if (!(v >= 0.0 && v <= 1.0)) return false;
    const double scaled = v * 16777216.0;
    return scaled == std::floor(scaled);
}

void check_generator(const ranmar_state& g, const std::string& name) {
    if (g.seeded == 0) return; // seeds itself from the clock at its first draw; the rest is never read
    if (g.seeded != 1) damaged(name, "a generator state off its table");
    if (g.i97 < 1 || g.i97 > 97 || g.j97 < 1 || g.j97 > 97 || (g.i97 - g.j97 + 97) % 97 != 64) {
        damaged(name, "a generator state off its table");
    }
    for (const double u : g.u) {
        if (!on_lattice(u)) damaged(name, "a generator state off its table");
    }
    if (g.cd != 7654321.0 / 16777216.0 || g.cm != 16777213.0 / 16777216.0 || !on_lattice(g.c) || !(g.c < g.cm)) {
        damaged(name, "a generator state off its table");
    }
}

void check_position(const checkpoint& saved, const std::string& name) {
    const scenario_position& at = saved.position;
    const landscape& land = saved.record->land;
    const std::int64_t cells = static_cast<std::int64_t>(land.size_x) * land.size_y;
    // Clocks that count units since the run began, since its period began and
    // since its last season: the last two never exceed the first.
    if (at.period_clock > at.run_clock || at.season_clock > at.run_clock) {
        damaged(name, "a scenario position off the scenario");
    }
    // The run's length bounds the run clock once the clocks are 64-bit
    // (2^31 iterations of 701 x 701 cells); past it, counts would overflow.
    if (at.run_clock > static_cast<std::int64_t>(INT32_MAX) * cells || at.pick_accumulator >= cells ||
        at.last_reported != at.run_clock / cells) {
        damaged(name, "a scenario position off the scenario");
    }
}

void check_metadata(const checkpoint_metadata& meta, const std::string& name) {
    if (meta.seed < -1 || meta.seed > 30081) damaged(name, format_message("a seed %d off 0 to 30081", meta.seed));
    if (meta.snapshot_every < 0 || meta.checkpoint_every < 0 || meta.snapshots_written < 0) {
        damaged(name, "a negative snapshot or checkpoint count");
    }
    for (const char c : meta.run_id) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                           c == '-';
        if (!plain) damaged(name, "a run id that is no run's");
    }
}

} // namespace

void check_checkpoint(const checkpoint& saved, const std::string& name) {
    const model_record& record = *saved.record;
    try {
        // The loader's own refusals, the checkpoint named as the file.
        check_sizes(record.land, name);
        check_values(record.land, name);
        check_repose(record.land, name);
        check_scenario(record, name);
        check_vegetation(record.land, name);
    } catch (const run_refused& refusal) {
        if (refusal.fault != 0) throw;
        throw checkpoint_refused(checkpoint_fault::damaged, refusal.what());
    }
    check_position(saved, name);
    check_generator(saved.generator, name);
    check_metadata(saved.meta, name);
}

void check_checkpoint_fits(const checkpoint& saved, const model_record& loaded, const std::string& name) {
    const model_record& own = *saved.record;
    const landscape& a = own.land;
    const landscape& b = loaded.land;
    const auto other = [&name](const std::string& what) {
        throw checkpoint_refused(checkpoint_fault::other_run,
                                 format_message("Checkpoint of another run: %s holds %s", name.c_str(), what.c_str()));
    };
    if (a.size_x != b.size_x || a.size_y != b.size_y) {
        other(format_message("a grid of %d x %d cells, the run's is %d x %d", a.size_x, a.size_y, b.size_x, b.size_y));
    }
    const auto same = [](float x, float y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    if (!same(a.p_bare, b.p_bare) || !same(a.p_sand, b.p_sand) || a.veg_type != b.veg_type ||
        !same(a.repose_bare, b.repose_bare) || !same(a.repose_veg, b.repose_veg) ||
        !same(a.shadow_angle, b.shadow_angle) || !same(a.slab_height, b.slab_height)) {
        other("parameters other than those of the run's parameter file");
    }
    bool scenario = own.total_iterations == loaded.total_iterations && own.season_iterations == loaded.season_iterations;
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        scenario = scenario && own.periods[k].dx == loaded.periods[k].dx && own.periods[k].dy == loaded.periods[k].dy &&
                   own.periods[k].iterations == loaded.periods[k].iterations;
    }
    if (!scenario) other("a scenario other than that of the run's scenario file");
    const std::int64_t cells = static_cast<std::int64_t>(a.size_x) * a.size_y;
    const std::int64_t length = static_cast<std::int64_t>(std::max(loaded.total_iterations, 0)) * cells;
    if (saved.position.run_clock > length) {
        other(format_message("a run at iteration %lld, past the run's %d iterations",
                             static_cast<long long>(saved.position.run_clock / cells), loaded.total_iterations));
    }
}
