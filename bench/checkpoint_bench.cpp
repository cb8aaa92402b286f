// Writing and reading back the checkpoint of a developed 701 x 701 run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "run/checkpoint.h"

namespace {

// Fills the grid by formula and takes no step, so the setup stays short and the content is the
// same each time. The seed call gives the generator a definite state to be saved. The record must
// be complete before the move, which leaves the local pointer null.
std::unique_ptr<simulation> big_run() {
    auto record = std::make_unique<model_record>();
    landscape& land = record->land;
    land.size_x = 701;
    land.size_y = 701;
    land.slab_height = 0.1f;
    for (int x = 0; x < 701; ++x) {
        for (int y = 0; y < 701; ++y) {
            // Heights run from 0 to 39, vegetation stays below 1, and the last field runs from -8
            // to 8 because % keeps the sign: x = 1, y = 3 gives 2, 2/97 and -2.
            land.cells[x][y] = cell{static_cast<std::int16_t>((x * 31 + y * 17) % 40), ((x ^ y) % 97) / 97.0f,
                                    static_cast<std::int16_t>((x - y) % 9)};
        }
    }
    record->total_iterations = 5000;
    auto run = std::make_unique<simulation>(std::move(record), ".", run_names{});
    run->seed(seed_source::fixed(42));
    return run;
}

std::string bench_path() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp ? tmp : "/tmp") + "/vegdune_checkpoint_bench.vdck";
}

void BM_checkpoint_write_701(benchmark::State& state) {
    const auto run = big_run();
    const std::string path = bench_path();
    for (auto _ : state) write_checkpoint(path, *run, checkpoint_metadata{});
    // Counts 8 bytes a cell, 3931208 per pass, and leaves out whatever else the checkpoint holds,
    // so the rate is one of cell data.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(8) * 701 * 701);
    std::remove(path.c_str());
}
BENCHMARK(BM_checkpoint_write_701)->Unit(benchmark::kMillisecond);

void BM_checkpoint_read_701(benchmark::State& state) {
    const auto run = big_run();
    const std::string path = bench_path();
    write_checkpoint(path, *run, checkpoint_metadata{});
    // The file is written once before the timing starts; freeing the checkpoint read falls inside
    // the loop and is timed with it.
    for (auto _ : state) {
        checkpoint back = read_checkpoint(path);
        benchmark::DoNotOptimize(back.record.get());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(8) * 701 * 701);
    std::remove(path.c_str());
}
BENCHMARK(BM_checkpoint_read_701)->Unit(benchmark::kMillisecond);

// The encoding alone, without the file system's syncs.
void BM_checkpoint_encode_701(benchmark::State& state) {
    const auto run = big_run();
    for (auto _ : state) {
        std::string bytes = encode_checkpoint(run->record(), run->position(), run->generator(), checkpoint_metadata{});
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_checkpoint_encode_701)->Unit(benchmark::kMillisecond);

} // namespace
