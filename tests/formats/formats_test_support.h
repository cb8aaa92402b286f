// Landscapes for the format tests, and the outside programs that read the files
// back (ncdump, python3 with xarray and netCDF4, GDAL): run, their output caught.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "model/model.h"
#include "support/same_run.h"

namespace formats_test {

// A landscape of the given size whose every cell is told apart from its
// neighbours and from its mirror images: a swapped or flipped axis shows.
inline std::unique_ptr<landscape> marked_landscape(int size_x, int size_y, int salt = 0) {
    auto land = std::make_unique<landscape>();
    land->p_bare = 0.4f;
    land->p_sand = 0.6f;
    land->veg_type = 2;
    land->repose_bare = 30.0f;
    land->repose_veg = 35.0f;
    land->shadow_angle = 15.0f;
    land->size_x = size_x;
    land->size_y = size_y;
    land->slab_height = 0.1f;
    for (int x = 0; x < size_x; ++x) {
        for (int y = 0; y < size_y; ++y) {
            cell_ref c = land->cells[x][y];
            c.height = static_cast<std::int16_t>(100 * y + x + salt);
            // Values a text grid of three decimals could not hold.
            c.vegetation = static_cast<float>(x + 1) / static_cast<float>(3 * (y + 2)) + 1e-7f * static_cast<float>(salt);
            c.net_change = static_cast<std::int16_t>(x - 2 * y - salt);
        }
    }
    return land;
}

// Cells compared by their bits, saying where they first differ (support/same_run.h).
using test_support::same_cells;

struct command_result {
    int status = -1;
    std::string out; // standard output and standard error together
};

// Runs a shell command line, its output caught.
inline command_result run_command(const std::string& command) {
    command_result result;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline bool have_program(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

inline std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The python of the system with the modules the read-back needs, or a reason why not.
inline std::string python_missing() {
    if (!have_program("/usr/bin/python3")) return "no /usr/bin/python3";
    const command_result r = run_command("/usr/bin/python3 -c 'import numpy, netCDF4, xarray'");
    if (r.status != 0) return "/usr/bin/python3 lacks numpy, netCDF4 or xarray (python3-netcdf4, python3-xarray): " + r.out;
    return "";
}

} // namespace formats_test
