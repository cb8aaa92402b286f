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

cell* allocate_cells(std::size_t count) {
    const std::size_t bytes = count * sizeof(cell);
    const bool large = bytes >= 4 * HUGE_PAGE;
    const std::size_t align = large ? HUGE_PAGE : 64;
    const std::size_t rounded = (bytes + align - 1) / align * align;
    void* p = std::aligned_alloc(align, rounded);
    if (p == nullptr) throw std::bad_alloc();
    if (large) ::madvise(p, rounded, MADV_HUGEPAGE); // a hint: without it the pages stay small
    std::memset(p, 0, bytes);
    return static_cast<cell*>(p);
}

} // namespace

cell_grid::~cell_grid() { std::free(cells_); }

cell_grid::cell_grid(const cell_grid& other)
    : seen_x_(other.seen_x_), seen_y_(other.seen_y_), columns_(other.columns_), stride_(other.stride_) {
    if (other.cells_) {
        const std::size_t count = other.bytes() / sizeof(cell);
        cells_ = allocate_cells(count);
        std::copy_n(other.cells_, count, cells_);
    }
}

cell_grid::cell_grid(cell_grid&& other) noexcept
    : cells_(std::exchange(other.cells_, nullptr)), seen_x_(std::exchange(other.seen_x_, 0)),
      seen_y_(std::exchange(other.seen_y_, 0)), columns_(std::exchange(other.columns_, 0)),
      stride_(std::exchange(other.stride_, 0)) {}

cell_grid& cell_grid::operator=(cell_grid&& other) noexcept {
    if (this != &other) {
        std::free(cells_);
        cells_ = std::exchange(other.cells_, nullptr);
        seen_x_ = std::exchange(other.seen_x_, 0);
        seen_y_ = std::exchange(other.seen_y_, 0);
        columns_ = std::exchange(other.columns_, 0);
        stride_ = std::exchange(other.stride_, 0);
    }
    return *this;
}

cell_grid& cell_grid::operator=(const cell_grid& other) {
    if (this != &other) *this = cell_grid(other);
    return *this;
}

void cell_grid::reshape(std::int32_t size_x, std::int32_t size_y) const {
    cell* cells = nullptr;
    std::int32_t columns = 0;
    std::int32_t stride = 0;
    if (grid_size_allowed(size_x, size_y)) {
        columns = size_x;
        stride = size_y;
        cells = allocate_cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(stride));
        const std::int32_t kept_x = std::min(columns, columns_);
        const std::int32_t kept_y = std::min(stride, stride_);
        for (std::int32_t x = 0; x < kept_x; ++x) {
            std::copy_n(cells_ + static_cast<std::ptrdiff_t>(x) * stride_, kept_y,
                        cells + static_cast<std::ptrdiff_t>(x) * stride);
        }
    }
    std::free(cells_);
    cells_ = cells;
    seen_x_ = size_x;
    seen_y_ = size_y;
    columns_ = columns;
    stride_ = stride;
}
