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

// How a grid holds its cells, chosen when vegdune is built (VEGDUNE_CELL_LAYOUT):
// whole 8-byte cells one after another (the default), or three planes side by
// side, one of heights (2 bytes a cell), one of vegetation, one of net
// changes. Every result is the same bits either way; only where the bytes lie
// differs. Code outside the per-event paths reads and writes cells through
// cells[x][y] as a `cell_ref` (a `cell&` of whole cells, the three fields by
// reference of planes); the per-event paths through `cells_of`.
#ifndef VEGDUNE_CELL_PLANES
#define VEGDUNE_CELL_PLANES 0
#endif

#if VEGDUNE_CELL_PLANES
// A cell of a grid of planes: its three fields by reference. Assigning a cell
// writes all three; it reads as a cell.
struct cell_ref {
    std::int16_t& height;
    std::int16_t& net_change;
    float& vegetation;
    operator cell() const { return cell{height, vegetation, net_change}; }
    const cell_ref& operator=(const cell& c) const {
        height = c.height;
        net_change = c.net_change;
        vegetation = c.vegetation;
        return *this;
    }
    const cell_ref& operator=(const cell_ref& c) const { return *this = static_cast<cell>(c); }
};
struct cell_cref {
    const std::int16_t& height;
    const std::int16_t& net_change;
    const float& vegetation;
    operator cell() const { return cell{height, vegetation, net_change}; }
};
// One column x of the planes: cells (x, 0), (x, 1), ...
template <class H, class V, class R>
struct cell_column {
    H* height;
    H* net_change;
    V* vegetation;
    R operator[](std::int32_t y) const { return R{height[y], net_change[y], vegetation[y]}; }
};
#else
using cell_ref = cell&;
using cell_cref = const cell&;
#endif

// One field of every cell: the field of cell (0, 0), and the steps in bytes
// to the next cell along y and along x.
template <class T>
struct field_plane {
    T* first;
    std::ptrdiff_t step_y;
    std::ptrdiff_t step_x;
};

// The cells of a landscape, sized by the landscape's own size_x and size_y:
// column x holds size_y cells one after another, so cells[x][y] lies at
// x * size_y + y (the row stride is size_y; of planes, in each plane). It exists
// only as the `cells` of a landscape and follows its sizes: whenever they differ
// from the shape it holds, the next access reshapes it, keeping the cells both
// shapes share and setting the new ones to zero (sizes off 1 ... GRID_MAX hold
// no cells). Code that changes the sizes and then reads from several threads
// at once calls fit() first.
class cell_grid {
public:
#if VEGDUNE_CELL_PLANES
    using column = cell_column<std::int16_t, float, cell_ref>;
    using const_column = cell_column<const std::int16_t, const float, cell_cref>;
    column operator[](std::int32_t x) { return column_at(fitted_index(x)); }
    const_column operator[](std::int32_t x) const { return column_at(fitted_index(x)); }
    cell_ref at(cell_pos pos) { return column_at(index_of(pos.x))[pos.y]; }
    cell_cref at(cell_pos pos) const { return column_at(index_of(pos.x))[pos.y]; }
#else
    cell* operator[](std::int32_t x) {
        fitted();
        return cells_ + index_of(x);
    }
    const cell* operator[](std::int32_t x) const {
        fitted();
        return cells_ + index_of(x);
    }
    // The per-event paths, once the grid holds the sizes they read (a run
    // fits it when it begins; any access above does): no check of the sizes.
    cell& at(cell_pos pos) { return cells_[index_of(pos.x) + pos.y]; }
    const cell& at(cell_pos pos) const { return cells_[index_of(pos.x) + pos.y]; }
#endif
    // Each field as a strided plane (the Python module's views).
    field_plane<std::int16_t> heights();
    field_plane<float> vegetation();
    field_plane<std::int16_t> net_changes();
    // The grid's row stride, in cells.
    std::ptrdiff_t stride() const {
        fitted();
        return stride_;
    }
    // Takes the landscape's sizes now.
    void fit() const { fitted(); }
    // Whether it holds any cells.
    bool empty() const { return fitted() == nullptr; }
    // The first cell (of planes: the first height, vegetation, net change) and
    // the stride, without a check of the sizes: `cells_of` hands them out.
#if VEGDUNE_CELL_PLANES
    std::int16_t* fitted_heights() const { return heights_; }
    std::int16_t* fitted_changes() const { return changes_; }
    float* fitted_vegetation() const { return vegetation_; }
#else
    cell* fitted_data() const { return cells_; }
#endif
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
    std::ptrdiff_t index_of(std::int32_t x) const { return static_cast<std::ptrdiff_t>(x) * stride_; }
#if VEGDUNE_CELL_PLANES
    std::ptrdiff_t fitted_index(std::int32_t x) const {
        fitted();
        return index_of(x);
    }
    column column_at(std::ptrdiff_t i) { return {heights_ + i, changes_ + i, vegetation_ + i}; }
    const_column column_at(std::ptrdiff_t i) const { return {heights_ + i, changes_ + i, vegetation_ + i}; }
#endif

    // Whatever it holds, or nullptr: of planes the heights, the first of one block.
    inline void* fitted() const;
    void reshape(std::int32_t size_x, std::int32_t size_y) const;
    void release() const;
    // What it holds as one value (its layout's pointers), and the moves of it.
    struct storage;
    storage held() const;
    void hold(const storage& s) const;
    void take(cell_grid& other) noexcept;

    // Owned; plain pointers keep the landscape of standard layout.
#if VEGDUNE_CELL_PLANES
    mutable std::int16_t* heights_ = nullptr; // the block: heights, then net changes, then vegetation
    mutable std::int16_t* changes_ = nullptr;
    mutable float* vegetation_ = nullptr;
#else
    mutable cell* cells_ = nullptr;
#endif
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

inline void* cell_grid::fitted() const {
    const auto* land = reinterpret_cast<const landscape*>(reinterpret_cast<const char*>(this) - offsetof(landscape, cells));
    if (land->size_x != seen_x_ || land->size_y != seen_y_) [[unlikely]]
        reshape(land->size_x, land->size_y);
#if VEGDUNE_CELL_PLANES
    return heights_;
#else
    return cells_;
#endif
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

inline cell_ref cell_at(landscape& land, cell_pos pos) { return land.cells[pos.x][pos.y]; }
inline cell_cref cell_at(const landscape& land, cell_pos pos) { return land.cells[pos.x][pos.y]; }

// The height `k` cells on from the one a height pointer of cells_of points at
// (a whole cell, or a height of the plane).
inline std::int16_t& height_at(cell* c, std::ptrdiff_t k) { return c[k].height; }
inline const std::int16_t& height_at(const cell* c, std::ptrdiff_t k) { return c[k].height; }
inline std::int16_t& height_at(std::int16_t* h, std::ptrdiff_t k) { return h[k]; }
inline const std::int16_t& height_at(const std::int16_t* h, std::ptrdiff_t k) { return h[k]; }

// The cells of a landscape as the per-event paths read them: fitted to the
// sizes once, then plain offsets from the first cell with the grid's stride.
// `heights(pos)` points at the height of a cell, from which height_at reads
// its neighbours at fixed offsets (one row is `stride` cells); the early asks
// name what an event will read of a cell: its height alone, or the whole cell.
template <class C>
struct cell_span {
#if VEGDUNE_CELL_PLANES
    using H = std::conditional_t<std::is_const_v<C>, const std::int16_t, std::int16_t>;
    using V = std::conditional_t<std::is_const_v<C>, const float, float>;
    using R = std::conditional_t<std::is_const_v<C>, cell_cref, cell_ref>;
    H* height;
    H* net_change;
    V* vegetation;
    std::ptrdiff_t stride;
    R operator()(std::ptrdiff_t i) const { return R{height[i], net_change[i], vegetation[i]}; }
    H* heights(cell_pos pos) const { return height + index(pos.x, pos.y); }
    [[gnu::always_inline]] void ask_height(std::int32_t x, std::int32_t y) const {
        __builtin_prefetch(height + index(x, y));
    }
    [[gnu::always_inline]] void ask_cell(std::int32_t x, std::int32_t y) const {
        __builtin_prefetch(height + index(x, y));
        __builtin_prefetch(vegetation + index(x, y));
    }
#else
    C* base;
    std::ptrdiff_t stride;
    C& operator()(std::ptrdiff_t i) const { return base[i]; }
    C* heights(cell_pos pos) const { return base + index(pos.x, pos.y); }
    [[gnu::always_inline]] void ask_height(std::int32_t x, std::int32_t y) const { __builtin_prefetch(base + index(x, y)); }
    [[gnu::always_inline]] void ask_cell(std::int32_t x, std::int32_t y) const { __builtin_prefetch(base + index(x, y)); }
#endif
    std::ptrdiff_t index(std::int32_t x, std::int32_t y) const { return x * stride + y; }
    decltype(auto) operator()(std::int32_t x, std::int32_t y) const { return (*this)(index(x, y)); }
    decltype(auto) operator()(cell_pos pos) const { return (*this)(index(pos.x, pos.y)); }
};
#if VEGDUNE_CELL_PLANES
inline cell_span<cell> cells_of(landscape& land) {
    land.cells.fit();
    const cell_grid& g = land.cells;
    return {g.fitted_heights(), g.fitted_changes(), g.fitted_vegetation(), g.fitted_stride()};
}
inline cell_span<const cell> cells_of(const landscape& land) {
    land.cells.fit();
    const cell_grid& g = land.cells;
    return {g.fitted_heights(), g.fitted_changes(), g.fitted_vegetation(), g.fitted_stride()};
}
#else
inline cell_span<cell> cells_of(landscape& land) {
    land.cells.fit();
    return {land.cells.fitted_data(), land.cells.fitted_stride()};
}
inline cell_span<const cell> cells_of(const landscape& land) {
    land.cells.fit();
    return {land.cells.fitted_data(), land.cells.fitted_stride()};
}
#endif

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
