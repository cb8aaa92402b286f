#include "io/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "dynamics/scenario.h"
#include "io/tokens.h"

namespace {

[[noreturn]] void refuse_missing_file(const std::string& name) {
    throw run_failure(EXIT_REFUSED, format_message("\nCan't find file: %s\n", name.c_str()));
}

void open_or_refuse(token_file& file, const std::string& name) {
    if (!file.open(name)) refuse_missing_file(name);
}

std::string cell_name(int x, int y) { return format_message("cell (%d, %d)", x, y); }

// One grid value read in place; the cell is named only when the read fails.
inline std::int32_t grid_int(token_file& file, int x, int y) {
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, cell_name(x, y));
    std::int32_t value;
    if (!parse_int32(token, value)) refuse_unreadable(file, cell_name(x, y), token, "a whole number");
    return value;
}

inline float grid_float(token_file& file, int x, int y) {
    const std::string_view token = file.next();
    if (token.empty()) refuse_missing(file, cell_name(x, y));
    float value;
    if (!parse_float(token, value)) refuse_unreadable(file, cell_name(x, y), token, "a number");
    return value;
}

double slope_limit(float angle) { return std::tan(static_cast<double>(angle) * DEGREES_TO_RADIANS); }

} // namespace

run_names read_run_list(const std::string& list_name) {
    token_file list;
    open_or_refuse(list, list_name);
    const auto name = [&](const char* what) {
        const std::string_view token = list.next();
        if (token.empty()) {
            throw run_failure(EXIT_REFUSED,
                              format_message("\nFile ends too early: %s: it names %lld of the 5 run files; "
                                             "the %s is missing\n",
                                             list_name.c_str(), list.count(), what));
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
    land.p_bare = read_float(file, "p_bare");
    land.p_sand = read_float(file, "p_sand");
    land.veg_type = read_int(file, "veg_type");
    land.repose_bare = read_float(file, "repose_bare");
    land.repose_veg = read_float(file, "repose_veg");
    land.shadow_angle = read_float(file, "shadow_angle");
    land.size_x = read_int(file, "size_x");
    land.size_y = read_int(file, "size_y");
    land.slab_height = read_float(file, "slab_height");
}

void check_sizes(const landscape& land, const std::string& parameter_file) {
    const auto check = [&](const char* what, std::int32_t size) {
        if (size < 1 || size > GRID_MAX) {
            throw run_failure(EXIT_REFUSED,
                              format_message("\nBad value in file: %s: %s is %d, it must lie from 1 to %d\n",
                                             parameter_file.c_str(), what, size, GRID_MAX));
        }
    };
    check("size_x", land.size_x);
    check("size_y", land.size_y);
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
    const auto check = [&](const char* what, float angle) {
        const double limit = slope_limit(angle);
        if (!walks_always_end(limit, land.slab_height, land.size_x, land.size_y)) {
            throw run_failure(
                EXIT_REFUSED,
                format_message("\nBad value in file: %s: %s is %g degrees, a slope of %.6g, which with "
                               "slab_height %g lets an avalanche roll on for ever; the slope of the angle "
                               "of repose must be at least slab_height (and slab_height not negative)\n",
                               parameter_file.c_str(), what, static_cast<double>(angle), limit,
                               static_cast<double>(land.slab_height)));
        }
    };
    check("repose_bare", land.repose_bare);
    check("repose_veg", land.repose_veg);
}

void check_scenario(const model_record& record, const std::string& scenario_file) {
    if (record.total_iterations > 0 && !scenario_can_advance(record)) {
        throw run_failure(EXIT_REFUSED,
                          format_message("\nBad value in file: %s: total_iterations is %d, but every one of "
                                         "the %d periods lasts 0 iterations or less, so the run could never "
                                         "end\n",
                                         scenario_file.c_str(), record.total_iterations, PERIOD_COUNT));
    }
}

void load_grids(landscape& land, const std::string& height_grid, const std::string& vegetation_grid,
                const std::string& change_grid) {
    token_file heights;
    token_file vegetation;
    token_file changes;
    open_or_refuse(heights, height_grid);
    open_or_refuse(vegetation, vegetation_grid);
    open_or_refuse(changes, change_grid);
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            cell& c = land.cells[x][y];
            c.height = low_16_bits(grid_int(heights, x, y));
            c.vegetation = grid_float(vegetation, x, y);
            c.net_change = low_16_bits(grid_int(changes, x, y));
        }
    }
}

void load_run_files(model_record& record, const run_names& names) {
    load_scenario(record, names.scenario_file);
    load_parameters(record.land, names.parameter_file);
    check_sizes(record.land, names.parameter_file);
    check_repose(record.land, names.parameter_file);
    check_scenario(record, names.scenario_file);
    load_grids(record.land, names.height_grid, names.vegetation_grid, names.change_grid);
}

run_names load_run(model_record& record) {
    const run_names names = read_run_list();
    load_run_files(record, names);
    return names;
}

namespace {

struct pending_result {
    std::string target;
    std::string temp;
    std::FILE* file = nullptr;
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
        if (p.file) std::fclose(p.file);
        p.file = nullptr;
        std::remove(p.temp.c_str());
    }
}

[[noreturn]] void refuse_write(std::vector<pending_result>& pending, const std::string& target, int error) {
    discard(pending);
    throw run_failure(EXIT_REFUSED, format_message("\nCan't write file: %s: %s; no result was changed\n",
                                                   target.c_str(), std::strerror(error)));
}

} // namespace

void write_grids(const landscape& land, const std::string& height_out, const std::string& vegetation_out,
                 const std::string& change_out) {
    std::vector<pending_result> pending;
    for (const std::string* target : {&height_out, &vegetation_out, &change_out}) {
        pending_result p;
        p.target = *target;
        p.temp = *target + ".XXXXXX";
        std::vector<char> pattern(p.temp.begin(), p.temp.end());
        pattern.push_back('\0');
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            discard(pending);
            refuse_missing_file(*target);
        }
        p.temp.assign(pattern.data());
        ::fchmod(fd, result_mode(*target));
        p.file = ::fdopen(fd, "w");
        if (!p.file) {
            const int error = errno;
            ::close(fd);
            pending.push_back(p);
            refuse_write(pending, *target, error);
        }
        pending.push_back(p);
    }
    std::FILE* h = pending[0].file;
    std::FILE* v = pending[1].file;
    std::FILE* c = pending[2].file;
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            const cell& k = land.cells[x][y];
            std::fprintf(h, "%d ", k.height);
            std::fprintf(v, "%.3f ", static_cast<double>(k.vegetation));
            std::fprintf(c, "%d ", k.net_change);
        }
        std::fputc('\n', h);
        std::fputc('\n', v);
        std::fputc('\n', c);
    }
    for (pending_result& p : pending) {
        errno = 0;
        bool complete = std::fflush(p.file) == 0 && std::ferror(p.file) == 0 && ::fsync(::fileno(p.file)) == 0;
        int error = errno;
        if (std::fclose(p.file) != 0) {
            complete = false;
            if (error == 0) error = errno;
        }
        p.file = nullptr;
        if (!complete) refuse_write(pending, p.target, error != 0 ? error : EIO);
    }
    for (pending_result& p : pending) {
        if (std::rename(p.temp.c_str(), p.target.c_str()) != 0) refuse_write(pending, p.target, errno);
        p.temp.clear();
    }
}

void save_run(const model_record& record, const run_names& loaded) {
    run_names names;
    try {
        names = read_run_list();
    } catch (const run_failure& list_failure) {
        // The simulation is not thrown away: it goes under the names read at loading.
        const std::string h = RESULT_PREFIX + loaded.height_grid;
        const std::string v = RESULT_PREFIX + loaded.vegetation_grid;
        const std::string c = RESULT_PREFIX + loaded.change_grid;
        try {
            write_grids(record.land, h, v, c);
        } catch (const run_failure& save_failure) {
            throw run_failure(EXIT_REFUSED, std::string(list_failure.what()) + save_failure.what());
        }
        throw run_failure(EXIT_REFUSED,
                          std::string(list_failure.what()) +
                              format_message("\nThe results were saved under the names read at loading: "
                                             "%s, %s and %s\n",
                                             h.c_str(), v.c_str(), c.c_str()));
    }
    write_grids(record.land, RESULT_PREFIX + names.height_grid, RESULT_PREFIX + names.vegetation_grid,
                RESULT_PREFIX + names.change_grid);
}
