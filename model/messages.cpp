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
std::size_t block_bytes(std::size_t count) { return 2 * plane_bytes(count, 2) + plane_bytes(count, 4); }
#endif

} // namespace

#if VEGDUNE_CELL_PLANES
void cell_grid::release() const {
    std::free(heights_);
    heights_ = changes_ = nullptr;
    vegetation_ = nullptr;
}

namespace {
struct planes_of {
    std::int16_t* heights;
    std::int16_t* changes;
    float* vegetation;
};
planes_of carve(void* block, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(block);
    auto* heights = reinterpret_cast<std::int16_t*>(bytes);
    auto* changes = reinterpret_cast<std::int16_t*>(bytes + plane_bytes(count, 2));
    auto* vegetation = reinterpret_cast<float*>(bytes + 2 * plane_bytes(count, 2));
    return {heights, changes, vegetation};
}
} // namespace

cell_grid::~cell_grid() { release(); }

cell_grid::cell_grid(const cell_grid& other)
    : seen_x_(other.seen_x_), seen_y_(other.seen_y_), columns_(other.columns_), stride_(other.stride_) {
    if (other.heights_) {
        const std::size_t count = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(stride_);
        void* block = allocate_block(block_bytes(count));
        std::memcpy(block, other.heights_, block_bytes(count));
        const planes_of p = carve(block, count);
        heights_ = p.heights;
        changes_ = p.changes;
        vegetation_ = p.vegetation;
    }
}

cell_grid::cell_grid(cell_grid&& other) noexcept
    : heights_(std::exchange(other.heights_, nullptr)), changes_(std::exchange(other.changes_, nullptr)),
      vegetation_(std::exchange(other.vegetation_, nullptr)), seen_x_(std::exchange(other.seen_x_, 0)),
      seen_y_(std::exchange(other.seen_y_, 0)), columns_(std::exchange(other.columns_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

cell_grid& cell_grid::operator=(cell_grid&& other) noexcept {
    if (this != &other) {
        release();
        heights_ = std::exchange(other.heights_, nullptr);
        changes_ = std::exchange(other.changes_, nullptr);
        vegetation_ = std::exchange(other.vegetation_, nullptr);
        seen_x_ = std::exchange(other.seen_x_, 0);
        seen_y_ = std::exchange(other.seen_y_, 0);
        columns_ = std::exchange(other.columns_, 0);
        stride_ = std::exchange(other.stride_, 0);
    }
    return *this;
}

void cell_grid::reshape(std::int32_t size_x, std::int32_t size_y) const {
    planes_of p{nullptr, nullptr, nullptr};
    std::int32_t columns = 0;
    std::int32_t stride = 0;
    if (grid_size_allowed(size_x, size_y)) {
        columns = size_x;
        stride = size_y;
        const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(stride);
        p = carve(allocate_block(block_bytes(count)), count);
        const std::int32_t kept_x = std::min(columns, columns_);
        const std::int32_t kept_y = std::min(stride, stride_);
        for (std::int32_t x = 0; x < kept_x; ++x) {
            const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(x) * stride_;
            const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(x) * stride;
            std::copy_n(heights_ + from, kept_y, p.heights + to);
            std::copy_n(changes_ + from, kept_y, p.changes + to);
            std::copy_n(vegetation_ + from, kept_y, p.vegetation + to);
        }
    }
    release();
    heights_ = p.heights;
    changes_ = p.changes;
    vegetation_ = p.vegetation;
    seen_x_ = size_x;
    seen_y_ = size_y;
    columns_ = columns;
    stride_ = stride;
}

field_plane<std::int16_t> cell_grid::heights() {
    fitted();
    return {heights_, 2, 2 * static_cast<std::ptrdiff_t>(stride_)};
}
field_plane<float> cell_grid::vegetation() {
    fitted();
    return {vegetation_, 4, 4 * static_cast<std::ptrdiff_t>(stride_)};
}
field_plane<std::int16_t> cell_grid::net_changes() {
    fitted();
    return {changes_, 2, 2 * static_cast<std::ptrdiff_t>(stride_)};
}
#else
void cell_grid::release() const {
    std::free(cells_);
    cells_ = nullptr;
}

cell_grid::~cell_grid() { release(); }

cell_grid::cell_grid(const cell_grid& other)
    : seen_x_(other.seen_x_), seen_y_(other.seen_y_), columns_(other.columns_), stride_(other.stride_) {
    if (other.cells_) {
        const std::size_t count = static_cast<std::size_t>(columns_) * static_cast<std::size_t>(stride_);
        cells_ = static_cast<cell*>(allocate_block(count * sizeof(cell)));
        std::copy_n(other.cells_, count, cells_);
    }
}

cell_grid::cell_grid(cell_grid&& other) noexcept
    : cells_(std::exchange(other.cells_, nullptr)), seen_x_(std::exchange(other.seen_x_, 0)),
      seen_y_(std::exchange(other.seen_y_, 0)), columns_(std::exchange(other.columns_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

cell_grid& cell_grid::operator=(cell_grid&& other) noexcept {
    if (this != &other) {
        release();
        cells_ = std::exchange(other.cells_, nullptr);
        seen_x_ = std::exchange(other.seen_x_, 0);
        seen_y_ = std::exchange(other.seen_y_, 0);
        columns_ = std::exchange(other.columns_, 0);
        stride_ = std::exchange(other.stride_, 0);
    }
    return *this;
}

void cell_grid::reshape(std::int32_t size_x, std::int32_t size_y) const {
    cell* cells = nullptr;
    std::int32_t columns = 0;
    std::int32_t stride = 0;
    if (grid_size_allowed(size_x, size_y)) {
        columns = size_x;
        stride = size_y;
        const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(stride);
        cells = static_cast<cell*>(allocate_block(count * sizeof(cell)));
        const std::int32_t kept_x = std::min(columns, columns_);
        const std::int32_t kept_y = std::min(stride, stride_);
        for (std::int32_t x = 0; x < kept_x; ++x) {
            std::copy_n(cells_ + static_cast<std::ptrdiff_t>(x) * stride_, kept_y,
                        cells + static_cast<std::ptrdiff_t>(x) * stride);
        }
    }
    release();
    cells_ = cells;
    seen_x_ = size_x;
    seen_y_ = size_y;
    columns_ = columns;
    stride_ = stride;
}

field_plane<std::int16_t> cell_grid::heights() {
    fitted();
    return {cells_ ? &cells_->height : nullptr, sizeof(cell), static_cast<std::ptrdiff_t>(sizeof(cell)) * stride_};
}
field_plane<float> cell_grid::vegetation() {
    fitted();
    return {cells_ ? &cells_->vegetation : nullptr, sizeof(cell), static_cast<std::ptrdiff_t>(sizeof(cell)) * stride_};
}
field_plane<std::int16_t> cell_grid::net_changes() {
    fitted();
    return {cells_ ? &cells_->net_change : nullptr, sizeof(cell), static_cast<std::ptrdiff_t>(sizeof(cell)) * stride_};
}
#endif

cell_grid& cell_grid::operator=(const cell_grid& other) {
    if (this != &other) *this = cell_grid(other);
    return *this;
}
