#include "io/run_files.h"
#include "io/run_paths.h"
#include "io/run_settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "io/number_text.h"
#include "io/result_guard.h"
#include "io/tokens.h"
#include "model/scenario_rules.h"
#include "model/parameters.h"

namespace {

[[noreturn]] void refuse_missing_file(const std::string& name) {
    throw run_refused(format_message("Can't find file: %s", name.c_str()));
}

void open_or_refuse(token_file& file, const std::string& name, std::size_t max_bytes = SMALL_FILE_MAX) {
    if (!file.open(name, max_bytes)) refuse_missing_file(name);
}

double slope_limit(float angle) { return std::tan(static_cast<double>(angle) * DEGREES_TO_RADIANS); }

} // namespace

std::string run_path(const std::string& dir, const std::string& name) {
    if (name.empty() || name[0] == '/' || dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

run_names read_run_list(const std::string& dir, const std::string& list_name) {
    token_file list;
    open_or_refuse(list, run_path(dir, list_name));
    const auto name = [&](const char* what) {
        const std::string_view token = list.next();
        if (token.empty()) {
            throw run_refused(format_message("File ends too early: %s: it names %lld of the 5 run files; "
                                             "the %s is missing",
                                             list.name().c_str(), list.count(), what));
        }
        return std::string(token);
    };
    run_names names;
    names.scenario_file = name("scenario file");
    names.parameter_file = name("parameter file");
    names.height_grid = name("height grid");
    names.vegetation_grid = name("vegetation grid");
    names.change_grid = name("net-change grid");
    return names;
}

void load_scenario(model_record& record, const std::string& name) {
    token_file file;
    open_or_refuse(file, name);
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        record.periods[k].dx = read_int(file, format_message("dx of period %d", k + 1));
        record.periods[k].dy = read_int(file, format_message("dy of period %d", k + 1));
        record.periods[k].iterations = read_int(file, format_message("iterations of period %d", k + 1));
    }
    record.total_iterations = read_int(file, "total_iterations");
    record.season_iterations = read_int(file, "season_iterations");
}

void load_parameters(landscape& land, const std::string& name) {
    token_file file;
    open_or_refuse(file, name);
    for (const parameter_row& row : PARAMETERS) {
        if (row.real) {
            land.*row.real = read_float(file, row.name);
        } else {
            land.*row.whole = read_int(file, row.name);
        }
    }
}

void check_sizes(const landscape& land, const std::string& parameter_file) {
    for (const parameter_row& row : PARAMETERS) {
        if (row.rule != parameter_rule::grid_size) continue;
        const std::int32_t size = land.*row.whole;
        if (size < 1 || size > GRID_MAX) {
            throw run_refused(format_message("Bad value in file: %s: %s is %d, it must lie from 1 to %d",
                                             parameter_file.c_str(), row.name, size, GRID_MAX));
        }
    }
}

bool walks_always_end(double threshold, double slab_height, int size_x, int size_y) {
    if (std::isnan(threshold)) return true;   // no slope ever exceeds it
    if (std::isnan(slab_height)) return true; // every slope is undefined and never exceeds it
    if (size_x == 1 && size_y == 1) {
        // Every neighbour is the cell itself: the slope is 0, or undefined for an
        // infinite slab. A negative limit moves the slab onto itself for ever.
        return std::isinf(slab_height) || threshold >= 0.0;
    }
    if (threshold < 0.0) return false; // even level ground moves, for ever
    if (slab_height == 0.0) return true; // every slope is level
    if (slab_height > 0.0) return threshold >= slab_height; // a move then needs a rise of 2 slabs
    // A negative slab height turns slopes round: slabs climb and steps only grow.
    // Only a limit above every possible step (65535 slabs) keeps the walk still.
    return threshold >= 65535.0 * -slab_height;
}

void check_repose(const landscape& land, const std::string& parameter_file) {
    for (const parameter_row& row : PARAMETERS) {
        if (row.rule != parameter_rule::repose) continue;
        const float angle = land.*row.real;
        const double limit = slope_limit(angle);
        if (!walks_always_end(limit, land.slab_height, land.size_x, land.size_y)) {
            throw run_refused(format_message("Bad value in file: %s: %s is %g degrees, a slope of %.6g, which with "
                               "slab_height %g lets an avalanche roll on for ever; the slope of the angle "
                               "of repose must be at least slab_height (and slab_height not negative)",
                               parameter_file.c_str(), row.name, static_cast<double>(angle), limit,
                               static_cast<double>(land.slab_height)));
        }
    }
}

void check_scenario(const model_record& record, const std::string& scenario_file) {
    // The lee is traced along the hop with 32-bit squared lengths; a hop past
    // their range has no length (a square sum that wraps to 0 never ends the
    // trace), so such a wind is refused in every period that is played.
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const wind_period& period = record.periods[k];
        if (period.iterations <= 0) continue;
        // Magnitudes up to 2^31 square to at most 2^62, so the sum is exact in 64 unsigned bits.
        const std::uint64_t dx = period.dx < 0 ? 0u - static_cast<std::uint64_t>(period.dx)
                                               : static_cast<std::uint64_t>(period.dx);
        const std::uint64_t dy = period.dy < 0 ? 0u - static_cast<std::uint64_t>(period.dy)
                                               : static_cast<std::uint64_t>(period.dy);
        if (dx * dx + dy * dy > static_cast<std::uint64_t>(INT32_MAX)) {
            throw run_refused(format_message("Bad value in file: %s: the wind of period %d, (%d, %d), hops too "
                                             "far: dx * dx + dy * dy must not exceed 2147483647 (a hop of about "
                                             "46340 cells)",
                                             scenario_file.c_str(), k + 1, period.dx, period.dy));
        }
    }
    if (record.total_iterations > 0 && !scenario_can_advance(record)) {
        throw run_refused(format_message("Bad value in file: %s: total_iterations is %d, but every one of "
                                         "the %d periods lasts 0 iterations or less, so the run could never "
                                         "end",
                                         scenario_file.c_str(), record.total_iterations, PERIOD_COUNT));
    }
}

void check_values(const landscape& land, const std::string& parameter_file) {
    for (const parameter_row& row : PARAMETERS) {
        if (!row.real) continue;
        const float value = land.*row.real;
        if (std::isnan(value) || (row.rule == parameter_rule::chance && std::isinf(value))) {
            throw run_refused(format_message("Bad value in file: %s: %s (token %d) is %g; %s",
                                             parameter_file.c_str(), row.name, row.token, static_cast<double>(value),
                                             row.why));
        }
    }
}

void check_vegetation(const landscape& land, const std::string& vegetation_grid) {
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            const float v = land.cells[x][y].vegetation;
            if (!std::isnan(v)) continue;
            throw run_refused(format_message("Bad value in file: %s: %s (token %lld) is %g; vegetation must be a "
                                             "number",
                                             vegetation_grid.c_str(), cell_name(x, y).c_str(),
                                             static_cast<long long>(y) * land.size_x + x + 1,
                                             static_cast<double>(v)));
        }
    }
}

// Where reading one grid file stopped short: the cell it could not read and why.
struct grid_failure {
    long long cell = -1; // -1: the whole grid was read
    std::exception_ptr why;
};

// Reads every value of one grid file into the cells, row y = 0 first.
template <typename store_value>
grid_failure read_grid(landscape& land, store_value store) {
    int x = 0;
    int y = 0;
    try {
        for (y = 0; y < land.size_y; ++y) {
            for (x = 0; x < land.size_x; ++x) store(land.cells[x][y], x, y);
        }
        return {};
    } catch (...) {
        return {static_cast<long long>(y) * land.size_x + x, std::current_exception()};
    }
}

// The refusal of grid files too short for the grid, met without the grid's
// memory: each file is read as the loader reads it, into one scratch cell, and
// the fault refused is the one the loader would meet first.
[[noreturn]] void refuse_short_grids(const landscape& land, token_file& heights, token_file& vegetation,
                                     token_file& changes) {
    grid_failure failed[3];
    cell scratch{};
    const auto read = [&](auto store) -> grid_failure {
        int x = 0;
        int y = 0;
        try {
            for (y = 0; y < land.size_y; ++y) {
                for (x = 0; x < land.size_x; ++x) store(x, y);
            }
            return {};
        } catch (...) {
            return {static_cast<long long>(y) * land.size_x + x, std::current_exception()};
        }
    };
    failed[0] = read([&](int x, int y) { scratch.height = low_16_bits(read_grid_int(heights, x, y)); });
    failed[1] = read([&](int x, int y) { scratch.vegetation = read_grid_float(vegetation, x, y); });
    failed[2] = read([&](int x, int y) { scratch.net_change = low_16_bits(read_grid_int(changes, x, y)); });
    const grid_failure* first = nullptr;
    for (const grid_failure& f : failed) {
        if (f.cell >= 0 && (first == nullptr || f.cell < first->cell)) first = &f;
    }
    std::rethrow_exception(first->why); // a file too short for the grid fails
}

void load_grids(landscape& land, const std::string& height_grid, const std::string& vegetation_grid,
                const std::string& change_grid, const std::string& whole_from) {
    token_file heights;
    token_file vegetation;
    token_file changes;
    open_or_refuse(heights, height_grid, GRID_FILE_MAX);
    open_or_refuse(vegetation, vegetation_grid, GRID_FILE_MAX);
    open_or_refuse(changes, change_grid, GRID_FILE_MAX);
    // The grid's memory is taken only once the files can hold its values.
    const long long cells = static_cast<long long>(land.size_x) * land.size_y;
    if (heights.most_tokens() < cells || vegetation.most_tokens() < cells || changes.most_tokens() < cells) {
        refuse_short_grids(land, heights, vegetation, changes);
    }
    // The three files are read at once: vegetation, the slowest to read, on a
    // thread of its own, the heights and then the net changes here (the two
    // threads write different fields of a cell). Each file is read on its own,
    // so of their faults the one refused is the one that reading them side by
    // side, cell after cell, would meet first: the lowest cell, and at one cell
    // the heights before the vegetation before the net changes.
    grid_failure failed[3];
    land.cells.fit(); // the cells are shaped once, before two threads write them
    const auto read_vegetation = [&] {
        failed[1] = read_grid(land, [&](cell_ref c, int x, int y) { c.vegetation = read_grid_float(vegetation, x, y); });
    };
    std::thread beside;
    try {
        beside = std::thread(read_vegetation);
    } catch (const std::system_error&) {
        read_vegetation(); // no thread to be had: read here instead
    }
    failed[0] = read_grid(land, [&](cell_ref c, int x, int y) { c.height = low_16_bits(read_grid_int(heights, x, y)); });
    failed[2] =
        read_grid(land, [&](cell_ref c, int x, int y) { c.net_change = low_16_bits(read_grid_int(changes, x, y)); });
    if (beside.joinable()) beside.join();
    const grid_failure* first = nullptr;
    for (const grid_failure& f : failed) {
        if (f.cell >= 0 && (first == nullptr || f.cell < first->cell)) first = &f;
    }
    if (first != nullptr) std::rethrow_exception(first->why);
    if (whole_from.empty()) return;
    for (token_file* file : {&heights, &vegetation, &changes}) {
        if (file->has_more()) refuse_more_values(*file, land.size_x, land.size_y, whole_from);
    }
}

void apply_run_settings(landscape& land, const run_settings& settings, const std::string& parameter_file) {
    land.lee = settings.lee_or_default();
    if (settings.units) check_units_against_slab_height(*settings.units, land.slab_height, parameter_file);
}

void load_run_files(model_record& record, const run_names& names, const std::string& dir, bool whole_grids) {
    const run_paths run(dir, names);
    const std::string scenario_file = run.scenario();
    const std::string parameter_file = run.parameters();
    load_scenario(record, scenario_file);
    load_parameters(record.land, parameter_file);
    check_sizes(record.land, parameter_file);
    check_values(record.land, parameter_file);
    check_repose(record.land, parameter_file);
    check_scenario(record, scenario_file);
    apply_run_settings(record.land, read_run_settings(dir), parameter_file);
    load_grids(record.land, run.heights(), run.vegetation(), run.changes(),
               whole_grids ? "from " + parameter_file : std::string());
    check_vegetation(record.land, run.vegetation());
}

run_names load_run(model_record& record, const std::string& dir, bool whole_grids) {
    const run_names names = read_run_list(dir);
    check_run_names(names, dir);
    load_run_files(record, names, dir, whole_grids);
    return names;
}

namespace {

struct pending_result {
    std::string target; // the file renamed into place
    std::string shown;  // the result name as the run gives it
    std::string temp;
    int fd = -1;
    int write_error = 0; // the first failed write, after which nothing more is written
    int sync_error = 0;
    int lock = -1; // holds the temporary file locked until it is renamed, against a clean-up of stale ones
};

// Permissions a plain create would give: those of the file being replaced, or
// the usual ones under the process's umask.
mode_t result_mode(const std::string& target) {
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

void discard(std::vector<pending_result>& pending) {
    for (pending_result& p : pending) {
        if (p.fd >= 0) ::close(p.fd);
        p.fd = -1;
        if (!p.temp.empty()) std::remove(p.temp.c_str());
        if (p.lock >= 0) ::close(p.lock);
        p.lock = -1;
    }
}

// `replaced` results were already renamed into place when `target` failed.
[[noreturn]] void refuse_write(std::vector<pending_result>& pending, const std::string& target, int error,
                               int replaced = 0) {
    discard(pending);
    throw run_refused(format_message("Can't write file: %s: %s; %s", target.c_str(), std::strerror(error),
                                     replaced == 0 ? "no result was changed"
                                                   : "the results before it were saved, it and those after "
                                                     "it were not changed"));
}

} // namespace

namespace {

// Checks the three result names and opens a temporary file beside each. Names
// that could be written but never renamed into place are refused before
// anything is written, so that no result is replaced and another not.
std::vector<pending_result> prepare_results(const std::string (&shown)[3]) {
    std::vector<pending_result> pending;
    std::string paths[3];
    for (int k = 0; k < 3; ++k) {
        // A result name that is a symbolic link is written through to its file.
        const std::string& target = paths[k] = through_links(shown[k]);
        const std::size_t slash = target.rfind('/');
        const std::string directory = slash == std::string::npos ? "." : target.substr(0, slash + 1);
        const long name_max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
        const std::size_t base_length = target.size() - (slash == std::string::npos ? 0 : slash + 1);
        if (base_length > static_cast<std::size_t>(name_max > 0 ? name_max : 255)) {
            refuse_write(pending, shown[k], ENAMETOOLONG);
        }
        struct stat existing;
        if (::stat(target.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
            refuse_write(pending, shown[k], EISDIR);
        }
        // A result goes only into a regular file; a device or pipe is never renamed over.
        const std::string kind = special_result_kind(target);
        if (!kind.empty()) {
            throw run_refused(format_message("Can't write file: %s: it leads to %s, not a regular file; no result "
                                             "was changed",
                                             shown[k].c_str(), kind.c_str()));
        }
    }
    for (int k = 0; k < 3; ++k) {
        pending_result p;
        p.target = paths[k];
        p.shown = shown[k];
        p.temp = temporary_pattern(p.target);
        std::vector<char> pattern(p.temp.begin(), p.temp.end());
        pattern.push_back('\0');
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            const int error = errno;
            discard(pending);
            throw run_refused(format_message("Can't find file: %s: %s", shown[k].c_str(), std::strerror(error)));
        }
        p.temp.assign(pattern.data());
        p.lock = ::dup(fd);
        if (p.lock >= 0) ::flock(p.lock, LOCK_EX);
        ::fchmod(fd, result_mode(p.target));
        p.fd = fd;
        pending.push_back(p);
    }
    return pending;
}

// Writes all of `size` bytes, as many times as the system takes part of them;
// the first failure is kept and ends the writing of that result.
void write_out(pending_result& p, const char* data, std::size_t size) {
    while (size > 0 && p.write_error == 0) {
        const ssize_t wrote = ::write(p.fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            p.write_error = errno != 0 ? errno : EIO;
        } else {
            data += wrote;
            size -= static_cast<std::size_t>(wrote);
        }
    }
}

// One grid of the results, row y = 0 first, each value followed by one blank,
// formatted as "%d " or "%.3f " would (io/number_text.h) into a reused buffer,
// written in large blocks and synced; a failure is kept in the result.
template <typename put_value>
void write_result(const landscape& land, pending_result& p, put_value put) {
    constexpr std::size_t BLOCK = std::size_t{1} << 16;
    const std::size_t row_max = static_cast<std::size_t>(land.size_x) * FIXED3_MAX_CHARS + 1;
    std::vector<char> buffer(BLOCK + row_max);
    char* const start = buffer.data();
    char* at = start;
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) at = put(at, land.cells[x][y]);
        *at++ = '\n';
        if (static_cast<std::size_t>(at - start) >= BLOCK) {
            write_out(p, start, static_cast<std::size_t>(at - start));
            at = start;
        }
    }
    write_out(p, start, static_cast<std::size_t>(at - start));
    if (p.write_error == 0 && ::fsync(p.fd) != 0) p.sync_error = errno != 0 ? errno : EIO;
}

// The three results are formatted, written and synced at once, each on a
// thread of its own (they only read the grid). They are still judged one after
// the other, so the first that failed is the one named, and only when all
// three are whole is each renamed into place.
void write_and_commit(const landscape& land, std::vector<pending_result>& pending) {
    const auto write = [&land, &pending](std::size_t k) {
        pending_result& p = pending[k];
        try {
            if (k == 0) {
                write_result(land, p, [](char* at, const cell& c) { return put_int_cell(at, c.height); });
            } else if (k == 1) {
                write_result(land, p, [](char* at, const cell& c) { return put_fixed3(at, c.vegetation); });
            } else {
                write_result(land, p, [](char* at, const cell& c) { return put_int_cell(at, c.net_change); });
            }
        } catch (const std::bad_alloc&) {
            p.write_error = ENOMEM; // no buffer: refused like a failed write, on whichever thread
        }
    };
    land.cells.fit(); // shaped before three threads read it
    std::vector<std::thread> writers;
    for (std::size_t k = 1; k < pending.size(); ++k) {
        try {
            writers.emplace_back(write, k);
        } catch (const std::system_error&) {
            write(k); // no thread to be had: written here instead
        }
    }
    write(0);
    for (std::thread& t : writers) t.join();
    for (std::size_t k = 0; k < pending.size(); ++k) {
        pending_result& p = pending[k];
        int error = p.write_error != 0 ? p.write_error : p.sync_error;
        if (::close(p.fd) != 0 && error == 0) error = errno != 0 ? errno : EIO;
        p.fd = -1;
        if (error != 0) refuse_write(pending, p.shown, error);
    }
    int replaced = 0;
    for (pending_result& p : pending) {
        if (std::rename(p.temp.c_str(), p.target.c_str()) != 0) refuse_write(pending, p.shown, errno, replaced);
        p.temp.clear();
        ++replaced;
    }
    discard(pending); // releases the locks
}

} // namespace

void write_grids(const landscape& land, const std::string& height_name, const std::string& vegetation_name,
                 const std::string& change_name) {
    const std::string shown[3] = {height_name, vegetation_name, change_name};
    std::vector<pending_result> pending = prepare_results(shown);
    write_and_commit(land, pending);
}

void save_run(const model_record& record, const run_names& loaded, const std::string& dir) {
    run_paths now;
    try {
        now = run_paths::read(dir);
    } catch (const run_refused& list_failure) {
        // The simulation is not thrown away: it goes under the names read at loading.
        const grid_files then = run_paths(dir, loaded).results();
        try {
            write_grids(record.land, then.heights, then.vegetation, then.changes);
        } catch (const run_refused& save_failure) {
            throw run_refused(std::string(list_failure.what()) + "\n" + save_failure.what());
        }
        throw run_refused(std::string(list_failure.what()) +
                          format_message("\nThe results were saved under the names read at loading: %s, %s and %s",
                                         then.heights.c_str(), then.vegetation.c_str(), then.changes.c_str()));
    }
    const grid_files results = now.results();
    write_grids(record.land, results.heights, results.vegetation, results.changes);
}
