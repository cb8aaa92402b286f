/*
 * Seeds the generator's state and draws normal deviates from it. Seeding fills the lag table bit
 * by bit from two whole numbers, which come from the caller or from the clock. The uniform draws
 * themselves are inline in the header and come back here when they meet an unseeded state.
 */
#include "random/ranmar.h"

#include <cmath>
#include <ctime>

namespace {

// The test seam of the clock: the only process-wide setting, and runs never change it.
std::int64_t calendar_clock() { return static_cast<std::int64_t>(std::time(nullptr)); }

ranmar_clock_fn current_clock = calendar_clock;

} // namespace

void ranmar_set_clock(ranmar_clock_fn clock) { current_clock = clock ? clock : calendar_clock; }

void ranmar_seed_from_clock(ranmar_state& s) {
    // The clock is read as a 32-bit count of seconds; q is truncated toward zero.
    const auto t = static_cast<std::int32_t>(current_clock());
    // At t = 1700000123 q is 1700000, so the seed is the last three digits, 123.
    const auto q = static_cast<std::int32_t>(t / 1000.0);
    ranmar_init(s, 1802, t - 1000 * q);
}

void ranmar_init(ranmar_state& state, int ij, int kl) {
    // A pair out of range is replaced as a whole, without an error.
    if (ij < 0 || ij > 31328 || kl < 0 || kl > 30081) {
        ij = 1802;
        kl = 9373;
    }
    int i = (ij / 177) % 177 + 2;
    int j = ij % 177 + 2;
    int k = (kl / 169) % 178 + 1;
    int l = kl % 169;
    for (int element = 0; element < 97; ++element) {
        // Each entry is a sum of 24 binary digits, so it is an exact multiple of 2^-24.
        double s = 0.0;
        double t = 0.5;
        for (int bit = 0; bit < 24; ++bit) {
            const int m = (((i * j) % 179) * k) % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32) s += t;
            t *= 0.5;
        }
        state.u[element] = s;
    }
    state.c = 362436.0 / 16777216.0;
    state.cd = 7654321.0 / 16777216.0;
    state.cm = 16777213.0 / 16777216.0;
    state.i97 = 97;
    state.j97 = 33;
    state.seeded = 1;
}

double normal_deviate(ranmar_state& s, double mean, double sd) {
    // Ratio-of-uniforms rejection: each try uses two draws, so the number used varies.
    for (;;) {
        double r = ranmar_next(s);
        double w = ranmar_next(s);
        // Keeps 0 out of the logarithm and the division. The pair (1, 1) gives q of about 0.43 and
        // is rejected, so new draws follow.
        if (r <= 0.0 || w <= 0.0) {
            r = 1.0;
            w = 1.0;
        }
        w = 1.7156 * (w - 0.5);
        const double x = r - 0.449871;
        const double y = std::fabs(w) + 0.386595;
        const double q = x * x + y * (0.196 * y - 0.25472 * x);
        if (q < 0.27597) return mean + sd * w / r;
        if (q > 0.27846) continue;
        if (-4.0 * std::log(r) * r * r < w * w) continue;
        return mean + sd * w / r;
    }
}
