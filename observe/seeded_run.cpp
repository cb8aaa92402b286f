#include "observe/seeded_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "picture/render.h"
#include "analysis/stats.h"
#include "rundir/run_directory.h"
#include "io/run_files.h"
#include "model/scenario_rules.h"
#include "run/run_flow.h"

namespace tools {

namespace {

std::string clock_text(double seconds) {
    if (seconds < 0 || seconds > 1e8) return "--:--";
    const long s = static_cast<long>(seconds + 0.5);
    if (s >= 3600) return format_message("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return format_message("%ld:%02ld", s / 60, s % 60);
}

// Progress on standard error: a bar redrawn in place on a terminal, a plain
// line every tenth of the run otherwise.
class progress_meter {
public:
    explicit progress_meter(progress_style style) : asked_(style) {}

    void begin(int total) {
        total_ = total;
        progress_style style = asked_;
        if (style == progress_style::automatic) style = ::isatty(2) ? progress_style::bar : progress_style::lines;
        style_ = total > 0 ? style : progress_style::none;
        start_ = std::chrono::steady_clock::now();
        last_draw_ = start_ - std::chrono::seconds(1);
    }

    void update(int iteration) {
        if (style_ == progress_style::none) return;
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double rate = elapsed > 0 ? iteration / elapsed : 0.0;
        const double left = rate > 0 ? (total_ - iteration) / rate : -1.0;
        const int percent = static_cast<int>(100LL * iteration / total_);
        if (style_ == progress_style::bar) {
            if (iteration < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
            last_draw_ = now;
            constexpr int WIDTH = 30;
            const int filled = static_cast<int>(static_cast<long long>(WIDTH) * iteration / total_);
            std::string bar(filled, '#');
            bar.append(WIDTH - filled, '-');
            std::fprintf(stderr, "\r[%s] %3d%%  %d/%d  %.1f it/s  %s left ", bar.c_str(), percent, iteration, total_,
                         rate, clock_text(left).c_str());
            if (iteration >= total_) std::fputc('\n', stderr);
        } else {
            const int step = std::max(1, total_ / 10);
            if (iteration % step != 0 && iteration != total_) return;
            std::fprintf(stderr, "iteration %d of %d (%d%%), %.1f it/s, %s left\n", iteration, total_, percent, rate,
                         clock_text(left).c_str());
        }
        std::fflush(stderr);
    }

    void stop() {
        if (style_ == progress_style::bar) std::fputc('\n', stderr);
    }

private:
    progress_style asked_;
    progress_style style_ = progress_style::none;
    int total_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

// Removes the snapshots of an earlier run so that the directory never mixes two runs.
void clear_snapshots(const std::string& dir) {
    std::error_code error;
    if (!is_directory(dir)) {
        if (::mkdir(dir.c_str(), 0777) != 0) throw tool_error("cannot create the snapshot directory " + dir);
        return;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        for (const char* kind : {"heights_", "vegetation_", "changes_", "landscape_"}) {
            if (name.rfind(kind, 0) == 0) std::filesystem::remove(entry.path(), error);
        }
        if (name == "stats.csv") std::filesystem::remove(entry.path(), error);
    }
}

// Snapshots and progress: watches the run between iterations and never changes it.
class snapshot_writer : public run_observer {
public:
    snapshot_writer(const seeded_run_settings& settings, progress_meter& meter)
        : settings_(settings), meter_(meter) {}

    ~snapshot_writer() override {
        if (stats_) std::fclose(stats_);
    }

    void run_started(const simulation& run) override {
        const int total = static_cast<int>(run.total_iterations());
        std::printf("vegdune-run: %s: %d x %d cells, %d iterations, seed %d\n", settings_.dir.c_str(),
                    run.land().size_x, run.land().size_y, total, settings_.seed);
        if (settings_.seed > CLOCK_SEED_MAX) {
            std::printf("note: seed %d is not one that vegdune's clock can choose (0 to %d); the run is "
                        "reproducible but has no clock-seeded twin\n",
                        settings_.seed, CLOCK_SEED_MAX);
        }
        std::fflush(stdout);
        total_ = total;
        wind_ = prevailing_wind(run.record());
        dir_ = snapshot_dir(run.dir());
        meter_.begin(total);
        if (settings_.every <= 0) return;
        clear_snapshots(dir_);
        const std::string stats_file = join_path(dir_, "stats.csv");
        stats_ = std::fopen(stats_file.c_str(), "w");
        if (!stats_) throw tool_error("cannot create " + stats_file);
        std::fprintf(stats_, "%s\n", stats_header().c_str());
        write(0, run.record());
    }

    // Reads the record only: the run goes on exactly as without snapshots.
    void iteration_done(int iteration, const simulation& run) override {
        if (settings_.every > 0 && (iteration % settings_.every == 0 || iteration == total_)) {
            write(iteration, run.record());
        }
        meter_.update(iteration);
    }

    void run_ending(const simulation&, run_end how) override {
        if (how != run_end::completed) meter_.stop();
    }

    int written() const { return written_; }

private:
    void write(int iteration, const model_record& record) {
        const auto at = [this, iteration](const std::string& kind, const char* extension) {
            return join_path(dir_, snapshot_name(kind, iteration, extension));
        };
        write_grids(record.land, at("heights", "txt"), at("vegetation", "txt"), at("changes", "txt"));
        if (settings_.snapshot_pictures) {
            write_png(render_landscapes({&record.land}, render_options{}), at("landscape", "png"));
        }
        std::fprintf(stats_, "%s\n", stats_row("snapshot", iteration, measure(record.land, wind_)).c_str());
        std::fflush(stats_);
        ++written_;
    }

    const seeded_run_settings& settings_;
    progress_meter& meter_;
    int total_ = 0;
    wind_period wind_{1, 0, 0};
    std::string dir_;
    std::FILE* stats_ = nullptr;
    int written_ = 0;
};

} // namespace

int seeded_run(const seeded_run_settings& settings) {
    if (settings.seed < 0 || settings.seed > SEED_MAX) {
        throw tool_error(format_message("--seed %d lies outside 0 to %d (vegdune's own clock seeds are 0 to %d)",
                                        settings.seed, SEED_MAX, CLOCK_SEED_MAX));
    }
    if (settings.every < 0) throw tool_error("--every must be 1 or more iterations");
    if (!is_directory(settings.dir)) throw tool_error("no such run directory: " + settings.dir);
    if (!is_file(join_path(settings.dir, RUN_LIST_NAME))) {
        throw tool_error("not a run directory: " + settings.dir + " holds no " + RUN_LIST_NAME +
                         " (make one with vegdune-init)");
    }
    progress_meter meter(settings.progress);
    snapshot_writer snapshots(settings, meter);
    run_request request;
    request.dir = settings.dir;
    // The stream vegdune would take at a clock whose seconds modulo 1000 are the seed.
    request.seed = seed_source::fixed(settings.seed);
    request.console = run_console::tool;
    request.program = "vegdune-run";
    request.observer = &snapshots;
    run_outcome outcome = run_flow(request);
    if (outcome.how == run_end::refused) return outcome.status;
    const run_names& loaded = outcome.run->names();
    const auto saved = [&](const std::string& grid) { return join_path(settings.dir, RESULT_PREFIX + grid); };
    std::printf("saved %s, %s, %s", saved(loaded.height_grid).c_str(), saved(loaded.vegetation_grid).c_str(),
                saved(loaded.change_grid).c_str());
    if (settings.every > 0) std::printf("; %d snapshots in %s", snapshots.written(), snapshot_dir(settings.dir).c_str());
    std::printf("\n");
    return outcome.status;
}

} // namespace tools
