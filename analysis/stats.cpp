#include "analysis/stats.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "dynamics/run_context.h"
#include "dynamics/shadow.h"

namespace tools {

double crest_spacing(const landscape& land, wind_period wind) {
    // Crests stand across the wind, so their spacing shows as the strongest
    // wavelength of the height profiles taken along the wind. Profiles follow
    // the grid axis nearest to the wind (the periodic grid allows whole waves
    // only along its axes): every line along that axis gives a discrete
    // Fourier power spectrum of its heights, the spectra are averaged, and the
    // wavenumber k with the largest mean power (1 <= k <= n/2) gives the
    // wavelength n / k cells along the axis. An oblique wind crosses crests
    // closer together than the axis does, by the cosine of its angle to the axis.
    const bool along_x = std::abs(wind.dx) >= std::abs(wind.dy);
    const int n = along_x ? land.size_x : land.size_y;
    const int lines = along_x ? land.size_y : land.size_x;
    if (n < 2) return 0.0;
    std::vector<double> cosines(n);
    std::vector<double> sines(n);
    for (int i = 0; i < n; ++i) {
        cosines[i] = std::cos(2.0 * M_PI * i / n);
        sines[i] = std::sin(2.0 * M_PI * i / n);
    }
    const int top = n / 2;
    std::vector<double> power(top + 1, 0.0);
    std::vector<double> profile(n);
    for (int line = 0; line < lines; ++line) {
        double mean = 0.0;
        for (int i = 0; i < n; ++i) {
            profile[i] = along_x ? land.cells[i][line].height : land.cells[line][i].height;
            mean += profile[i];
        }
        mean /= n;
        for (int i = 0; i < n; ++i) profile[i] -= mean;
        for (int k = 1; k <= top; ++k) {
            double re = 0.0;
            double im = 0.0;
            int phase = 0;
            for (int i = 0; i < n; ++i) {
                re += profile[i] * cosines[phase];
                im += profile[i] * sines[phase];
                phase += k;
                if (phase >= n) phase -= n;
            }
            power[k] += re * re + im * im;
        }
    }
    int best = 0;
    double best_power = 1e-9;
    for (int k = 1; k <= top; ++k) {
        if (power[k] > best_power * (1.0 + 1e-12)) {
            best = k;
            best_power = power[k];
        }
    }
    if (best == 0) return 0.0;
    const double major = std::abs(along_x ? wind.dx : wind.dy);
    const double length = std::sqrt(static_cast<double>(wind.dx) * wind.dx + static_cast<double>(wind.dy) * wind.dy);
    return static_cast<double>(n) / best * (major / length);
}

landscape_stats measure(const landscape& land, wind_period wind) {
    landscape_stats s;
    const double cells = static_cast<double>(land.size_x) * land.size_y;
    long long bare = 0;
    long long vegetated = 0;
    long long shadowed = 0;
    double vegetation = 0.0;
    double squares = 0.0;
    s.max_height = -32768;
    // The lee table of the wind, built once for all the cells.
    run_context context;
    begin_run(context, land);
    begin_period(context, land, wind);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell& c = land.cells[x][y];
            s.sand_volume += c.height;
            squares += static_cast<double>(c.height) * c.height;
            if (c.height > s.max_height) s.max_height = c.height;
            if (c.height <= 0) ++bare;
            // The same test that gives vegetated cells their steeper angle of repose.
            if (!(c.vegetation < 0.3)) ++vegetated;
            vegetation += c.vegetation;
            shadowed += in_shadow(land, wind, cell_pos{x, y}, context);
        }
    }
    s.mean_height = static_cast<double>(s.sand_volume) / cells;
    s.height_sd = std::sqrt(std::max(0.0, squares / cells - s.mean_height * s.mean_height));
    s.bare_fraction = bare / cells;
    s.vegetated_fraction = vegetated / cells;
    s.mean_vegetation = vegetation / cells;
    s.shadow_fraction = shadowed / cells;
    s.crest_spacing = crest_spacing(land, wind);
    return s;
}

std::string stats_header() {
    return "set,iteration,sand_volume,mean_height,max_height,height_sd,bare_fraction,vegetated_fraction,"
           "mean_vegetation,shadow_fraction,crest_spacing,run_id,seed";
}

std::string named_fractions_header() { return "sandless_fraction,unvegetated_fraction"; }

std::string named_fractions(const landscape_stats& s) {
    return format_message("%.4f,%.4f", s.bare_fraction, 1.0 - s.vegetated_fraction);
}

std::string stats_row(const std::string& set, int iteration, const landscape_stats& s, const run_label& run) {
    const std::string when = iteration >= 0 ? std::to_string(iteration) : std::string();
    const std::string seed = run.seed >= 0 ? std::to_string(run.seed) : std::string();
    return format_message("%s,%s,%lld,%.4f,%d,%.4f,%.4f,%.4f,%.4f,%.4f,%.2f,%s,%s", set.c_str(), when.c_str(),
                          s.sand_volume, s.mean_height, s.max_height, s.height_sd, s.bare_fraction,
                          s.vegetated_fraction, s.mean_vegetation, s.shadow_fraction, s.crest_spacing, run.id.c_str(),
                          seed.c_str());
}

} // namespace tools
