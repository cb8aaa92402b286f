/*
 * Builds the benchmarks' landscapes from fixed seeds and recovers the number of random draws
 * between two generator states. The two sheet builders set parameters and sizes first, because
 * their fill loops run over those sizes. developed_field starts from the plain sheet, reshapes its
 * heights into ridges and lets run_scenario evolve them, once per process.
 */
#include "bench_support.h"

#include <random>

#include "dynamics/scenario.h"
#include "random/ranmar.h"

namespace {

void set_sheet_parameters(landscape& land, int size) {
    land.p_bare = 0.4f;
    land.p_sand = 0.6f;
    land.veg_type = 1;
    land.repose_bare = 30.0f;
    land.repose_veg = 35.0f;
    land.shadow_angle = 15.0f;
    land.size_x = size;
    land.size_y = size;
    land.slab_height = 0.1f;
}

} // namespace

void build_sand_sheet(model_record& record) { build_sand_sheet_of(record, 701); }

// The single iteration is a default that callers raise before a run; as long as they stay below
// 1000, neither the first wind period nor the first season comes to its end.
void build_sand_sheet_of(model_record& record, int size) {
    for (wind_period& period : record.periods) period = {1, 0, 1000};
    record.total_iterations = 1;
    record.season_iterations = 1000;
    landscape& land = record.land;
    set_sheet_parameters(land, size);
    std::mt19937 rng(1802);
    std::uniform_int_distribution<int> thickness(3, 5);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) land.cells[x][y] = cell{static_cast<std::int16_t>(thickness(rng)), 0.0f, 0};
    }
}

void build_vegetated_sheet(model_record& record) {
    const wind_period periods[PERIOD_COUNT] = {{1, 0, 1},  {2, 1, 1},  {0, 1, 1},   {-1, 2, 1}, {0, 0, 1}, {-2, -1, 1},
                                               {1, -1, 1}, {3, 0, 1},  {0, -2, 1},  {-1, -1, 1}, {2, 2, 1}, {1, 3, 1}};
    for (int k = 0; k < PERIOD_COUNT; ++k) record.periods[k] = periods[k];
    record.total_iterations = PERIOD_COUNT;
    record.season_iterations = 4;
    landscape& land = record.land;
    set_sheet_parameters(land, 200);
    std::mt19937 rng(9373);
    std::uniform_int_distribution<int> thickness(3, 5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const int h = thickness(rng);
            // The second draw happens only in a vegetated cell, about one in ten, and gives a
            // cover from 0.2 up to 1. Reordering the draws or the loops changes the whole fixture.
            const float vegetation = unit(rng) < 0.1f ? 0.2f + 0.8f * unit(rng) : 0.0f;
            land.cells[x][y] = cell{static_cast<std::int16_t>(h), vegetation, 0};
        }
    }
}

const landscape& developed_field() {
    // The first call pays for building and evolving the field, so make it outside a timed loop;
    // later calls return the same landscape.
    static const std::unique_ptr<model_record> field = [] {
        auto record = std::make_unique<model_record>();
        build_sand_sheet(*record);
        landscape& land = record->land;
        std::mt19937 rng(31328);
        std::uniform_int_distribution<int> rough(-1, 1);
        constexpr int WAVELENGTH = 40; // 36 cells of stoss rising 1 slab in 3, then a lee of 3 slabs a cell
        for (int x = 0; x < land.size_x; ++x) {
            for (int y = 0; y < land.size_y; ++y) {
                // Every 25 rows the ridges shift by one more cell, back to 0 after 7 bands: y = 60
                // is in band 2, shifted by 2. Along a ridge the crest term climbs from 0 to 11 at
                // cell 35, then falls 8, 5, 2, -1, so the lowest height is 4 - 1 - 1 = 2 slabs.
                const int along = (x + (y / 25) % 7) % WAVELENGTH;
                const int crest = along < 36 ? along / 3 : 11 - (along - 35) * 3;
                land.cells[x][y].height = static_cast<std::int16_t>(4 + crest + rough(rng));
            }
        }
        ranmar_state stream{};
        ranmar_init(stream, 1802, 1);
        record->total_iterations = 3;
        scenario_hooks quiet;
        quiet.print_progress = false;
        scenario_position at;
        run_scenario(*record, at, stream, quiet);
        return record;
    }();
    return field->land;
}

std::int64_t draws_between(double c_before, double c_after) {
    constexpr std::int64_t MODULUS = 16777213;
    constexpr std::int64_t STEP = 7654321;
    // The inverse of the step modulo the (prime) modulus, by extended Euclid.
    static const std::int64_t inverse = [] {
        // Each r stays congruent to its t times STEP. As the modulus is prime, r0 ends at 1 and t0
        // is the inverse, possibly negative, hence the shift into range on return.
        std::int64_t r0 = MODULUS, r1 = STEP, t0 = 0, t1 = 1;
        while (r1 != 0) {
            const std::int64_t q = r0 / r1;
            std::int64_t t = t0 - q * t1;
            t0 = t1;
            t1 = t;
            t = r0 - q * r1;
            r0 = r1;
            r1 = t;
        }
        return (t0 % MODULUS + MODULUS) % MODULUS;
    }();
    const auto before = static_cast<std::int64_t>(c_before * 16777216.0);
    const auto after = static_cast<std::int64_t>(c_after * 16777216.0);
    // The term counts down, so before minus after is taken, and % keeps the sign in C++, so a wrap
    // is lifted back. From 100, one draw leads to 9122992; the difference -9122892 becomes
    // 7654321, which times the inverse gives 1.
    const std::int64_t diff = ((before - after) % MODULUS + MODULUS) % MODULUS;
    return diff * inverse % MODULUS;
}

bench_figures& figures() {
    static bench_figures all;
    return all;
}
