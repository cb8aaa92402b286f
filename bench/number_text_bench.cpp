// Grid numbers as text, one value at a time: the fast writers and readers
// against the C library calls they stand in for, on values as a grid holds them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io/number_text.h"
#include "io/tokens.h"

namespace {

// Times the conversion of single grid values to and from text. Tables of COUNT values are built
// from fixed seeds on first use, so the fast and the library variant of a pair walk the same
// inputs in the same order. The writers take the numbers directly; the readers take strings
// formatted from them before timing starts. COUNT must stay a power of two, as the loops wrap
// their index with & (COUNT - 1): 16384 & 16383 is 0, back to the first value.
constexpr std::size_t COUNT = 1 << 14;

// Vegetation as the vegetated fixture holds it: nine cells in ten bare.
const std::vector<float>& vegetation_values() {
    static const std::vector<float> values = [] {
        std::mt19937 rng(9373);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<float> all(COUNT);
        // A bare cell uses one draw, a vegetated one two: 0.05 passes the test, and a second draw
        // of 0.5 then gives 0.2 + 0.8 * 0.5 = 0.6. Vegetated values so start at 0.2.
        for (float& v : all) v = unit(rng) < 0.1f ? 0.2f + 0.8f * unit(rng) : 0.0f;
        return all;
    }();
    return values;
}

// Unlike the vegetation, hardly a value here is exactly zero, so writers and readers meet varied
// decimals nearly every time.
const std::vector<float>& unit_values() {
    static const std::vector<float> values = [] {
        std::mt19937 rng(1802);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<float> all(COUNT);
        for (float& v : all) v = unit(rng);
        return all;
    }();
    return values;
}

// Heights and net changes of a developed field: a few slabs, some negative.
const std::vector<std::int32_t>& height_values() {
    static const std::vector<std::int32_t> values = [] {
        std::mt19937 rng(31328);
        // Both bounds are included, which gives a mix of signs and of one and two digits.
        std::uniform_int_distribution<int> h(-3, 40);
        std::vector<std::int32_t> all(COUNT);
        for (std::int32_t& v : all) v = h(rng);
        return all;
    }();
    return values;
}

// Keeps the order and number of the values, so a full table yields the COUNT tokens that the
// readers' mask relies on.
std::vector<std::string> as_tokens(const std::vector<float>& values, const char* format) {
    std::vector<std::string> tokens;
    char text[64];
    for (const float v : values) {
        std::snprintf(text, sizeof text, format, static_cast<double>(v));
        tokens.emplace_back(text);
    }
    return tokens;
}

template <bool FAST>
void write_floats(benchmark::State& state, const std::vector<float>& values) {
    // The extra char leaves snprintf room for its terminating null.
    char text[FIXED3_MAX_CHARS + 1];
    std::size_t k = 0;
    for (auto _ : state) {
        const float v = values[k++ & (COUNT - 1)];
        if (FAST) {
            benchmark::DoNotOptimize(put_fixed3(text, v));
        } else {
            benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%.3f ", static_cast<double>(v)));
        }
        // Nothing here reads the text back, so the compiler is told that memory is observed and
        // must keep the stores.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_write_fixed3_vegetation_fast(benchmark::State& s) { write_floats<true>(s, vegetation_values()); }
void BM_write_fixed3_vegetation_snprintf(benchmark::State& s) { write_floats<false>(s, vegetation_values()); }
void BM_write_fixed3_unit_fast(benchmark::State& s) { write_floats<true>(s, unit_values()); }
void BM_write_fixed3_unit_snprintf(benchmark::State& s) { write_floats<false>(s, unit_values()); }
BENCHMARK(BM_write_fixed3_vegetation_fast);
BENCHMARK(BM_write_fixed3_vegetation_snprintf);
BENCHMARK(BM_write_fixed3_unit_fast);
BENCHMARK(BM_write_fixed3_unit_snprintf);

template <bool FAST>
void write_ints(benchmark::State& state) {
    const std::vector<std::int32_t>& values = height_values();
    char text[INT_CELL_MAX_CHARS + 1];
    std::size_t k = 0;
    for (auto _ : state) {
        const std::int32_t v = values[k++ & (COUNT - 1)];
        if (FAST) {
            benchmark::DoNotOptimize(put_int_cell(text, v));
        } else {
            benchmark::DoNotOptimize(std::snprintf(text, sizeof text, "%d ", v));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
void BM_write_int_fast(benchmark::State& s) { write_ints<true>(s); }
void BM_write_int_snprintf(benchmark::State& s) { write_ints<false>(s); }
BENCHMARK(BM_write_int_fast);
BENCHMARK(BM_write_int_snprintf);

// FAST is fixed at compile time, so choosing the reader adds no test to the timed loop. The tokens
// need at least COUNT entries, since the index is not checked.
template <bool FAST>
void read_floats(benchmark::State& state, const std::vector<std::string>& tokens) {
    std::size_t k = 0;
    float sum = 0;
    for (auto _ : state) {
        const std::string& token = tokens[k++ & (COUNT - 1)];
        // Reset each round, so no value carries over from the token before.
        float v = 0;
        const bool ok = FAST ? fast_parse_float(token, v) : parse_float_strtof(token, v);
        benchmark::DoNotOptimize(ok);
        sum += v;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
// Saved grids ("%.3f"), hand-made ones ("%g") and long decimals ("%.9g").
void BM_read_fixed3_fast(benchmark::State& s) {
    // Static because the library may call this function several times while it settles the
    // iteration count; the tokens are made once, ahead of the timed loop.
    static const auto tokens = as_tokens(unit_values(), "%.3f");
    read_floats<true>(s, tokens);
}
void BM_read_fixed3_strtof(benchmark::State& s) {
    static const auto tokens = as_tokens(unit_values(), "%.3f");
    read_floats<false>(s, tokens);
}
void BM_read_g_fast(benchmark::State& s) {
    // A bare cell becomes the single character "0" under "%g", so most of these tokens are as
    // short as can be.
    static const auto tokens = as_tokens(vegetation_values(), "%g");
    read_floats<true>(s, tokens);
}
void BM_read_g_strtof(benchmark::State& s) {
    static const auto tokens = as_tokens(vegetation_values(), "%g");
    read_floats<false>(s, tokens);
}
void BM_read_9g_fast(benchmark::State& s) {
    // Nine significant digits are enough to tell any two floats apart, so these tokens carry the
    // full value.
    static const auto tokens = as_tokens(unit_values(), "%.9g");
    read_floats<true>(s, tokens);
}
void BM_read_9g_strtof(benchmark::State& s) {
    static const auto tokens = as_tokens(unit_values(), "%.9g");
    read_floats<false>(s, tokens);
}
BENCHMARK(BM_read_fixed3_fast);
BENCHMARK(BM_read_fixed3_strtof);
BENCHMARK(BM_read_g_fast);
BENCHMARK(BM_read_g_strtof);
BENCHMARK(BM_read_9g_fast);
BENCHMARK(BM_read_9g_strtof);

template <bool FAST>
void read_ints(benchmark::State& state) {
    // Each instantiation owns its own table, with equal contents as both come from
    // height_values().
    static const std::vector<std::string> tokens = [] {
        std::vector<std::string> all;
        for (const std::int32_t v : height_values()) all.push_back(std::to_string(v));
        return all;
    }();
    std::size_t k = 0;
    std::int32_t sum = 0;
    for (auto _ : state) {
        const std::string& token = tokens[k++ & (COUNT - 1)];
        std::int32_t v = 0;
        const bool ok = FAST ? fast_parse_int32(token, v) : parse_int32_plain(token, v);
        benchmark::DoNotOptimize(ok);
        sum += v;
    }
    // Using the sum after the loop keeps the parsed values from being discarded as unused.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}
void BM_read_int_fast(benchmark::State& s) { read_ints<true>(s); }
void BM_read_int_plain(benchmark::State& s) { read_ints<false>(s); }
BENCHMARK(BM_read_int_fast);
BENCHMARK(BM_read_int_plain);

} // namespace
