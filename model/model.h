// The one record that holds a whole run: wind scenario, run lengths and the
// landscape with its periodic grid of cells. Everything else borrows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "model/lee_geometry.h"

// The largest side of a grid, in cells. A grid holds its cells alone, 8 bytes
// each: 512 MiB at the bound (8192 x 8192), 3.9 MB at 701 x 701.
constexpr int GRID_MAX = 8192;
constexpr int PERIOD_COUNT = 12;

// Degrees to radians as the model has always turned angles into slopes
// (3.14159 / 180, deliberately not the exact pi / 180).
constexpr double DEGREES_TO_RADIANS = 0.017453277777777776;

struct wind_period {
    std::int32_t dx;
    std::int32_t dy;
    std::int32_t iterations;
};

struct cell_pos {
    std::int32_t x;
    std::int32_t y;
};

// 8 bytes: the two 16-bit counts side by side and the vegetation after them
// (in the order height, vegetation, net change they would need 12). Made as
// cell{height, vegetation, net_change}; cell{} is all zero.
struct cell {
    std::int16_t height;     // slabs; 0 or less is bare
    std::int16_t net_change; // slabs gained minus slabs lost since the last season
    float vegetation;        // effectiveness, 0 to 1

    cell() = default;
    constexpr cell(std::int16_t h, float v, std::int16_t n) : height(h), net_change(n), vegetation(v) {}
};
static_assert(sizeof(cell) == 8);

struct landscape;

// The cells of a landscape, sized by the landscape's own size_x and size_y:
// column x holds size_y cells one after another, so cells[x][y] lies at
// x * size_y + y (the row stride is size_y). It exists only as the `cells` of a
// landscape and follows its sizes: whenever they differ from the shape it
// holds, the next access reshapes it, keeping the cells both shapes share and
// setting the new ones to zero (sizes off 1 ... GRID_MAX hold no cells). Code
// that changes the sizes and then reads from several threads at once calls
// fit() first.
class cell_grid {
public:
    cell* operator[](std::int32_t x) { return fitted() + static_cast<std::ptrdiff_t>(x) * stride_; }
    const cell* operator[](std::int32_t x) const { return fitted() + static_cast<std::ptrdiff_t>(x) * stride_; }
    // The cells in use, column after column; the grid's row stride.
    cell* data() { return fitted(); }
    const cell* data() const { return fitted(); }
    std::ptrdiff_t stride() const {
        fitted();
        return stride_;
    }
    // Takes the landscape's sizes now.
    void fit() const { fitted(); }
    // The per-event paths, once the grid holds the sizes they read (a run
    // fits it when it begins; any access above does): no check of the sizes.
    cell& at(cell_pos pos) { return cells_[static_cast<std::ptrdiff_t>(pos.x) * stride_ + pos.y]; }
    const cell& at(cell_pos pos) const { return cells_[static_cast<std::ptrdiff_t>(pos.x) * stride_ + pos.y]; }
    cell* fitted_data() { return cells_; }
    const cell* fitted_data() const { return cells_; }
    std::ptrdiff_t fitted_stride() const { return stride_; }
    // Cells held, in bytes.
    std::size_t bytes() const {
        fitted();
        return static_cast<std::size_t>(columns_) * static_cast<std::size_t>(stride_) * sizeof(cell);
    }

    // Made, copied and moved only as the `cells` of a landscape.
    cell_grid() = default;
    cell_grid(const cell_grid& other);
    cell_grid& operator=(const cell_grid& other);
    cell_grid(cell_grid&& other) noexcept;
    cell_grid& operator=(cell_grid&& other) noexcept;
    ~cell_grid();

private:

    inline cell* fitted() const;
    void reshape(std::int32_t size_x, std::int32_t size_y) const;

    mutable cell* cells_ = nullptr; // owned; a plain pointer keeps the landscape of standard layout
    // The sizes it was last fitted to, and its stride (0 when they hold no cells).
    mutable std::int32_t seen_x_ = 0;
    mutable std::int32_t seen_y_ = 0;
    mutable std::int32_t columns_ = 0;
    mutable std::int32_t stride_ = 0;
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
    cell_grid cells; // cells[x][y], x < size_x, y < size_y
};

inline cell* cell_grid::fitted() const {
    const auto* land = reinterpret_cast<const landscape*>(reinterpret_cast<const char*>(this) - offsetof(landscape, cells));
    if (land->size_x != seen_x_ || land->size_y != seen_y_) [[unlikely]]
        reshape(land->size_x, land->size_y);
    return cells_;
}
static_assert(std::is_standard_layout_v<landscape>);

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

// The cells of a landscape as the per-event paths read them: fitted to the
// sizes once, then plain offsets from the first cell with the grid's stride.
template <class C>
struct cell_span {
    C* base;
    std::ptrdiff_t stride;
    C& operator()(std::int32_t x, std::int32_t y) const { return base[x * stride + y]; }
    C& operator()(cell_pos pos) const { return base[pos.x * stride + pos.y]; }
};
inline cell_span<cell> cells_of(landscape& land) {
    land.cells.fit();
    return {land.cells.fitted_data(), land.cells.fitted_stride()};
}
inline cell_span<const cell> cells_of(const landscape& land) {
    land.cells.fit();
    return {land.cells.fitted_data(), land.cells.fitted_stride()};
}

// Whether a grid of size_x by size_y cells can be held: each side 1 ... GRID_MAX.
inline bool grid_size_allowed(std::int64_t size_x, std::int64_t size_y) {
    return size_x >= 1 && size_x <= GRID_MAX && size_y >= 1 && size_y <= GRID_MAX;
}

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
