// Ensemble throughput on the cores of this machine: members a second with all
// cores at work against one member alone, and the memory the members take.
#ifdef VEGDUNE_TOOLS_DIR

#include <benchmark/benchmark.h>
#include <cstring>
#include <unistd.h>

#include <atomic>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "ensemble/create.h"
#include "ensemble/local_run.h"
#include "ensemble/manifest.h"

namespace {

namespace fs = std::filesystem;
using namespace ensemble;

// Members of 150 x 150 cells, 40 iterations: about a tenth of a second each.
struct bench_ensemble {
    std::string root;
    std::string dir;

    explicit bench_ensemble(int members) {
        std::string pattern = (fs::temp_directory_path() / "vegdune-ensemble-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        dir = root + "/ens";
        create_settings c;
        c.dir = dir;
        c.init_program = std::string(VEGDUNE_TOOLS_DIR) + "/vegdune-init";
        c.init_options = {{"--preset", "transverse"}, {"--size", "150"}, {"--iterations", "40"}};
        c.seeds.clear();
        for (int k = 1; k <= members; ++k) c.seeds.push_back(k);
        std::ostringstream log;
        create_ensemble(c, log);
    }
    ~bench_ensemble() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    bench_ensemble(const bench_ensemble&) = delete;
    bench_ensemble& operator=(const bench_ensemble&) = delete;

    // Every member pending again, its results gone.
    void reset() const {
        manifest m = read_manifest(dir);
        for (member& row : m.members) {
            row.state = member_state::pending;
            for (const char* f : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt", "exit_status.txt",
                                  "run.json", "run.log"}) {
                std::error_code error;
                fs::remove(dir + "/" + row.dir + "/" + f, error);
            }
        }
        write_manifest(dir, m);
    }
};

// Samples the resident memory of this process's children (the members) every
// few milliseconds: each member's high-water mark, and the most they held at once.
class member_memory {
public:
    member_memory() : sampler_([this] { sample(); }) {}
    ~member_memory() {
        stop_ = true;
        sampler_.join();
    }
    member_memory(const member_memory&) = delete;
    member_memory& operator=(const member_memory&) = delete;
    long member_peak_kib() const { return member_peak_; }
    long together_peak_kib() const { return together_peak_; }

private:
    static long field_kib(const std::string& status, const char* key) {
        const std::size_t at = status.find(key);
        return at == std::string::npos ? 0 : std::atol(status.c_str() + at + std::strlen(key));
    }
    void sample() {
        const std::string parent = std::to_string(::getpid());
        while (!stop_) {
            long together = 0;
            if (DIR* proc = ::opendir("/proc")) {
                while (const dirent* entry = ::readdir(proc)) {
                    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
                    std::ifstream in(std::string("/proc/") + entry->d_name + "/status");
                    const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    const std::size_t at = status.find("PPid:\t");
                    if (at == std::string::npos || status.compare(at + 6, parent.size() + 1, parent + "\n") != 0) continue;
                    if (status.find("Name:\tvegdune-run") == std::string::npos) continue;
                    together += field_kib(status, "VmRSS:");
                    member_peak_ = std::max(member_peak_.load(), field_kib(status, "VmHWM:"));
                }
                ::closedir(proc);
            }
            together_peak_ = std::max(together_peak_.load(), together);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
    std::atomic<bool> stop_{false};
    std::atomic<long> member_peak_{0};
    std::atomic<long> together_peak_{0};
    std::thread sampler_;
};

int cores() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// range(0): members; range(1): members at a time (0: one per core).
void BM_ensemble_run(benchmark::State& state) {
    const int members = static_cast<int>(state.range(0));
    const int jobs = state.range(1) > 0 ? static_cast<int>(state.range(1)) : cores();
    bench_ensemble e(members);
    local_settings s;
    s.dir = e.dir;
    s.jobs = jobs;
    s.program = probe_run_program(std::string(VEGDUNE_TOOLS_DIR) + "/vegdune-run");
    member_memory memory;
    for (auto _ : state) {
        state.PauseTiming();
        e.reset();
        state.ResumeTiming();
        std::ostringstream progress;
        const local_summary summary = run_locally(s, progress);
        if (summary.done != members) state.SkipWithError("a member did not complete");
    }
    state.counters["members_per_s"] =
        benchmark::Counter(static_cast<double>(members) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["jobs"] = jobs;
    // Sampled: the largest high-water mark of one member, and the most the members held at once.
    state.counters["member_peak_KiB"] = static_cast<double>(memory.member_peak_kib());
    state.counters["together_peak_KiB"] = static_cast<double>(memory.together_peak_kib());
}

BENCHMARK(BM_ensemble_run)
    ->Apply([](benchmark::internal::Benchmark* b) {
        const int n = cores();
        b->Args({1, 1});     // one member alone
        b->Args({n, 1});     // one member a core, one after another
        b->Args({n, 0});     // one member a core, all at once
        b->Args({4 * n, 0}); // four members a core
    })
    ->ArgNames({"members", "jobs"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

} // namespace

#endif
