#include "observe/seeded_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "picture/figure.h"
#include "analysis/stats.h"
#include "formats/series_observer.h"
#include "io/run_files.h"
#include "io/run_lock.h"
#include "io/run_paths.h"
#include "io/run_writers.h"
#include "model/scenario_rules.h"
#include "observe/run_plan.h"
#include "observe/run_record.h"
#include "analysis/stats_in_metres.h"
#include "options/declared_units.h"
#include "options/option_rules.h"
#include "picture/render.h"
#include "run/checkpoint.h"
#include "run/run_flow.h"
#include "run/stop_signals.h"
#include "run/version.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

constexpr int KEPT_CHECKPOINTS = 2;
const char* const SNAPSHOT_KINDS[][2] = {{"heights", "txt"}, {"vegetation", "txt"}, {"changes", "txt"},
                                         {"landscape", "png"}};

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

    // `from`: the iteration a resumed run starts at (its rate counts from there).
    void begin(int total, int from) {
        total_ = total;
        from_ = from;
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
        const double rate = elapsed > 0 ? (iteration - from_) / elapsed : 0.0;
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
    int from_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

void make_directory(const std::string& dir) {
    if (is_directory(dir)) return;
    if (::mkdir(dir.c_str(), 0777) != 0 && !is_directory(dir)) {
        throw run_refused(format_message("Can't create the directory %s: %s", dir.c_str(), std::strerror(errno)));
    }
}

// Removes snapshot files after `after` (all of them for -1); returns how many.
int remove_snapshots(const run_paths& run, long after) {
    int removed = 0;
    const std::string dir = run.snapshots_dir();
    if (!is_directory(dir)) return 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        for (const auto& kind : SNAPSHOT_KINDS) {
            const long iteration = numbered_file(name, kind[0], kind[1]);
            if (iteration >= 0 && iteration > after) {
                std::filesystem::remove(entry.path(), error);
                removed += kind[0][0] == 'h'; // a snapshot counts once, by its heights
            }
        }
        // A series goes with the other snapshots; a resumed one is cut by its recorder.
        if (after < 0 && (name == SNAPSHOT_STATS_NAME || name == SERIES_FILE)) {
            std::filesystem::remove(entry.path(), error);
        }
    }
    return removed;
}

// Whether `name` is a temporary file of an atomic write of `target`
// (target.XXXXXX), which a run killed outright can leave behind.
bool temporary_of(const std::string& name, const std::string& target) {
    return name.size() == target.size() + 7 && name.compare(0, target.size(), target) == 0 &&
           name[target.size()] == '.';
}

// Removes what writes cut short by a kill left: temporaries of snapshots,
// checkpoints, results and the record.
void remove_temporaries(const run_paths& run) {
    std::error_code error;
    for (const std::string& dir : {run.snapshots_dir(), run.checkpoints_dir()}) {
        if (!is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
            const std::string name = entry.path().filename().string();
            if (name.size() < 8 || name[name.size() - 7] != '.') continue;
            const std::string target = name.substr(0, name.size() - 7);
            bool ours = target == SNAPSHOT_STATS_NAME || target == SERIES_FILE ||
                        numbered_file(target, "checkpoint", "vdck") >= 0;
            for (const auto& kind : SNAPSHOT_KINDS) ours = ours || numbered_file(target, kind[0], kind[1]) >= 0;
            if (ours) std::filesystem::remove(entry.path(), error);
        }
    }
    const grid_files results = run.result_names();
    const std::vector<std::string> targets{RUN_RECORD_NAME, results.heights, results.vegetation, results.changes};
    for (const auto& entry : std::filesystem::directory_iterator(run.dir, error)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& target : targets) {
            if (temporary_of(name, target)) std::filesystem::remove(entry.path(), error);
        }
    }
}

// Removes the checkpoints after `after` (all for -1); returns how many.
int remove_checkpoints(const run_paths& run, long after) {
    int removed = 0;
    for (const checkpoint_file& c : find_checkpoints(run)) {
        if (c.iteration > after && std::remove(c.path.c_str()) == 0) ++removed;
    }
    return removed;
}

// The iteration column of a stats line, -1 when it has none.
long stats_line_iteration(const std::string& line) {
    const std::size_t first = line.find(',');
    if (first == std::string::npos) return -1;
    const std::size_t second = line.find(',', first + 1);
    const std::string field = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    const std::optional<long long> iteration = read_digits(field, 9);
    return iteration ? static_cast<long>(*iteration) : -1;
}

// The header of the snapshots' stats.csv: vegdune-stats' first columns, the lee
// geometry, then the slabs the run moved and the hops they made since it
// began, and for a run that declares its units vegdune-stats' figures in metres.
std::string snapshot_stats_header(bool metres) {
    return stats_header() + "," + LEE_COLUMN + ",slabs_moved,hops" + (metres ? metre_columns_header() : "");
}

// The run's transport so far; blank while the counts are partial (the run
// went on from a checkpoint without them).
std::string transport_columns(const transport_counts& counts) {
    if (counts.partial) return ",";
    std::int64_t slabs = 0;
    std::int64_t hops = 0;
    for (const transport_tally& t : counts.periods) {
        slabs += t.slabs;
        hops += t.hops;
    }
    return format_message("%lld,%lld", static_cast<long long>(slabs), static_cast<long long>(hops));
}

// Keeps the header and the whole lines of stats.csv up to iteration `upto`:
// what the interrupted run wrote after its checkpoint goes. Returns whether
// its rows carry the figures in metres: `metres`, unless the file began
// without them (a run begun before they were written), which goes on so.
bool trim_stats(const std::string& file, long upto, bool metres) {
    std::string text;
    if (std::FILE* in = std::fopen(file.c_str(), "rb")) {
        char buffer[8192];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) text.append(buffer, got);
        std::fclose(in);
    }
    const std::string first_line = text.substr(0, text.find('\n'));
    if (first_line == snapshot_stats_header(false) || first_line == stats_header()) metres = false;
    if (first_line == snapshot_stats_header(true)) metres = true;
    std::string kept = snapshot_stats_header(metres) + "\n";
    std::size_t from = 0;
    // The header (its iteration column is no number) is written anew above.
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string line = text.substr(from, end - from);
        const long iteration = stats_line_iteration(line);
        if (iteration >= 0 && iteration <= upto) kept += line + "\n";
    }
    if (kept != text) write_text_file(file, kept);
    return metres;
}

std::string describe_removal(int snapshots, int checkpoints) {
    std::string what;
    if (snapshots > 0) what = format_message("%d snapshot%s", snapshots, snapshots == 1 ? "" : "s");
    if (checkpoints > 0) {
        if (!what.empty()) what += " and ";
        what += format_message("%d checkpoint%s", checkpoints, checkpoints == 1 ? "" : "s");
    }
    return what;
}

// What a run of vegdune-run will be: a new run, or the run of the record
// started again, or the run of a checkpoint resumed.
struct run_plan {
    std::optional<run_record> old;  // the record found in the directory
    std::string old_problem;        // why it could not be read, if so
    std::optional<checkpoint> from; // the checkpoint resumed from
    std::string from_path;
    bool continue_record = false;   // a start afresh of the record's own run
    bool netcdf = false;            // the snapshots' grids in the series
    checkpoint_metadata meta;
    run_settings declared;          // the directory's declarations (units, place)
};

// Snapshots, progress, checkpoints and the record: watches the run between
// iterations and never changes it.
class run_watcher : public run_observer {
public:
    run_watcher(const seeded_run_settings& settings, run_plan& plan, progress_meter& meter)
        : settings_(settings), plan_(plan), meter_(meter) {}

    ~run_watcher() override {
        if (stats_) std::fclose(stats_);
    }

    void run_started(const simulation& run) override {
        checkpoint_metadata& meta = plan_.meta;
        const int total = static_cast<int>(run.total_iterations());
        const long start = static_cast<long>(run.iteration());
        total_ = total;
        wind_ = prevailing_wind(run.record());
        paths_ = run.paths();

        // The record first: if the directory cannot take it, nothing else changes.
        if (plan_.from && plan_.old) {
            record_.emplace(*plan_.old);
        } else if (plan_.continue_record) {
            record_.emplace(*plan_.old);
        } else {
            record_.emplace(run_record::begin(meta.run_id, meta.seed, total, meta.snapshot_every, meta.inputs));
            record_->declare(plan_.declared);
        }
        record_->set_lee_geometry(run.land().lee);
        record_->begin_segment(settings_.command_line, plan_.from ? plan_.from_path : std::string(), start,
                               meta.checkpoint_every);
        record_->save(run.dir());
        recorded_ = true;

        std::printf("vegdune-run: %s: %d x %d cells, %d iteration%s, seed %d, run %s\n", settings_.dir.c_str(),
                    run.land().size_x, run.land().size_y, total, total == 1 ? "" : "s", meta.seed,
                    meta.run_id.c_str());
        if (meta.seed > CLOCK_SEED_MAX) {
            std::printf("vegdune-run: note: seed %d is not one that vegdune's clock can choose (0 to %d); the run is "
                        "reproducible but has no clock-seeded twin\n",
                        meta.seed, CLOCK_SEED_MAX);
        }
        remove_temporaries(paths_);
        if (plan_.from) {
            // What the interrupted run wrote after its checkpoint is written again, the same.
            remove_snapshots(paths_, start);
            remove_checkpoints(paths_, start);
            std::printf("vegdune-run: resuming run %s at iteration %ld of %d from %s\n", meta.run_id.c_str(), start,
                        total, plan_.from_path.c_str());
        } else {
            const int snapshots = remove_snapshots(paths_, -1);
            const int checkpoints = remove_checkpoints(paths_, -1);
            const std::string what = describe_removal(snapshots, checkpoints);
            if (plan_.continue_record) {
                std::printf("vegdune-run: no checkpoint to resume from: run %s starts again from iteration 0%s%s\n",
                            meta.run_id.c_str(), what.empty() ? "" : "; removed its ", what.c_str());
            } else if (!what.empty()) {
                const std::string whose =
                    plan_.old ? "run " + plan_.old->run_id() + format_message(" (seed %d)", plan_.old->seed())
                              : std::string("an earlier run");
                std::printf("vegdune-run: removed %s of %s from %s first\n", what.c_str(), whose.c_str(),
                            settings_.dir.c_str());
            }
        }
        if (!plan_.old_problem.empty() && !plan_.from) {
            std::printf("vegdune-run: the earlier record was unreadable and is replaced (%s)\n",
                        plan_.old_problem.c_str());
        }
        std::fflush(stdout);
        meter_.begin(total, static_cast<int>(start));
        if (meta.snapshot_every <= 0) return;
        make_directory(paths_.snapshots_dir());
        const std::string stats_file = paths_.snapshot_stats();
        stats_in_metres_ = plan_.declared.units.has_value();
        if (plan_.from) {
            stats_in_metres_ = trim_stats(stats_file, start, stats_in_metres_);
        } else {
            write_text_file(stats_file, snapshot_stats_header(stats_in_metres_) + "\n");
        }
        stats_ = std::fopen(stats_file.c_str(), "a");
        if (!stats_) throw run_refused(format_message("Can't write file: %s: %s", stats_file.c_str(), std::strerror(errno)));
        if (plan_.netcdf) {
            // Created, or cut back to the checkpoint and continued; it takes the start's snapshot itself.
            series_.emplace(paths_.snapshot_file(SERIES_FILE), meta.snapshot_every, series_metadata(),
                            plan_.from.has_value());
            series_->run_started(run);
        }
        if (!plan_.from) write_snapshot(0, run);
    }

    // Reads the run only: it goes on exactly as without snapshots or checkpoints.
    void iteration_done(int iteration, const simulation& run) override {
        const checkpoint_metadata& meta = plan_.meta;
        if (meta.snapshot_every > 0 && (iteration % meta.snapshot_every == 0 || iteration == total_)) {
            write_snapshot(iteration, run);
        }
        if (meta.checkpoint_every > 0 && iteration % meta.checkpoint_every == 0 && iteration < total_) {
            save_checkpoint(run);
        }
        meter_.update(iteration);
    }

    void run_ending(const simulation& run, run_end how) override {
        if (series_) series_->run_ending(run, how);
        if (how != run_end::completed) meter_.stop();
        if (how != run_end::stop_requested) return;
        // Saving now: further signals must not cut the checkpoint or the results short.
        if (settings_.signals) settings_.signals->hold();
        save_checkpoint(run);
    }

    run_record* record() { return recorded_ ? &*record_ : nullptr; }
    const std::string& last_checkpoint() const { return last_checkpoint_; }
    int failed() const { return failed_; }

private:
    // A snapshot that cannot be written (its folder gone or made a file, the
    // disk full) is told once; the run goes on and its results are saved.
    void write_snapshot(int iteration, const simulation& run) {
        try {
            // The series' part first: like the files, it may fail alone.
            if (series_) series_->iteration_done(iteration, run);
            write_snapshot_files(iteration, run.record(), run.position().counts);
            ++plan_.meta.snapshots_written;
        } catch (const std::exception& failure) {
            if (failed_++ == 0) {
                std::fflush(stdout);
                std::fprintf(stderr, "vegdune-run: the snapshot of iteration %d could not be written: %s; the run "
                             "goes on (further snapshot failures are only counted)\n",
                             iteration, one_line(failure.what()).c_str());
            }
        }
    }

    void write_snapshot_files(int iteration, const model_record& record, const transport_counts& counts) {
        const auto at = [this, iteration](const std::string& kind, const char* extension) {
            return paths_.snapshot(kind, iteration, extension);
        };
        if (!series_) write_grids(record.land, at("heights", "txt"), at("vegetation", "txt"), at("changes", "txt"));
        if (plan_.meta.snapshot_pictures) {
            // Labelled by what identifies the run's course, not by where it runs:
            // a run resumed elsewhere draws the same pictures.
            const figure_panel panel{&record.land, format_message("seed %d, iteration %d", plan_.meta.seed, iteration),
                                     wind_at(record, iteration)};
            write_figure(at("landscape", "png"), {panel}, snapshot_figure());
        }
        const run_label label{plan_.meta.run_id, plan_.meta.seed};
        const landscape_stats figures = measure(record.land, wind_);
        const std::string metres = stats_in_metres_ ? metre_columns(figures, plan_.declared.units) : "";
        std::fprintf(stats_, "%s,%s,%s%s\n", stats_row("snapshot", iteration, figures, label).c_str(),
                     lee_geometry_name(figures.lee), transport_columns(counts).c_str(), metres.c_str());
        std::fflush(stats_);
    }

    void save_checkpoint(const simulation& run) {
        const long iteration = static_cast<long>(run.iteration());
        const std::string path = run.paths().checkpoint(iteration);
        try {
            make_directory(run.paths().checkpoints_dir());
            write_checkpoint(path, run, plan_.meta);
        } catch (const run_refused& failure) {
            const std::vector<checkpoint_file> kept = find_checkpoints(run.paths());
            throw run_refused(format_message("%s; the run stopped at iteration %ld without a checkpoint there%s",
                                             failure.what(), iteration,
                                             kept.empty() ? "" : ("; the earlier checkpoint " + kept.front().path +
                                                                  " is kept (vegdune-run " + settings_.dir +
                                                                  " --resume goes on from it)")
                                                                     .c_str()));
        }
        last_checkpoint_ = path;
        // The newest two stay: should the newest be damaged, the one before it still serves.
        const std::vector<checkpoint_file> all = find_checkpoints(run.paths());
        for (std::size_t k = KEPT_CHECKPOINTS; k < all.size(); ++k) std::remove(all[k].path.c_str());
    }

    // A declared run draws its snapshots in the files' coordinates and metres; others as they always were.
    figure_options snapshot_figure() const {
        figure_options o;
        take_declaration(o, plan_.declared, RUN_SETTINGS_NAME);
        return o;
    }

    // The attributes of the series beside the run's parameters and scenario.
    formats::file_metadata series_metadata() const {
        formats::file_metadata meta;
        meta.title = "vegdune snapshots";
        meta.cell_size = settings_.cell_size;
        if (const auto& units = plan_.declared.units) {
            meta.cell_size = units->cell_size_m;
            meta.slab_thickness = units->slab_thickness_m; // an attribute: a series holds slabs
            if (units->iteration_days) meta.attributes.push_back({"iteration_days", *units->iteration_days});
        }
        meta.georef = plan_.declared.georef;
        const std::vector<formats::attribute> program = {{"source", std::string("vegdune-run ") + program_version()},
                                                         {"program_version", std::string(program_version())},
                                                         {"seed", static_cast<std::int64_t>(plan_.meta.seed)},
                                                         {"run_id", plan_.meta.run_id}};
        meta.attributes.insert(meta.attributes.begin(), program.begin(), program.end());
        return meta;
    }

    const seeded_run_settings& settings_;
    run_plan& plan_;
    progress_meter& meter_;
    std::optional<formats::series_recorder> series_;
    std::optional<run_record> record_;
    bool recorded_ = false;
    int total_ = 0;
    wind_period wind_{1, 0, 0};
    run_paths paths_;
    std::FILE* stats_ = nullptr;
    bool stats_in_metres_ = false; // the rows of stats.csv end with the figures in metres
    std::string last_checkpoint_;
    int failed_ = 0;
};

// The newest checkpoint that reads back whole; each damaged one is named on
// standard error and the older one tried. Refuses (tool_error) a checkpoint of
// another format, and the lot when none reads back.
std::optional<checkpoint> newest_checkpoint(const run_paths& run, std::string& path) {
    const std::vector<checkpoint_file> found = find_checkpoints(run);
    std::string last_problem;
    for (std::size_t k = 0; k < found.size(); ++k) {
        try {
            checkpoint c = read_checkpoint(found[k].path);
            path = found[k].path;
            return c;
        } catch (const run_refused& refusal) {
            if (refusal.fault == 0) throw; // not the checkpoint's own fault
            if (checkpoint_fault_of(refusal) == checkpoint_fault::version) throw tool_error(std::string(refusal.what()) + "; nothing was changed");
            last_problem = refusal.what();
            if (k + 1 < found.size()) {
                std::fflush(stdout);
                std::fprintf(stderr, "vegdune-run: %s; trying the older checkpoint %s\n", refusal.what(),
                             found[k + 1].path.c_str());
            }
        }
    }
    if (!found.empty()) {
        throw tool_error(last_problem + "; no checkpoint of " + run.dir + " can be resumed and nothing was changed");
    }
    return std::nullopt;
}

std::vector<file_digest> current_digests(const std::vector<file_digest>& recorded, const run_paths& run) {
    std::vector<file_digest> now;
    for (const file_digest& f : recorded) {
        try {
            now.push_back({f.file, hex_text(sha256_file(run.file(f.file)))});
        } catch (const run_refused&) {
            now.push_back({f.file, ""});
        }
    }
    return now;
}

} // namespace

namespace {

// After loading: a resumed run puts back its checkpoint, refused when the
// inputs are not those it began with; any other run notes its inputs' digests.
void take_inputs(run_plan& plan, simulation& run) {
    // The digests of the inputs as they were read.
    const input_digests inputs = digest_inputs(run.paths());
    if (plan.from) {
        const input_digests& then = plan.from->meta.inputs;
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            if (inputs[k].name != then[k].name || inputs[k].digest != then[k].digest) {
                throw run_refused(format_message(
                    "The inputs changed since the run began: %s is not the file %s of %s; resume refused, "
                    "nothing was changed (start afresh without --resume)",
                    run.paths().file(inputs[k].name).c_str(), then[k].name.c_str(), plan.from_path.c_str()));
            }
        }
        check_checkpoint_lee(*plan.from, run.land().lee, plan.from_path, run.dir());
        try {
            check_checkpoint_fits(*plan.from, run.record(), plan.from_path);
        } catch (const run_refused& other) {
            throw run_refused(std::string(other.what()) + "; resume refused, nothing was changed");
        }
        restore_checkpoint(run, *plan.from);
    } else {
        // Other inputs, or another lee geometry: another run.
        if (plan.continue_record && (plan.old->inputs() != hex_digests(inputs) ||
                                     plan.old->lee_geometry() != lee_geometry_name(run.land().lee))) {
            plan.continue_record = false;
            plan.meta.run_id = new_run_id();
        }
        plan.meta.inputs = inputs;
    }
}

// The console's last lines and the record's end of the segment; the exit status.
int record_the_end(const seeded_run_settings& settings, const run_plan& plan, run_watcher& watcher,
                   const run_outcome& outcome) {
    run_record* record = watcher.record();
    const std::int64_t done = outcome.run ? outcome.run->iteration() : 0;
    if (outcome.how == run_end::refused) {
        if (record) {
            record->end_segment(done, outcome.status, "refused: " + one_line(outcome.message), {});
            try {
                record->save(settings.dir);
            } catch (const run_refused&) {
                // The refusal was reported; a record that cannot be written adds nothing.
            }
        }
        return outcome.status;
    }
    const run_paths& run = outcome.run->paths();
    const grid_files saved = run.results();
    const grid_files saved_names = run.result_names();
    std::vector<file_digest> results;
    for (const std::string* file : {&saved_names.heights, &saved_names.vegetation, &saved_names.changes}) {
        try {
            results.push_back({*file, hex_text(sha256_file(run.file(*file)))});
        } catch (const run_refused&) {
            // Saved under other names after all (a list edited during the run).
        }
    }
    int status = outcome.status;
    std::string how = "completed";
    const int signal = settings.signals ? settings.signals->caught() : 0;
    if (outcome.how == run_end::stop_requested) {
        how = signal ? "stopped by signal " + signal_name(signal) : "stopped: asked to stop";
        if (signal) status = 128 + signal;
    } else if (outcome.how == run_end::stopped) {
        how = "stopped: " + one_line(outcome.message);
    }
    std::printf("saved %s, %s, %s", saved.heights.c_str(), saved.vegetation.c_str(), saved.changes.c_str());
    if (plan.meta.snapshot_every > 0) {
        std::printf("; %d snapshots in %s", plan.meta.snapshots_written, run.snapshots_dir().c_str());
    }
    if (watcher.failed() > 0) std::printf(" (%d could not be written)", watcher.failed());
    std::printf("\n");
    std::fflush(stdout);
    if (record) {
        record->set_transport(outcome.run->position().counts, outcome.run->record());
        record->end_segment(done, status, how, results);
        try {
            record->save(settings.dir);
        } catch (const run_refused& failure) {
            report_refusal("vegdune-run", std::string(failure.what()) + "; the results are saved but not recorded");
            if (status == 0) status = EXIT_REFUSED;
        }
    }
    if (outcome.how == run_end::stop_requested) {
        std::fprintf(stderr,
                     "vegdune-run: %s at iteration %lld of %lld; saved the checkpoint %s and the results as they "
                     "stand; continue with: vegdune-run %s --resume\n",
                     how.c_str(), static_cast<long long>(done), static_cast<long long>(outcome.run->total_iterations()),
                     watcher.last_checkpoint().c_str(), settings.dir.c_str());
        std::fflush(stderr);
    }
    return status;
}

// What the run directory holds, read in the order vegdune-run always has: the
// record, then (with --resume, unless the record is unreadable or its run is
// complete) the checkpoints, newest first.
run_holdings look_at(const seeded_run_settings& settings, run_plan& plan) {
    const run_paths run(settings.dir);
    run_holdings holds;
    try {
        holds.record = run_record::read(settings.dir);
    } catch (const run_refused& problem) {
        holds.record_problem = problem.what();
    }
    if (settings.resume && holds.record_problem.empty()) {
        const std::optional<run_record>& old = holds.record;
        holds.complete = old && old->ended_how() == "completed" && !old->results().empty() &&
                         current_digests(old->results(), run) == old->results();
        if (!holds.complete) {
            plan.from = newest_checkpoint(run, plan.from_path);
            if (plan.from) holds.checkpoint = plan.from->meta;
            holds.checkpoint_path = plan.from_path;
        }
    }
    holds.series_there = is_file(run.snapshot_file(SERIES_FILE));
    return holds;
}

} // namespace

// The directory's declarations the run records and writes into its files;
// --cell-size beside them must be the declared one.
static void read_declaration(const seeded_run_settings& settings, run_plan& plan) {
    try {
        plan.declared = read_run_settings(settings.dir);
    } catch (const run_refused&) {
        // The loader refuses the file in its own words, as for every program.
    }
    units_for_tool(plan.declared.units, run_paths(settings.dir).settings_file(), settings.cell_size, 0);
}

int seeded_run(const seeded_run_settings& settings) {
    check_run_settings(settings, is_directory(settings.dir), is_file(run_paths(settings.dir).list_file()));
    // Held from the first look at the record to its last write.
    const run_lock lock(settings.dir, "vegdune-run");
    run_plan plan;
    run_holdings holds = look_at(settings, plan);
    run_decision decision = plan_run(settings, holds);
    if (decision.kind == run_kind::nothing_to_do) {
        std::fputs(decision.notice.c_str(), stdout);
        return 0;
    }
    plan.old = std::move(holds.record);
    plan.old_problem = holds.record_problem;
    plan.continue_record = decision.kind == run_kind::restart;
    plan.netcdf = decision.netcdf;
    plan.meta = decision.meta;
    checkpoint_metadata& meta = plan.meta;
    if (decision.kind == run_kind::new_run) meta.run_id = new_run_id();
    read_declaration(settings, plan);

    progress_meter meter(settings.progress);
    run_watcher watcher(settings, plan, meter);
    run_request request;
    request.dir = settings.dir;
    // The stream vegdune would take at a clock whose seconds modulo 1000 are the seed.
    request.seed = seed_source::fixed(meta.seed);
    request.console = run_console::tool;
    request.program = "vegdune-run";
    request.lock_directory = false; // held above
    request.allow_slow = settings.allow_slow;
    request.slow_option = "--allow-slow";
    request.whole_grids = true;
    request.observer = &watcher;
    request.stop_request = settings.signals ? settings.signals->request() : nullptr;
    request.prepare = [&plan](simulation& run) { take_inputs(plan, run); };
    const run_outcome outcome = run_flow(request);
    return record_the_end(settings, plan, watcher, outcome);
}

} // namespace tools
