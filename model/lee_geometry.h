// Which cells shelter a slab from a wind: a model choice a run directory states
// (see io/run_settings.h), read by the shadow test.
#pragma once

// - legacy: the upwind scan takes its axis from the signed components, so a
//   wind toward the west or north (both components zero or negative) scans no
//   cell and has no lee at all. What every directory without the choice runs.
// - mirrored: such a wind scans as its opposite (-dx, -dy) does, with the
//   displacements turned round, so its lee is the point mirror of the opposite
//   wind's lee. Every other wind keeps the legacy cells bit for bit.
enum class lee_geometry { legacy, mirrored };

inline const char* lee_geometry_name(lee_geometry geometry) {
    return geometry == lee_geometry::mirrored ? "mirrored" : "legacy";
}
