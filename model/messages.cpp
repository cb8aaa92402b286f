#include "model/model.h"

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <sys/mman.h>

std::string format_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    if (length > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        text.assign(buffer.data(), static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}

namespace {

// Large grids lie on 2 MiB pages where the system gives them: an event reads
// cells far apart, and each 4 KiB page of a grid larger than the caches would
// cost a page walk of its own.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

void* allocate_block(std::size_t bytes) {
    const bool large = bytes >= 4 * HUGE_PAGE;
    const std::size_t align = large ? HUGE_PAGE : 64;
    const std::size_t rounded = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, rounded);
    if (p == nullptr) throw std::bad_alloc();
    if (large) ::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it the pages stay small
    std::memset(p, 0, bytes);
    return p;
}

#if VEGDUNE_CELL_PLANES
// The planes of `count` cells in one block: heights, net changes, vegetation,
// each starting on a line of its own and a few lines apart in the cache's
// sets, so that the three fields of one cell do not evict each other.
constexpr std::size_t LINE = 64;
constexpr std::size_t SKEW = 3 * LINE;
std::size_t plane_bytes(std::size_t count, std::size_t field) { return (count * field + LINE - 1) / LINE * LINE + SKEW; }
#endif

} // namespace

// What a grid holds, as one value, and the little that differs between the
// two layouts; everything else a grid does is written once, below.
#if VEGDUNE_CELL_PLANES
struct cell_grid::storage {
    std::int16_t* heights = nullptr; // the block
    std::int16_t* changes = nullptr;
    float* vegetation = nullptr;

    static std::size_t bytes_for(std::size_t count) { return 2 * plane_bytes(count, 2) + plane_bytes(count, 4); }
    static storage carve(void* block, std::size_t count) {
        auto* bytes = static_cast<unsigned char*>(block);
        return {reinterpret_cast<std::int16_t*>(bytes), reinterpret_cast<std::int16_t*>(bytes + plane_bytes(count, 2)),
                reinterpret_cast<float*>(bytes + 2 * plane_bytes(count, 2))};
    }
    void* block() const { return heights; }
    void copy_column(std::ptrdiff_t from, const storage& to, std::ptrdiff_t at, std::int32_t n) const {
        std::copy_n(heights + from, n, to.heights + at);
        std::copy_n(changes + from, n, to.changes + at);
        std::copy_n(vegetation + from, n, to.vegetation + at);
    }
    // A field's plane: its first value and the bytes from one cell to the next along y.
    template <class T>
    static field_plane<T> plane(T* first, std::ptrdiff_t stride) {
        return {first, sizeof(T), static_cast<std::ptrdiff_t>(sizeof(T)) * stride};
    }
    std::int16_t* first_height() const { return heights; }
    std::int16_t* first_change() const { return changes; }
    float* first_vegetation() const { return vegetation; }
};

cell_grid::storage cell_grid::held() const { return {heights_, changes_, vegetation_}; }

void cell_grid::hold(const storage& s) const {
    heights_ = s.heights;
    changes_ = s.changes;
    vegetation_ = s.vegetation;
}
#else
struct cell_grid::storage {
    cell* cells = nullptr;

    static std::size_t bytes_for(std::size_t count) { return count * sizeof(cell); }
    static storage carve(void* block, std::size_t) { return {static_cast<cell*>(block)}; }
    void* block() const { return cells; }
    void copy_column(std::ptrdiff_t from, const storage& to, std::ptrdiff_t at, std::int32_t n) const {
        std::copy_n(cells + from, n, to.cells + at);
    }
    // A field's plane: its first value and the bytes from one cell to the next along y.
    template <class T>
    static field_plane<T> plane(T* first, std::ptrdiff_t stride) {
        return {first, sizeof(cell), static_cast<std::ptrdiff_t>(sizeof(cell)) * stride};
    }
    std::int16_t* first_height() const { return cells ? &cells->height : nullptr; }
    std::int16_t* first_change() const { return cells ? &cells->net_change : nullptr; }
    float* first_vegetation() const { return cells ? &cells->vegetation : nullptr; }
};

cell_grid::storage cell_grid::held() const { return {cells_}; }

void cell_grid::hold(const storage& s) const { cells_ = s.cells; }
#endif

void cell_grid::release() const {
    std::free(held().block());
    hold(storage{});
}

cell_grid::~cell_grid() { release(); }

cell_grid::cell_grid(const cell_grid& other)
    : seen_x_(other.seen_x_), seen_y_(other.seen_y_), columns_(other.columns_), stride_(other.stride_) {
    if (void* from = other.held().block()) {
        const std::size_t count = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(stride_);
        const std::size_t bytes = storage::bytes_for(count);
        void* block = allocate_block(bytes);
        std::memcpy(block, from, bytes);
        hold(storage::carve(block, count));
    }
}

cell_grid::cell_grid(cell_grid&& other) noexcept { take(other); }

cell_grid& cell_grid::operator=(cell_grid&& other) noexcept {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

cell_grid& cell_grid::operator=(const cell_grid& other) {
    if (this != &other) *this = cell_grid(other);
    return *this;
}

void cell_grid::take(cell_grid& other) noexcept {
    hold(other.held());
    other.hold(storage{});
    seen_x_ = std::exchange(other.seen_x_, 0);
    seen_y_ = std::exchange(other.seen_y_, 0);
    columns_ = std::exchange(other.columns_, 0);
    stride_ = std::exchange(other.stride_, 0);
}

void cell_grid::reshape(std::int32_t size_x, std::int32_t size_y) const {
    storage cells;
    std::int32_t columns = 0;
    std::int32_t stride = 0;
    if (grid_size_allowed(size_x, size_y)) {
        columns = size_x;
        stride = size_y;
        const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(stride);
        cells = storage::carve(allocate_block(storage::bytes_for(count)), count);
        const storage kept = held();
        const std::int32_t kept_x = std::min(columns, columns_);
        const std::int32_t kept_y = std::min(stride, stride_);
        for (std::int32_t x = 0; x < kept_x; ++x) {
            kept.copy_column(static_cast<std::ptrdiff_t>(x) * stride_, cells, static_cast<std::ptrdiff_t>(x) * stride,
                             kept_y);
        }
    }
    release();
    hold(cells);
    seen_x_ = size_x;
    seen_y_ = size_y;
    columns_ = columns;
    stride_ = stride;
}

field_plane<std::int16_t> cell_grid::heights() {
    fitted();
    return storage::plane(held().first_height(), stride_);
}
field_plane<float> cell_grid::vegetation() {
    fitted();
    return storage::plane(held().first_vegetation(), stride_);
}
field_plane<std::int16_t> cell_grid::net_changes() {
    fitted();
    return storage::plane(held().first_change(), stride_);
}
