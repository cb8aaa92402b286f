// The field's figures: spacings from the 2-D autocorrelation of the heights,
// the field's displacement from the cross-correlation of two landscapes, and
// the state of sand and vegetation.
#include <fftw3.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

#include "analysis/dunes_grid.h"

namespace tools {

namespace {

// The planner of the transform library keeps process-wide tables: plans are
// made and destroyed one at a time; executing them needs no lock.
std::mutex& planner_lock() {
    static std::mutex lock;
    return lock;
}

struct spectrum {
    int rows = 0, cols = 0; // real array rows x cols; the transform holds rows x (cols / 2 + 1)
    double* real = nullptr;
    fftw_complex* freq = nullptr;
    fftw_plan forward = nullptr, backward = nullptr;
    spectrum(int r, int c) : rows(r), cols(c) {
        const std::size_t n = static_cast<std::size_t>(r) * c;
        const std::size_t m = static_cast<std::size_t>(r) * (c / 2 + 1);
        std::lock_guard<std::mutex> hold(planner_lock());
        real = fftw_alloc_real(n);
        freq = fftw_alloc_complex(m);
        if (!real || !freq) {
            fftw_free(real), fftw_free(freq);
            throw std::bad_alloc();
        }
        forward = fftw_plan_dft_r2c_2d(r, c, real, freq, FFTW_ESTIMATE);
        backward = fftw_plan_dft_c2r_2d(r, c, freq, real, FFTW_ESTIMATE);
    }
    ~spectrum() {
        std::lock_guard<std::mutex> hold(planner_lock());
        fftw_destroy_plan(forward);
        fftw_destroy_plan(backward);
        fftw_free(real);
        fftw_free(freq);
    }
    spectrum(const spectrum&) = delete;
    spectrum& operator=(const spectrum&) = delete;
    std::size_t freq_size() const { return static_cast<std::size_t>(rows) * (cols / 2 + 1); }
};

double mean_height(const dune_grid& g) {
    double sum = 0;
    for (int h : g.height) sum += h;
    return sum / static_cast<double>(g.height.size());
}

// The autocorrelation of the heights (mean removed) at every lag, from the
// grid padded with zeros to twice its size, each lag divided by the number of
// cell pairs it compares, then by the variance: a field that does not repeat
// exactly round the torus shows its own wavelength, not a whole fraction of the grid.
struct autocorrelation {
    int nx, ny;
    std::vector<double> value; // (2 ny) x (2 nx), lag (tx, ty) at ((ty mod 2ny) * 2nx + (tx mod 2nx))
    explicit autocorrelation(const dune_grid& g) : nx(g.nx), ny(g.ny) {
        spectrum s(2 * ny, 2 * nx);
        const std::size_t cells = static_cast<std::size_t>(4) * nx * ny;
        std::fill(s.real, s.real + cells, 0.0);
        const double mean = mean_height(g);
        for (int y = 0; y < ny; ++y) {
            for (int x = 0; x < nx; ++x) s.real[static_cast<std::size_t>(y) * 2 * nx + x] = g.at(x, y) - mean;
        }
        fftw_execute(s.forward);
        for (std::size_t k = 0; k < s.freq_size(); ++k) {
            s.freq[k][0] = s.freq[k][0] * s.freq[k][0] + s.freq[k][1] * s.freq[k][1];
            s.freq[k][1] = 0;
        }
        fftw_execute(s.backward);
        value.assign(s.real, s.real + cells);
        for (int ty = -ny + 1; ty < ny; ++ty) {
            for (int tx = -nx + 1; tx < nx; ++tx) {
                const double pairs = static_cast<double>(nx - std::abs(tx)) * (ny - std::abs(ty));
                value[index(tx, ty)] /= pairs;
            }
        }
        const double zero = value[0];
        for (double& v : value) v = zero > 0 ? v / zero : 0.0;
    }
    std::size_t index(int tx, int ty) const {
        return static_cast<std::size_t>((ty + 2 * ny) % (2 * ny)) * 2 * nx + static_cast<std::size_t>((tx + 2 * nx) % (2 * nx));
    }
    double at(double tx, double ty) const {
        const double fx = std::floor(tx), fy = std::floor(ty);
        const double ax = tx - fx, ay = ty - fy;
        const int x = static_cast<int>(fx), y = static_cast<int>(fy);
        return (1 - ax) * (1 - ay) * value[index(x, y)] + ax * (1 - ay) * value[index(x + 1, y)] +
               (1 - ax) * ay * value[index(x, y + 1)] + ax * ay * value[index(x + 1, y + 1)];
    }
    // The first peak of positive correlation past the first negative lag, in
    // whole cells along (ux, uy), refined by the parabola through it and its neighbours.
    double repeat(double ux, double uy) const {
        const double reach_x = std::fabs(ux) > 1e-12 ? (nx / 2.0) / std::fabs(ux) : 1e300;
        const double reach_y = std::fabs(uy) > 1e-12 ? (ny / 2.0) / std::fabs(uy) : 1e300;
        const int reach = static_cast<int>(std::min(reach_x, reach_y));
        std::vector<double> a(static_cast<std::size_t>(std::max(reach, 0)) + 1);
        for (int t = 0; t <= reach; ++t) a[static_cast<std::size_t>(t)] = at(t * ux, t * uy);
        std::size_t t = 1;
        while (t < a.size() && a[t] >= 0) ++t;
        for (++t; t + 1 < a.size(); ++t) {
            if (a[t] > 0 && a[t] >= a[t - 1] && a[t] > a[t + 1]) {
                const double curve = a[t - 1] - 2 * a[t] + a[t + 1];
                const double shift = curve < 0 ? 0.5 * (a[t - 1] - a[t + 1]) / curve : 0.0;
                return static_cast<double>(t) + shift;
            }
        }
        return 0.0;
    }
};

// Share of the vegetated cells in the largest 8-connected vegetated patch.
double vegetation_connectivity(const dune_grid& g) {
    std::vector<unsigned char> seen(g.height.size(), 0);
    std::vector<std::size_t> stack;
    long total = 0, largest = 0;
    for (std::size_t start = 0; start < seen.size(); ++start) {
        if (seen[start] || g.vegetation[start] < VEGETATED) continue;
        long size = 0;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const std::size_t at = stack.back();
            stack.pop_back();
            ++size;
            for_neighbours(g, at, [&](std::size_t n, int, int) {
                if (!seen[n] && g.vegetation[n] >= VEGETATED) {
                    seen[n] = 1;
                    stack.push_back(n);
                }
            });
        }
        total += size;
        largest = std::max(largest, size);
    }
    return total > 0 ? static_cast<double>(largest) / static_cast<double>(total) : 0.0;
}

void mean_and_spread(const std::vector<double>& values, double& mean, double& sd) {
    mean = sd = 0;
    if (values.empty()) return;
    for (double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    for (double v : values) sd += (v - mean) * (v - mean);
    sd = std::sqrt(sd / static_cast<double>(values.size()));
}

} // namespace

double repeat_distance(const dune_grid& grid, double ux, double uy) {
    if (grid.height.empty()) return 0.0;
    return autocorrelation(grid).repeat(ux, uy);
}

field_figures measure_field(const dune_grid& grid, wind_period wind, const dune_map& dunes, const crest_map& crests) {
    field_figures f;
    const double cells = static_cast<double>(grid.height.size());
    if (cells == 0) return f;
    const wind_axis w = axis_of(wind);
    const autocorrelation a(grid);
    f.spacing_along = a.repeat(w.x, w.y);
    f.spacing_across = a.repeat(-w.y, w.x);
    f.dunes = static_cast<int>(dunes.dunes.size());
    f.density = f.dunes * 10000.0 / cells;
    f.crest_length = crests.length / cells;
    f.defects = crests.length > 0 ? (crests.ends + crests.junctions) / crests.length : 0.0;
    f.crest_angle = crests.angle;
    std::vector<double> areas, volumes, heights;
    for (const dune& d : dunes.dunes) {
        areas.push_back(static_cast<double>(d.area));
        volumes.push_back(static_cast<double>(d.volume));
        heights.push_back(d.max_height);
        f.class_fraction[static_cast<std::size_t>(d.kind)] += 1.0 / f.dunes;
    }
    mean_and_spread(areas, f.mean_area, f.sd_area);
    mean_and_spread(volumes, f.mean_volume, f.sd_volume);
    mean_and_spread(heights, f.mean_height, f.sd_height);
    long sandless = 0, vegetated = 0;
    double cover = 0;
    for (std::size_t k = 0; k < grid.height.size(); ++k) {
        if (grid.height[k] <= 0) ++sandless;
        if (grid.vegetation[k] >= VEGETATED) ++vegetated;
        cover += grid.vegetation[k];
    }
    f.sandless_fraction = sandless / cells;
    f.sand_fraction = 1.0 - f.sandless_fraction;
    f.vegetated_fraction = vegetated / cells;
    f.unvegetated_fraction = 1.0 - f.vegetated_fraction;
    f.vegetation_cover = cover / cells;
    f.vegetation_connectivity = vegetation_connectivity(grid);
    f.interdune_level = dunes.floor;
    f.relief = dunes.relief;
    return f;
}

std::pair<double, double> field_displacement(const dune_grid& a, const dune_grid& b) {
    if (a.nx != b.nx || a.ny != b.ny) throw std::invalid_argument("the two landscapes differ in size");
    const int nx = a.nx, ny = a.ny;
    if (a.height.empty()) return {0.0, 0.0};
    spectrum sa(ny, nx), sb(ny, nx);
    const double ma = mean_height(a), mb = mean_height(b);
    for (std::size_t k = 0; k < a.height.size(); ++k) {
        sa.real[k] = a.height[k] - ma;
        sb.real[k] = b.height[k] - mb;
    }
    fftw_execute(sa.forward);
    fftw_execute(sb.forward);
    // conj(A) B: the correlation of a with b shifted, sum over x of a(x) b(x + t).
    for (std::size_t k = 0; k < sa.freq_size(); ++k) {
        const double re = sa.freq[k][0] * sb.freq[k][0] + sa.freq[k][1] * sb.freq[k][1];
        const double im = sa.freq[k][0] * sb.freq[k][1] - sa.freq[k][1] * sb.freq[k][0];
        sa.freq[k][0] = re;
        sa.freq[k][1] = im;
    }
    fftw_execute(sa.backward);
    const double* c = sa.real;
    std::size_t best = 0;
    for (std::size_t k = 1; k < a.height.size(); ++k) {
        if (c[k] > c[best]) best = k;
    }
    const int bx = static_cast<int>(best % nx), by = static_cast<int>(best / nx);
    const auto value = [&](int x, int y) { return c[wrapped_index(a, x, y)]; };
    const auto refine = [](double before, double peak, double after) {
        const double curve = before - 2 * peak + after;
        return curve < 0 ? 0.5 * (before - after) / curve : 0.0;
    };
    double dx = bx + (nx > 2 ? refine(value(bx - 1, by), value(bx, by), value(bx + 1, by)) : 0.0);
    double dy = by + (ny > 2 ? refine(value(bx, by - 1), value(bx, by), value(bx, by + 1)) : 0.0);
    if (dx > nx / 2.0) dx -= nx;
    if (dy > ny / 2.0) dy -= ny;
    return {dx, dy};
}

} // namespace tools
