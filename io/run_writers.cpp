/*
 * Produces the texts of a run's files and puts them on disk. The *_text functions only build
 * strings; write_text_file does the writing for all but the grids, which go through write_grids.
 * It works on a temporary file and renames it, so a reader of the target name sees either the old
 * content or the new. write_run_files ties these together in a fixed order that ends with the
 * run-file list.
 */
#include "io/run_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/run_files.h"
#include "io/run_settings.h"
#include "model/parameters.h"

std::string float_text(float value) {
    char buffer[64];
    // Never fewer digits than the whole part has, so that 30 reads "30", not "3e+01".
    const double magnitude = std::fabs(static_cast<double>(value));
    int whole_digits = 1;
    // Counts the digits before the point, 2 for 30 and 3 for 250, and stops at 9, the number of
    // significant digits that is enough to tell any two floats apart.
    for (double limit = 10.0; magnitude >= limit && whole_digits < 9; limit *= 10.0) ++whole_digits;
    for (int precision = whole_digits; precision <= 9; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
        // Stops at the first precision that reads back equal: 0.1f already does at one digit. NaN
        // never compares equal, so it runs to the last precision and leaves "nan" in the buffer.
        if (std::strtof(buffer, nullptr) == value) break;
    }
    return buffer;
}

std::string scenario_text(const model_record& record) {
    std::string text;
    for (const wind_period& p : record.periods) text += format_message("%d %d %d\n", p.dx, p.dy, p.iterations);
    text += format_message("%d\n%d\n", record.total_iterations, record.season_iterations);
    return text;
}

std::string parameter_text(const landscape& land) {
    std::string text;
    for (const parameter_row& row : PARAMETERS) {
        // A row points at either a float member or a whole-number one of the landscape; a null
        // `real` selects the other. The order of PARAMETERS is the order of the lines.
        text += (row.real ? float_text(land.*row.real) : std::to_string(land.*row.whole)) + "\n";
    }
    return text;
}

std::string run_list_text(const std::string& scenario_file, const std::string& parameter_file,
                          const std::string& height_grid, const std::string& vegetation_grid,
                          const std::string& change_grid) {
    return scenario_file + "\n" + parameter_file + "\n" + height_grid + "\n" + vegetation_grid + "\n" + change_grid +
           "\n";
}

void write_text_file(const std::string& name, const std::string& text) {
    const auto refuse = [&name](int error) {
        throw run_refused(format_message("Can't write file: %s: %s", name.c_str(), std::strerror(error)));
    };
    // mkstemp overwrites the six X's in place, so it needs a writable, NUL-terminated copy. The
    // temporary name extends the target's own path, which keeps both in one directory and lets
    // rename replace the target in a single step.
    std::vector<char> pattern(name.begin(), name.end());
    for (const char c : std::string(".XXXXXX")) pattern.push_back(c);
    pattern.push_back('\0');
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) refuse(errno);
    const std::string temp(pattern.data());
    ::fchmod(fd, 0644);
    const char* at = text.data();
    std::size_t left = text.size();
    int error = 0;
    while (left > 0 && error == 0) {
        // A write may take only part: if 60 of 100 bytes go, the next round starts at byte 60 with
        // 40 left. An interrupted call is repeated with nothing moved.
        const ssize_t wrote = ::write(fd, at, left);
        if (wrote < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        at += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
    // The data is synced before the rename, so that after a crash the name does not lead to
    // content that never reached the disk. The first error is the one kept, and the descriptor is
    // closed either way.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temp.c_str(), name.c_str()) != 0) error = errno;
    if (error != 0) {
        std::remove(temp.c_str());
        refuse(error);
    }
    // The rename itself is durable only once the directory is.
    const std::size_t slash = name.rfind('/');
    // "runs/a.txt" gives "runs", "/a.txt" gives "/" and "a.txt" gives ".".
    const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : name.substr(0, slash));
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

void write_scenario_file(const model_record& record, const std::string& name) {
    write_text_file(name, scenario_text(record));
}

void write_parameter_file(const landscape& land, const std::string& name) {
    write_text_file(name, parameter_text(land));
}

// `run` must have its names filled in, from a list or from fresh_run_names; a run_paths made from
// a directory alone has empty ones.
void write_run_files(const run_paths& run, const model_record& record, const run_settings& settings) {
    write_scenario_file(record, run.scenario());
    write_parameter_file(record.land, run.parameters());
    write_grids(record.land, run.heights(), run.vegetation(), run.changes());
    write_run_settings(run.dir, settings);
    const run_names& n = run.names;
    write_text_file(run.list_file(),
                    run_list_text(n.scenario_file, n.parameter_file, n.height_grid, n.vegetation_grid, n.change_grid));
}
