// Dunes of two landscapes matched by overlap, and the changes between them.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>

#include "analysis/dunes_grid.h"

namespace tools {

namespace {

// The shortest way round the torus from a to b.
double round_trip(double a, double b, int n) {
    double d = std::fmod(b - a, static_cast<double>(n));
    if (d > n / 2.0) d -= n;
    if (d < -n / 2.0) d += n;
    return d;
}

const char* event_of(int out, int in) {
    if (out > 1 && in > 1) return "split-merge";
    if (out > 1) return "split";
    if (in > 1) return "merge";
    return "moved";
}

} // namespace

dune_tracks track_dunes(const dune_grid& a, const dune_map& da, const dune_grid& b, const dune_map& db) {
    if (a.nx != b.nx || a.ny != b.ny) throw std::invalid_argument("the two landscapes differ in size");
    dune_tracks tracks;
    std::tie(tracks.field_dx, tracks.field_dy) = field_displacement(a, b);
    const int sx = static_cast<int>(std::lround(tracks.field_dx)), sy = static_cast<int>(std::lround(tracks.field_dy));
    // Overlap in place, and with the first landscape carried by the field's
    // displacement: the carried overlap matches first when it brings more than
    // twice as many dune cells together (the field moved), else the overlap in
    // place does; the other then matches only dunes left unmatched.
    std::map<std::pair<int, int>, long> in_place, carried;
    long together[2] = {0, 0};
    for (std::size_t k = 0; k < da.label.size(); ++k) {
        const int i = da.label[k];
        if (i == 0) continue;
        if (db.label[k] != 0) ++in_place[{i, db.label[k]}], ++together[0];
        const int x = static_cast<int>(k % a.nx), y = static_cast<int>(k / a.nx);
        const int j = db.label[wrapped_index(a, x + sx, y + sy)];
        if (j != 0) ++carried[{i, j}], ++together[1];
    }
    std::vector<int> out(da.dunes.size() + 1, 0), in(db.dunes.size() + 1, 0);
    std::vector<track_link> kept;
    const auto link_by = [&](const std::map<std::pair<int, int>, long>& shared, bool unmatched_only) {
        std::vector<track_link> found;
        for (const auto& [pair, overlap] : shared) {
            const dune& p = da.dunes[static_cast<std::size_t>(pair.first - 1)];
            const dune& q = db.dunes[static_cast<std::size_t>(pair.second - 1)];
            if (unmatched_only && (out[static_cast<std::size_t>(p.id)] != 0 || in[static_cast<std::size_t>(q.id)] != 0)) continue;
            // A link needs a tenth of the smaller dune in common.
            if (overlap * 10 < std::min(p.area, q.area)) continue;
            found.push_back({p.id, q.id, round_trip(p.x, q.x, a.nx), round_trip(p.y, q.y, a.ny), overlap, ""});
        }
        for (const track_link& link : found) {
            ++out[static_cast<std::size_t>(link.dune)];
            ++in[static_cast<std::size_t>(link.next_dune)];
            kept.push_back(link);
        }
    };
    const bool carried_first = together[1] > 2 * together[0];
    link_by(carried_first ? carried : in_place, false);
    link_by(carried_first ? in_place : carried, true);
    for (track_link& link : kept) {
        link.event = event_of(out[static_cast<std::size_t>(link.dune)], in[static_cast<std::size_t>(link.next_dune)]);
    }
    for (const dune& p : da.dunes) {
        if (out[static_cast<std::size_t>(p.id)] == 0) kept.push_back({p.id, 0, 0, 0, 0, "death"});
    }
    for (const dune& q : db.dunes) {
        if (in[static_cast<std::size_t>(q.id)] == 0) kept.push_back({0, q.id, 0, 0, 0, "birth"});
    }
    tracks.links = std::move(kept);
    return tracks;
}

void add_changes(change_map& map, const dune_grid& a, const dune_grid& b) {
    if (a.nx != b.nx || a.ny != b.ny) throw std::invalid_argument("the two landscapes differ in size");
    if (map.erosion.empty()) {
        map.nx = a.nx;
        map.ny = a.ny;
        map.erosion.assign(a.height.size(), 0);
        map.deposition.assign(a.height.size(), 0);
    }
    if (map.nx != a.nx || map.ny != a.ny) throw std::invalid_argument("the landscapes differ in size from the map");
    for (std::size_t k = 0; k < a.height.size(); ++k) {
        const int change = b.height[k] - a.height[k];
        if (change > 0) map.deposition[k] += change;
        if (change < 0) map.erosion[k] -= change;
    }
}

} // namespace tools
