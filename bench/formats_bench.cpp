// A snapshot of a 701 x 701 run written to a netCDF series against the three
// text grids of a text snapshot: time to write, and size on disk.
//
//   build/release/bench/vegdune_bench --benchmark_filter=snapshot_701
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "formats/text_grid.h"
#include "formats/snapshot_series.h"
#include "io/run_files.h"

namespace {

struct scratch {
    std::string dir;
    scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vegdune-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir = pattern;
    }
    ~scratch() {
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
};

// The landscape of a 701 x 701 run of a preset after 135 iterations (mid-season: net changes
// stand), made by
// the companion programs themselves: what a snapshot of such a run holds.
const char* const PRESETS[] = {"parabolic", "barchan", "nebkha"};

std::unique_ptr<landscape> run_preset(const char* preset) {
    scratch s;
    const std::string dir = s.dir + "/run";
    const std::string init = std::string(VEGDUNE_INIT) + " " + dir + " --preset " + preset +
                             " --size 701 --iterations 135 --season 30 >/dev/null";
    const std::string run = std::string(VEGDUNE_RUN) + " " + dir + " --seed 7 --progress none >/dev/null";
    auto land = std::make_unique<landscape>();
    if (std::system(init.c_str()) != 0 || std::system(run.c_str()) != 0) return nullptr;
    load_parameters(*land, dir + "/parameters.txt");
    formats::read_text_grid(dir + "/outputheights.txt", formats::layer::height, *land);
    formats::read_text_grid(dir + "/outputvegetation.txt", formats::layer::vegetation, *land);
    formats::read_text_grid(dir + "/outputchanges.txt", formats::layer::net_change, *land);
    return land;
}

// Fixtures 0 ... 2: the presets; 3: the barchans under a random vegetation in
// every cell, nothing to compress in it, the worst case for the series.
const landscape* fixture(int which) {
    static std::unique_ptr<landscape> fields[4];
    if (!fields[which]) {
        if (which < 3) {
            fields[which] = run_preset(PRESETS[which]);
        } else if (const landscape* barchans = fixture(1)) {
            fields[3] = std::make_unique<landscape>(*barchans);
            std::mt19937 rng(977);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f);
            for (int x = 0; x < fields[3]->size_x; ++x) {
                for (int y = 0; y < fields[3]->size_y; ++y) fields[3]->cells[x][y].vegetation = unit(rng);
            }
        }
    }
    return fields[which].get();
}

std::string fixture_name(int which) { return which < 3 ? PRESETS[which] : "barchan, random vegetation"; }

double file_bytes(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? static_cast<double>(info.st_blocks) * 512.0 : 0.0;
}

// One snapshot appended to the series, synced, per iteration. Counters: the
// bytes on disk a snapshot takes, and the text snapshot's against it.
void BM_series_snapshot_701(benchmark::State& state) {
    const landscape* field = fixture(static_cast<int>(state.range(0)));
    if (!field) {
        state.SkipWithError("the preset run could not be made");
        return;
    }
    const landscape& land = *field;
    scratch s;
    const std::string path = s.dir + "/series.nc";
    formats::file_metadata meta;
    auto series = formats::snapshot_series::create(path, land, meta);
    const double header = file_bytes(path);
    std::int64_t iteration = 0;
    for (auto _ : state) series.append(iteration++, land);
    series.close();
    const double per_snapshot = (file_bytes(path) - header) / static_cast<double>(iteration);
    write_grids(land, s.dir + "/h.txt", s.dir + "/v.txt", s.dir + "/c.txt");
    const double text = file_bytes(s.dir + "/h.txt") + file_bytes(s.dir + "/v.txt") + file_bytes(s.dir + "/c.txt");
    state.counters["series_bytes"] = per_snapshot;
    state.counters["text_bytes"] = text;
    state.counters["text_over_series"] = text / per_snapshot;
    state.SetLabel(fixture_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_series_snapshot_701)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The text snapshot of vegdune-run: the three grids written and synced.
void BM_text_snapshot_701(benchmark::State& state) {
    const landscape* field = fixture(static_cast<int>(state.range(0)));
    if (!field) {
        state.SkipWithError("the preset run could not be made");
        return;
    }
    const landscape& land = *field;
    scratch s;
    for (auto _ : state) write_grids(land, s.dir + "/h.txt", s.dir + "/v.txt", s.dir + "/c.txt");
    state.SetLabel(fixture_name(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_text_snapshot_701)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
