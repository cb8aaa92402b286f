// Dunes as objects: the sand bodies of a landscape told apart from the
// interdune, their brink lines, their measures and classes, the field's
// figures, and the matching of the dunes of two snapshots. docs/dunes.md
// states every rule. Lengths are in cells, heights in slabs; the grid is a
// torus, so a dune across the seam is one dune.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "model/model.h"

namespace tools {

// A landscape's heights and vegetation copied once into plain arrays, cell
// (x, y) at y * nx + x.
struct dune_grid {
    int nx = 0;
    int ny = 0;
    float slab_height = 0.1f;
    std::vector<int> height;
    std::vector<float> vegetation;
    int at(int x, int y) const { return height[static_cast<std::size_t>(y) * nx + x]; }
};
dune_grid grid_of(const landscape& land);

// The wind as a unit vector (a calm, 0,0, is read as 1,0).
struct wind_axis {
    double x = 1.0;
    double y = 0.0;
};
wind_axis axis_of(wind_period wind);

enum class dune_class { barchan, transverse_ridge, parabolic, nebkha, dome, unclassified };
constexpr int DUNE_CLASS_COUNT = 6;
// "barchan", "transverse_ridge", "parabolic", "nebkha", "dome", "unclassified".
const char* class_name(dune_class kind);
// The class of a landscape without dunes, where studies name a landscape's class.
constexpr const char* NO_DUNES = "none";

// Cells with vegetation of this or more count as vegetated (the threshold of the steeper repose).
constexpr float VEGETATED = 0.3f;

struct dune {
    int id = 0;            // 1, 2, ... in the order the grid is scanned (row y = 0 first)
    double x = 0, y = 0;   // centroid of the footprint, on the grid (0 ... n)
    long area = 0;         // cells
    long volume = 0;       // slabs above the interdune level, summed over the footprint
    int max_height = 0;    // slabs above the interdune level at the highest cell
    int peak_x = 0, peak_y = 0;
    double length = 0;     // extent along the wind, cells
    double width = 0;      // extent across the wind, cells
    double orientation = 0; // degrees from the wind to the footprint's long axis, -90 ... 90
    int horns = 0;         // separate arms at the downwind (barchan) or upwind (parabolic) end
    int horn_direction = 0; // +1 downwind, -1 upwind, 0 without horns
    long slip_face = 0;    // brink cells on the dune
    bool closes = false;   // the dune meets itself round the torus (a ridge across the whole grid)
    double vegetated_fraction = 0;
    dune_class kind = dune_class::unclassified;
};

// The interdune and the dunes of one landscape.
struct dune_map {
    int floor = 0;  // interdune level: the 10th percentile of the heights
    int relief = 0; // 99th percentile of the heights above the floor, less the floor
    int core = 0;   // cells this high or higher start dunes
    double roughness = 0; // slabs: the noise of the sheet, as the spread of cells about their neighbours' mean
    std::vector<int> label; // per cell: 0 interdune, else the dune id
    std::vector<dune> dunes;
};

// Brink lines: cells where a lee slope begins, linked into crests.
struct crest_map {
    std::vector<unsigned char> brink; // per cell, 1 on a crest
    long cells = 0;
    double length = 0; // cells of crest line
    int ends = 0;
    int junctions = 0;
    double angle = 0; // degrees between the crests and the wind, 0 (along) ... 90 (across); 0 without crests
    // Each crest as a line through cell centres, unwrapped (it may run past the grid's edge).
    std::vector<std::vector<std::pair<double, double>>> polylines;
};

// A lee slope is one of this angle or steeper (degrees).
constexpr double LEE_ANGLE = 20.0;

crest_map find_crests(const dune_grid& grid, wind_period wind);
// The dunes, with their slip faces counted from `crests` and classified for the wind.
dune_map find_dunes(const dune_grid& grid, wind_period wind, const crest_map& crests);

struct field_figures {
    int dunes = 0;
    double density = 0;        // dunes per 10 000 cells
    double spacing_along = 0;  // cells; 0 when the heights do not repeat along the wind
    double spacing_across = 0; // cells; 0 when they do not repeat across it
    double crest_length = 0;   // cells of crest per cell of area
    double defects = 0;        // crest ends and junctions per cell of crest
    double crest_angle = 0;
    double mean_area = 0, sd_area = 0;
    double mean_volume = 0, sd_volume = 0;
    double mean_height = 0, sd_height = 0;
    std::array<double, DUNE_CLASS_COUNT> class_fraction{}; // of the dunes, by count
    double sandless_fraction = 0;      // cells with height 0 or less
    double sand_fraction = 0;          // cells with sand
    double vegetated_fraction = 0;     // cells with vegetation 0.3 or more
    double unvegetated_fraction = 0;   // the others
    double vegetation_cover = 0;       // mean vegetation
    double vegetation_connectivity = 0; // share of the vegetated cells in the largest vegetated patch
    int interdune_level = 0, relief = 0;
};
field_figures measure_field(const dune_grid& grid, wind_period wind, const dune_map& dunes, const crest_map& crests);

// Strongest repeat distance of the heights in a direction (unit vector), from
// their 2-D autocorrelation, to a fraction of a cell; 0 when there is none.
double repeat_distance(const dune_grid& grid, double ux, double uy);

// Displacement (dx, dy) that best carries heights a onto b round the torus,
// from their 2-D cross-correlation, to a fraction of a cell, each within half the grid.
// Refuses (std::invalid_argument) grids of different sizes.
std::pair<double, double> field_displacement(const dune_grid& a, const dune_grid& b);

struct track_link {
    int dune = 0;      // in the first landscape; 0 for a birth
    int next_dune = 0; // in the second; 0 for a death
    double dx = 0, dy = 0; // centroid displacement round the torus (shortest way), cells
    long overlap = 0;  // cells the two share, the first carried by the field's displacement or not at all
    std::string event; // moved, split, merge, split-merge, birth, death
};
struct dune_tracks {
    double field_dx = 0, field_dy = 0;
    std::vector<track_link> links;
};
// Refuses (std::invalid_argument) grids of different sizes.
dune_tracks track_dunes(const dune_grid& a, const dune_map& da, const dune_grid& b, const dune_map& db);

// Cumulative erosion and deposition over successive landscapes, slabs per cell.
struct change_map {
    int nx = 0, ny = 0;
    std::vector<long> erosion, deposition;
};
// Adds the changes from a to b; refuses (std::invalid_argument) grids of
// different sizes, or of another size than the map's once it has one.
void add_changes(change_map& map, const dune_grid& a, const dune_grid& b);

// The tables: one declaration of each column feeds the CSV, the module's records and the docs.
enum class column_kind { whole, real, text };
template <class Row>
struct table_column {
    const char* name;
    column_kind kind;
    const char* meaning;
    double (*number)(const Row&);
    std::string (*text)(const Row&);
};
const std::vector<table_column<dune>>& dune_columns();
const std::vector<table_column<field_figures>>& field_columns();
// A value as the CSV writes it.
template <class Row>
std::string column_text(const table_column<Row>& column, const Row& row);

} // namespace tools
