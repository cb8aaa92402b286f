// The one record that holds a whole run: wind scenario, run lengths and the
// landscape with its periodic grid of cells. Everything else borrows it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "model/lee_geometry.h"

constexpr int GRID_MAX = 701;
constexpr int PERIOD_COUNT = 12;

// Degrees to radians as the model has always turned angles into slopes
// (3.14159 / 180, deliberately not the exact pi / 180).
constexpr double DEGREES_TO_RADIANS = 0.017453277777777776;

struct wind_period {
    std::int32_t dx;
    std::int32_t dy;
    std::int32_t iterations;
};

struct cell {
    std::int16_t height;     // slabs; 0 or less is bare
    float vegetation;        // effectiveness, 0 to 1
    std::int16_t net_change; // slabs gained minus slabs lost since the last season
};

struct cell_pos {
    std::int32_t x;
    std::int32_t y;
};

struct landscape {
    float p_bare;
    float p_sand;
    std::int32_t veg_type;
    float repose_bare;
    float repose_veg;
    float shadow_angle;
    std::int32_t size_x;
    std::int32_t size_y;
    float slab_height;
    // A model choice of the run directory, not of the parameter file.
    lee_geometry lee = lee_geometry::legacy;
    cell cells[GRID_MAX][GRID_MAX]; // cells[x][y]; only x < size_x, y < size_y in use
};

struct model_record {
    wind_period periods[PERIOD_COUNT];
    std::int32_t total_iterations;
    std::int32_t season_iterations;
    landscape land;
};

// Brings any position onto the torus, whatever multiple of the grid it lies outside.
inline cell_pos& wrap_pos(cell_pos& pos, std::int32_t size_x, std::int32_t size_y) {
    // Near positions (the common case: hops, neighbours) need one correction at most.
    if (pos.x < 0 || pos.x >= size_x) {
        pos.x %= size_x;
        if (pos.x < 0) pos.x += size_x;
    }
    if (pos.y < 0 || pos.y >= size_y) {
        pos.y %= size_y;
        if (pos.y < 0) pos.y += size_y;
    }
    return pos;
}

inline cell& cell_at(landscape& land, cell_pos pos) { return land.cells[pos.x][pos.y]; }
inline const cell& cell_at(const landscape& land, cell_pos pos) { return land.cells[pos.x][pos.y]; }

// A refusal: the run cannot start, or its results cannot be written. The text
// is plain, one console line per line of it; the run flow lays it out.
// It is the one refusal of the house: every floor and tool refuses with it,
// and every program ends with its status (EXIT_REFUSED unless it says); a
// caller that tells refusals apart reads its fault code (0: none said).
struct run_refused : std::runtime_error {
    int status;
    int fault;
    explicit run_refused(const std::string& message, int exit_status = 1 /* EXIT_REFUSED */, int fault_code = 0)
        : std::runtime_error(message), status(exit_status), fault(fault_code) {}
};

// The dynamics reached a state from which the run cannot go on (an event that
// could never end, a height past its 16-bit range). The landscape is left
// consistent, so the run flow saves it as it stands before ending.
struct run_stopped : std::runtime_error {
    explicit run_stopped(const std::string& message) : std::runtime_error(message) {}
};

// Exit statuses of the program.
constexpr int EXIT_REFUSED = 1;     // a file missing, unreadable or refused, or a failed save
constexpr int EXIT_INTERRUPTED = 2; // the run stopped early; the landscape was saved as it stood

// printf-style formatting into a string, for messages.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));
