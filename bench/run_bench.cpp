// Whole runs on the two fixtures, fast and literal side by side, the run's floor
// and the peak memory of a 701 x 701 run of the program.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dynamics/run_context.h"
#include "dynamics/scenario.h"
#include "dynamics/transport.h"
#include "random/ranmar.h"
#include "random/ranmar_block.h"
#include "reference/literal_dynamics.h"
#include "run/run_flow.h"

namespace {

using run_fn = void (*)(model_record&, ranmar_state&);


void fast_run(model_record& record, ranmar_state& rng) {
    scenario_hooks quiet;
    quiet.print_progress = false;
    scenario_position at;
    run_scenario(record, at, rng, quiet);
}

struct run_totals {
    double seconds = 0;
    double draws = 0;
    double cells_drawn = 0;
    double model_iterations = 0;
};

// Each benchmark iteration runs the whole fixture afresh from the same seed.
run_totals time_runs(benchmark::State& state, void (*build)(model_record&), run_fn run) {
    auto fixture = std::make_unique<model_record>();
    build(*fixture);
    auto record = std::make_unique<model_record>();
    run_totals totals;
    for (auto _ : state) {
        state.PauseTiming();
        *record = *fixture;
        ranmar_state rng{};
        ranmar_init(rng, 1802, 9373);
        const double c_before = rng.c;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        run(*record, rng);
        const auto stop = std::chrono::steady_clock::now();
        totals.seconds += std::chrono::duration<double>(stop - start).count();
        totals.draws += static_cast<double>(draws_between(c_before, rng.c));
        // Windy iterations draw at least one cell per grid cell, the excess of
        // the last event of each iteration apart.
        int windy = 0;
        int left = record->total_iterations;
        for (int k = 0; left > 0; k = (k + 1) % PERIOD_COUNT) {
            const wind_period& p = record->periods[k];
            const int n = p.iterations < left ? (p.iterations > 0 ? p.iterations : 0) : left;
            if (p.dx != 0 || p.dy != 0) windy += n;
            left -= n;
        }
        totals.cells_drawn += static_cast<double>(windy) * record->land.size_x * record->land.size_y;
        totals.model_iterations += record->total_iterations;
    }
    const double per = 1.0 / totals.model_iterations;
    state.counters["s_per_model_iteration"] = totals.seconds * per;
    state.counters["draws_per_model_iteration"] = totals.draws * per;
    state.counters["draws_per_s"] = totals.draws / totals.seconds;
    return totals;
}

void record_figures(const run_totals& t, double& seconds, double* draws, double* cells) {
    seconds = t.seconds / t.model_iterations;
    if (draws) *draws = t.draws / t.model_iterations;
    if (cells) *cells = t.cells_drawn / t.model_iterations;
}

void BM_run_sand_sheet_701_fast(benchmark::State& state) {
    const run_totals t = time_runs(state, build_sand_sheet, fast_run);
    record_figures(t, figures().sheet_fast_seconds, &figures().sheet_draws, &figures().sheet_cells_drawn);
}
BENCHMARK(BM_run_sand_sheet_701_fast)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_run_sand_sheet_701_literal(benchmark::State& state) {
    const run_totals t = time_runs(state, build_sand_sheet, literal_run_scenario);
    record_figures(t, figures().sheet_literal_seconds, nullptr, nullptr);
}
BENCHMARK(BM_run_sand_sheet_701_literal)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_run_vegetated_200_fast(benchmark::State& state) {
    const run_totals t = time_runs(state, build_vegetated_sheet, fast_run);
    record_figures(t, figures().veg_fast_seconds, &figures().veg_draws, &figures().veg_cells_drawn);
}
BENCHMARK(BM_run_vegetated_200_fast)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_run_vegetated_200_literal(benchmark::State& state) {
    const run_totals t = time_runs(state, build_vegetated_sheet, literal_run_scenario);
    record_figures(t, figures().veg_literal_seconds, nullptr, nullptr);
}
BENCHMARK(BM_run_vegetated_200_literal)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floor's two unit costs, timed here so that the summary stands alone.
double seconds_per_draw() {
    ranmar_state rng{};
    ranmar_init(rng, 1802, 9373);
    constexpr int N = 50'000'000;
    double sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < N; ++k) sum += ranmar_next(rng);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(stop - start).count() / N;
}

// A draw as the runs now take them, from the stream made a block ahead.
double seconds_per_block_draw() {
    ranmar_state rng{};
    ranmar_init(rng, 1802, 9373);
    ranmar_block block(rng);
    constexpr int N = 200'000'000;
    double sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < N; ++k) sum += block.next();
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(stop - start).count() / N;
}

double seconds_per_cell_read() {
    const landscape& land = developed_field();
    std::vector<std::uint32_t> cells(1 << 16);
    ranmar_state rng{};
    ranmar_init(rng, 1802, 77);
    for (std::uint32_t& c : cells) {
        const cell_pos pos = random_cell(rng, 701, 701);
        c = static_cast<std::uint32_t>(pos.x * 701 + pos.y);
    }
    const auto* base = cells_of(land).heights(cell_pos{0, 0});
    constexpr int N = 50'000'000;
    int sum = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < N; ++k) sum += height_at(base, cells[k & 0xffff]);
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(sum);
    return std::chrono::duration<double>(stop - start).count() / N;
}

// The same reads, each address waiting on the cell read before it: the cost of
// a read whose answer is needed before the event can go on.
double seconds_per_dependent_cell_read() {
    const landscape& land = developed_field();
    std::vector<std::uint32_t> cells(1 << 16);
    ranmar_state rng{};
    ranmar_init(rng, 1802, 78);
    for (std::uint32_t& c : cells) {
        const cell_pos pos = random_cell(rng, 701, 701);
        c = static_cast<std::uint32_t>(pos.x * 701 + pos.y);
    }
    const auto* base = cells_of(land).heights(cell_pos{0, 0});
    constexpr int N = 20'000'000;
    std::uint32_t index = cells[0];
    const auto start = std::chrono::steady_clock::now();
    for (int k = 1; k <= N; ++k) {
        // Heights here are far below 2^15, so the shift adds 0 but ties the next address to this read.
        index = cells[k & 0xffff] + static_cast<std::uint32_t>(height_at(base, index) >> 15);
    }
    const auto stop = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(index);
    return std::chrono::duration<double>(stop - start).count() / N;
}

// Side by side: speed-ups over the literal runs, and each fast run against its
// floor (its draws at the cost of one draw, plus one random cell read per cell drawn).
void BM_summary(benchmark::State& state) {
    bench_figures& f = figures();
    for (auto _ : state) {
        f.draw_seconds = seconds_per_draw();
        f.cell_read_seconds = seconds_per_cell_read();
        f.dependent_read_seconds = seconds_per_dependent_cell_read();
    }
    state.counters["ns_per_draw"] = f.draw_seconds * 1e9;
    state.counters["ns_per_cell_read"] = f.cell_read_seconds * 1e9;
    state.counters["ns_per_dependent_cell_read"] = f.dependent_read_seconds * 1e9;
    // The same floors with a draw at the cost the runs now pay (block draws),
    // and the run's time per cell drawn (per event, near enough) beside them.
    const double block_draw = seconds_per_block_draw();
    state.counters["ns_per_block_draw"] = block_draw * 1e9;
    const auto per_event = [&](const char* name, double seconds, double draws, double cells) {
        if (seconds <= 0) return;
        const std::string n(name);
        state.counters[n + "_ns_per_cell_drawn"] = seconds / cells * 1e9;
        const double floor = draws * block_draw + cells * f.cell_read_seconds;
        const double dependent = draws * block_draw + cells * f.dependent_read_seconds;
        state.counters[n + "_floor_ns_per_cell_block_draws"] = floor / cells * 1e9;
        state.counters[n + "_over_floor_block_draws"] = seconds / floor;
        state.counters[n + "_over_dependent_floor_block_draws"] = seconds / dependent;
    };
    per_event("sheet", f.sheet_fast_seconds, f.sheet_draws, f.sheet_cells_drawn);
    per_event("veg", f.veg_fast_seconds, f.veg_draws, f.veg_cells_drawn);
    if (f.sheet_fast_seconds > 0) {
        const double floor = f.sheet_draws * f.draw_seconds + f.sheet_cells_drawn * f.cell_read_seconds;
        state.counters["sheet_floor_ms"] = floor * 1e3;
        state.counters["sheet_over_floor"] = f.sheet_fast_seconds / floor;
        const double dependent = f.sheet_draws * f.draw_seconds + f.sheet_cells_drawn * f.dependent_read_seconds;
        state.counters["sheet_over_dependent_floor"] = f.sheet_fast_seconds / dependent;
        if (f.sheet_literal_seconds > 0) state.counters["sheet_speedup"] = f.sheet_literal_seconds / f.sheet_fast_seconds;
    }
    if (f.veg_fast_seconds > 0) {
        const double floor = f.veg_draws * f.draw_seconds + f.veg_cells_drawn * f.cell_read_seconds;
        state.counters["veg_floor_ms"] = floor * 1e3;
        state.counters["veg_over_floor"] = f.veg_fast_seconds / floor;
        const double dependent = f.veg_draws * f.draw_seconds + f.veg_cells_drawn * f.dependent_read_seconds;
        state.counters["veg_over_dependent_floor"] = f.veg_fast_seconds / dependent;
        if (f.veg_literal_seconds > 0) state.counters["veg_speedup"] = f.veg_literal_seconds / f.veg_fast_seconds;
    }
}
BENCHMARK(BM_summary)->Iterations(1)->Unit(benchmark::kMillisecond);

// Peak memory of the program on a 701 x 701 run of fixture (a), three
// iterations, input and output files included: the program runs in a child
// process of its own, and its high-water mark of resident memory is read back.
void write_sheet_run(const std::filesystem::path& dir, int iterations) {
    auto record = std::make_unique<model_record>();
    build_sand_sheet(*record);
    const landscape& land = record->land;
    auto write = [&](const char* name, auto value_of) {
        std::FILE* out = std::fopen((dir / name).c_str(), "w");
        for (int y = 0; y < land.size_y; ++y) {
            for (int x = 0; x < land.size_x; ++x) value_of(out, land.cells[x][y]);
            std::fputc('\n', out);
        }
        std::fclose(out);
    };
    write("heights.txt", [](std::FILE* out, const cell& c) { std::fprintf(out, "%d ", c.height); });
    write("vegetation.txt", [](std::FILE* out, const cell& c) { std::fprintf(out, "%g ", c.vegetation); });
    write("changes.txt", [](std::FILE* out, const cell& c) { std::fprintf(out, "%d ", c.net_change); });
    std::FILE* scenario = std::fopen((dir / "scenario.txt").c_str(), "w");
    for (int k = 0; k < PERIOD_COUNT; ++k) std::fprintf(scenario, "1 0 %d\n", iterations);
    std::fprintf(scenario, "%d\n1000\n", iterations);
    std::fclose(scenario);
    std::FILE* parameters = std::fopen((dir / "parameters.txt").c_str(), "w");
    std::fprintf(parameters, "%g\n%g\n%d\n%g\n%g\n%g\n%d\n%d\n%g\n", land.p_bare, land.p_sand, land.veg_type,
                 land.repose_bare, land.repose_veg, land.shadow_angle, land.size_x, land.size_y, land.slab_height);
    std::fclose(parameters);
    std::FILE* list = std::fopen((dir / "scenario_filenames.txt").c_str(), "w");
    std::fprintf(list, "scenario.txt parameters.txt heights.txt vegetation.txt changes.txt\n");
    std::fclose(list);
}

// The whole 701 x 701 sheet run of three iterations as a user runs it: load
// the run directory, play the scenario, save the three results (atomically,
// synced), each stage timed; the seed is fixed, so every iteration is the same run.
void BM_whole_run_sand_sheet_701(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vegdune_bench_whole_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    write_sheet_run(dir, 3);
    double load = 0, run = 0, save = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<simulation> sim = simulation::load(dir.string());
        sim->seed(seed_source::fixed(9373));
        const auto t1 = std::chrono::steady_clock::now();
        scenario_hooks quiet;
        quiet.print_progress = false;
        sim->advance(quiet);
        const auto t2 = std::chrono::steady_clock::now();
        sim->save();
        const auto t3 = std::chrono::steady_clock::now();
        load += std::chrono::duration<double>(t1 - t0).count();
        run += std::chrono::duration<double>(t2 - t1).count();
        save += std::chrono::duration<double>(t3 - t2).count();
    }
    std::filesystem::remove_all(dir);
    const double n = static_cast<double>(state.iterations());
    state.counters["load_ms"] = load / n * 1e3;
    state.counters["run_ms"] = run / n * 1e3;
    state.counters["save_ms"] = save / n * 1e3;
    state.counters["total_ms"] = (load + run + save) / n * 1e3;
    state.counters["io_share"] = (load + save) / (load + run + save);
}
BENCHMARK(BM_whole_run_sand_sheet_701)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_peak_memory_701_run(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vegdune_bench_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    write_sheet_run(dir, 3);
    long peak_kb = 0;
    int status = -1;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
            execl(VEGDUNE_BINARY, VEGDUNE_BINARY, static_cast<char*>(nullptr));
            _exit(127);
        }
        rusage usage{};
        wait4(child, &status, 0, &usage);
        peak_kb = usage.ru_maxrss;
    }
    std::filesystem::remove_all(dir);
    const double record_mb = static_cast<double>(sizeof(model_record)) / (1024.0 * 1024.0);
    state.counters["exit_status"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    state.counters["peak_MiB"] = static_cast<double>(peak_kb) / 1024.0;
    state.counters["record_MiB"] = record_mb;
    state.counters["peak_over_record"] = static_cast<double>(peak_kb) / 1024.0 / record_mb;
}
BENCHMARK(BM_peak_memory_701_run)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

// The events of a sheet of side N at the run's own loop (block draws, the early
// asks), 2^20 cells drawn a sitting, so that grids of any size cost the same
// work: the time per cell drawn shows what far memory costs the event.
void BM_events_sheet(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    auto fixture = std::make_unique<model_record>();
    build_sand_sheet_of(*fixture, side);
    auto record = std::make_unique<model_record>();
    constexpr std::int64_t CELLS_DRAWN = std::int64_t{1} << 20;
    double seconds = 0;
    double drawn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        *record = *fixture;
        ranmar_state state_rng{};
        ranmar_init(state_rng, 1802, 9373);
        ranmar_block rng(state_rng);
        run_context context;
        begin_run(context, record->land);
        begin_period(context, record->land, record->periods[0]);
        std::int64_t accumulated = 0;
        transport_tally tally;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        transport_slabs(record->land, record->periods[0], context, rng, accumulated, CELLS_DRAWN, nullptr, tally);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        drawn += static_cast<double>(accumulated);
    }
    state.counters["ns_per_cell_drawn"] = 1e9 * seconds / drawn;
}
BENCHMARK(BM_events_sheet)->Arg(701)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
