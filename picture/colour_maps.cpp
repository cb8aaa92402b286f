/*
 * Turns a height, or a position from 0 to 1, into a colour under one of four maps.
 * height_map_named reads the map's name; height_colour reduces a height to its share of the span
 * and passes it to map_colour, which blends between fixed stops. The sand map and bare ground go
 * through sand_colour instead.
 */
#include "picture/colour_maps.h"

#include <algorithm>
#include <cmath>

#include "options/option_rules.h"

namespace tools {

namespace {

struct stop {
    double at;
    colour c;
};

// Sampled at nine even steps of the published map.
constexpr stop VIRIDIS[] = {{0.0, {68, 1, 84}},       {0.125, {71, 44, 122}},  {0.25, {59, 81, 139}},
                            {0.375, {44, 113, 142}},  {0.5, {33, 144, 141}},   {0.625, {39, 173, 129}},
                            {0.75, {92, 200, 99}},    {0.875, {170, 220, 50}}, {1.0, {253, 231, 37}}};
// Lowland green, grassland, brown slopes, pale rock, snow white.
constexpr stop TERRAIN[] = {{0.0, {46, 110, 64}},  {0.3, {140, 170, 90}}, {0.6, {165, 125, 75}},
                            {0.85, {205, 190, 170}}, {1.0, {255, 255, 255}}};
constexpr stop GREY[] = {{0.0, {45, 45, 45}}, {1.0, {240, 240, 240}}};

// Finds the first stop at or above t and mixes it with the one before, so the stops must be in
// rising order from 0 to 1. On VIRIDIS t = 0.3 lies between 0.25 and 0.375, a share of 0.4.
template <std::size_t N>
colour along(const stop (&stops)[N], double t) {
    t = std::clamp(t, 0.0, 1.0);
    for (std::size_t k = 1; k < N; ++k) {
        if (t <= stops[k].at) {
            return mix(stops[k - 1].c, stops[k].c, (t - stops[k - 1].at) / (stops[k].at - stops[k - 1].at));
        }
    }
    return stops[N - 1].c;
}

} // namespace

const std::vector<std::string>& height_map_names() {
    static const std::vector<std::string> names{"sand", "grey", "viridis", "terrain"};
    return names;
}

height_map height_map_named(const std::string& option, const std::string& text) {
    const std::string name = read_choice(option, text, height_map_names(), {"gray"});
    if (name == "grey" || name == "gray") return height_map::grey;
    if (name == "viridis") return height_map::viridis;
    if (name == "terrain") return height_map::terrain;
    // A listed name without a line above ends up as sand, so a new map needs its line here too.
    return height_map::sand;
}

const char* height_map_name(height_map map) {
    switch (map) {
    case height_map::sand: return "sand";
    case height_map::grey: return "grey";
    case height_map::viridis: return "viridis";
    case height_map::terrain: return "terrain";
    }
    return "sand";
}

colour map_colour(height_map map, double t) {
    switch (map) {
    case height_map::sand: break;
    case height_map::grey: return along(GREY, t);
    case height_map::viridis: return along(VIRIDIS, t);
    case height_map::terrain: return along(TERRAIN, t);
    }
    // The sand colours of sand_colour on a span of 0 to 1000 slabs, t read as its share.
    const height_span unit{1, 1001};
    // Heights run from 1 to 1001, never 0, which would be bare ground; t = 0.25 asks for 251.
    return sand_colour(1 + static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * 1000)), unit);
}

colour height_colour(height_map map, int height, height_span span) {
    if (map == height_map::sand || height <= 0) return sand_colour(height, span);
    const int low = span.sand_low();
    // A span without extent has no share to take and gets the middle of the map.
    const double t = span.high > low ? std::clamp(static_cast<double>(height - low) / (span.high - low), 0.0, 1.0) : 0.5;
    return map_colour(map, t);
}

} // namespace tools
