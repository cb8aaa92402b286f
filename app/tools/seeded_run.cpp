/*
 * Runs a scenario in its run directory with a chosen seed, writes snapshots on the way and saves
 * the results. seeded_run checks the settings, enters the directory, loads the run, seeds the
 * generator and starts run_scenario with a snapshot_writer as observer. After each iteration
 * reported to it, the writer saves a snapshot when one is due and passes the count on to the
 * progress_meter. A run stopped by run_interrupted is saved through the same path as a finished
 * one and differs in its status.
 */
#include "app/tools/seeded_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/tools/render.h"
#include "app/tools/stats.h"
#include "app/tools/tool_support.h"
#include "dynamics/scenario.h"
#include "io/run_files.h"
#include "random/ranmar.h"

namespace tools {

namespace {

// Writes a duration rounded to the nearest second: 3725.4 gives 1:02:05 and 59.6 gives 1:00. A
// negative value, which update passes when no rate is known, and one above 1e8 give --:--.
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
    progress_meter(progress_style style, int total) : total_(total) {
        if (style == progress_style::automatic) style = ::isatty(2) ? progress_style::bar : progress_style::lines;
        // A run without iterations gets no meter, which also keeps update from dividing by a total
        // of 0.
        style_ = total > 0 ? style : progress_style::none;
        start_ = std::chrono::steady_clock::now();
        // Set one second back so that the first update draws at once instead of falling under the
        // 100 ms limit.
        last_draw_ = start_ - std::chrono::seconds(1);
    }

    void update(int iteration) {
        if (style_ == progress_style::none) return;
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start_).count();
        const double rate = elapsed > 0 ? iteration / elapsed : 0.0;
        const double left = rate > 0 ? (total_ - iteration) / rate : -1.0;
        // Multiplied as long long: 100 times an iteration above 21,474,836 would overflow a 32-bit
        // int.
        const int percent = static_cast<int>(100LL * iteration / total_);
        if (style_ == progress_style::bar) {
            // Limits the bar to about ten redraws a second, but lets the last iteration through so
            // that it ends full.
            if (iteration < total_ && now - last_draw_ < std::chrono::milliseconds(100)) return;
            last_draw_ = now;
            constexpr int WIDTH = 30;
            // Iteration 250 of 1000 gives 7500 / 1000 = 7 marks and 23 dashes. The iteration must
            // not exceed total_, or the number of dashes would be negative.
            const int filled = static_cast<int>(static_cast<long long>(WIDTH) * iteration / total_);
            std::string bar(filled, '#');
            bar.append(WIDTH - filled, '-');
            std::fprintf(stderr, "\r[%s] %3d%%  %d/%d  %.1f it/s  %s left ", bar.c_str(), percent, iteration, total_,
                         rate, clock_text(left).c_str());
            if (iteration >= total_) std::fputc('\n', stderr);
        } else {
            // A total of 25 gives a step of 2, so lines come at 2, 4 and so on to 24, then at 25.
            // The minimum of 1 avoids a remainder by 0 for totals below 10.
            const int step = std::max(1, total_ / 10);
            if (iteration % step != 0 && iteration != total_) return;
            std::fprintf(stderr, "iteration %d of %d (%d%%), %.1f it/s, %s left\n", iteration, total_, percent, rate,
                         clock_text(left).c_str());
        }
        std::fflush(stderr);
    }

    void stop() {
        // Leaves the line the bar was drawn on, so that the next message does not run into it.
        if (style_ == progress_style::bar) std::fputc('\n', stderr);
    }

private:
    progress_style style_;
    int total_;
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
            // rfind from position 0 can match only at the start of the name, so this tests a
            // prefix; files with other names stay.
            if (name.rfind(kind, 0) == 0) std::filesystem::remove(entry.path(), error);
        }
        if (name == "stats.csv") std::filesystem::remove(entry.path(), error);
    }
}

// Observes the run and writes grids, a picture and a row of stats.csv at the chosen interval.
// start must be called before the run, as it opens the file write uses; with an interval of 0 it
// opens nothing and only the meter is served.
class snapshot_writer : public scenario_observer {
public:
    snapshot_writer(int every, int total, bool pictures, wind_period wind, progress_meter& meter)
        : every_(every), total_(total), pictures_(pictures), wind_(wind), meter_(meter) {}

    void start(const model_record& record) {
        if (every_ <= 0) return;
        // The path is relative, so the run directory must already be the working directory.
        clear_snapshots("snapshots");
        stats_ = std::fopen("snapshots/stats.csv", "w");
        if (!stats_) throw tool_error("cannot create snapshots/stats.csv");
        std::fprintf(stats_, "%s\n", stats_header().c_str());
        write(0, record);
    }

    ~snapshot_writer() override {
        if (stats_) std::fclose(stats_);
    }

    // Reads the record only: the run goes on exactly as without snapshots.
    void iteration_done(int iteration, const model_record& record) override {
        // An interval of 300 in a run of 1000 writes at 300, 600, 900 and 1000, besides the one
        // start wrote at 0. A last iteration that is also a multiple is written once.
        if (every_ > 0 && (iteration % every_ == 0 || iteration == total_)) write(iteration, record);
        meter_.update(iteration);
    }

    int written() const { return written_; }

private:
    void write(int iteration, const model_record& record) {
        const std::string at = "snapshots/";
        write_grids(record.land, at + snapshot_name("heights", iteration, "txt"),
                    at + snapshot_name("vegetation", iteration, "txt"), at + snapshot_name("changes", iteration, "txt"));
        if (pictures_) {
            write_png(render_landscapes({&record.land}, render_options{}),
                      at + snapshot_name("landscape", iteration, "png"));
        }
        // Every row is measured with the wind given at construction, even if the scenario's wind
        // changes between periods.
        std::fprintf(stats_, "%s\n", stats_row("snapshot", iteration, measure(record.land, wind_)).c_str());
        // Flushed row by row, so the table can be read while the run goes on.
        std::fflush(stats_);
        ++written_;
    }

    int every_;
    int total_;
    bool pictures_;
    wind_period wind_;
    progress_meter& meter_;
    std::FILE* stats_ = nullptr;
    int written_ = 0;
};

} // namespace

int seeded_run(const seeded_run_settings& settings) {
    // The checks down to the run list come before start clears the old snapshots, so a refused
    // call leaves them in place.
    if (settings.seed < 0 || settings.seed > SEED_MAX) {
        throw tool_error(format_message("--seed %d lies outside 0 to %d (vegdune's own clock seeds are 0 to %d)",
                                        settings.seed, SEED_MAX, CLOCK_SEED_MAX));
    }
    if (settings.every < 0) throw tool_error("--every must be 1 or more iterations");
    if (!is_directory(settings.dir)) throw tool_error("no such run directory: " + settings.dir);
    // The directory is tested before this step because a relative path no longer leads to it once
    // the working directory has changed. Later file names are relative to the run directory.
    working_directory inside(settings.dir);
    if (!is_file(RUN_LIST_NAME)) {
        throw tool_error("not a run directory: " + settings.dir + " holds no " + RUN_LIST_NAME +
                         " (make one with vegdune-init)");
    }
    auto record = std::make_unique<model_record>();
    const run_names loaded = load_run(*record);
    const int total = std::max(0, record->total_iterations);
    std::printf("vegdune-run: %s: %d x %d cells, %d iterations, seed %d\n", settings.dir.c_str(), record->land.size_x,
                record->land.size_y, total, settings.seed);
    if (settings.seed > CLOCK_SEED_MAX) {
        std::printf("note: seed %d is not one that vegdune's clock can choose (0 to %d); the run is reproducible "
                    "but has no clock-seeded twin\n",
                    settings.seed, CLOCK_SEED_MAX);
    }
    std::fflush(stdout);

    // Declared before snapshots, which keeps a reference to it, and therefore destroyed after it.
    progress_meter meter(settings.progress, total);
    snapshot_writer snapshots(settings.every, total, settings.snapshot_pictures, prevailing_wind(*record), meter);
    snapshots.start(*record);

    // The stream vegdune would take at a clock whose seconds modulo 1000 are the seed.
    ranmar_init(1802, settings.seed);
    int status = 0;
    try {
        // Only run_interrupted is caught; any other exception leaves the function before save_run.
        run_scenario(*record, scenario_options{false, &snapshots});
    } catch (const run_interrupted& stop) {
        meter.stop();
        std::fprintf(stderr, "vegdune-run: run stopped: %s; saving the landscape as it stands\n", stop.what());
        status = EXIT_INTERRUPTED;
    }
    save_run(*record, loaded);
    // The files are named relative to the run directory, so settings.dir is put in front for a
    // reader outside it.
    const auto saved = [&](const std::string& grid) { return join_path(settings.dir, RESULT_PREFIX + grid); };
    std::printf("saved %s, %s, %s", saved(loaded.height_grid).c_str(), saved(loaded.vegetation_grid).c_str(),
                saved(loaded.change_grid).c_str());
    if (settings.every > 0) std::printf("; %d snapshots in %s", snapshots.written(), snapshot_dir(settings.dir).c_str());
    std::printf("\n");
    return status;
}

} // namespace tools
