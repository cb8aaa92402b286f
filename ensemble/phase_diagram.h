// A sweep over two varied settings as a grid of their values: in each cell the
// dominant dune class of the members there, shaded by the share of them that
// agree; or any numeric figure as a heat map over the same grid. Each member
// counts by its last landscape (results, else its last snapshot, else input).
#pragma once

#include <string>
#include <vector>

#include "ensemble/summary.h"
#include "ensemble/summary_plot.h"

namespace ensemble {

struct phase_cell {
    std::string dominant; // the class most members of the cell have (ties: the first in class order)
    int agreeing = 0;     // members of that class
    int members = 0;      // members in the cell (seeds, and the values of any other varied setting)
    spread figure;        // the heat map's figure over those members
};

struct phase_grid {
    std::string x_name, y_name;
    std::vector<std::string> x_values, y_values; // in the order the manifest has them
    std::vector<phase_cell> cells;               // x_values.size() * y_values.size(), row by row of y
    std::vector<std::string> pooled;             // varied settings other than x and y, pooled in each cell
    std::string figure;                          // empty: classes only
    bool stand_in = false; // some class came from member_class's stand-in, not from the statistics
    const phase_cell& at(std::size_t x, std::size_t y) const { return cells[y * x_values.size() + x]; }
};

// Refuses (refusal) x or y that is not varied, x the same as y, and a figure
// the statistics do not have as a number. y may be empty: one row.
phase_grid phase_of(const figure_table& table, const std::string& x, const std::string& y, const std::string& figure);

// The order classes are listed and coloured in; others follow by name.
const std::vector<std::string>& class_order();

// Written as PNG, SVG or PDF by the name's extension: the classes, or the
// heat map of grid.figure when it is set.
picture_size write_phase_diagram(const std::string& file, const phase_grid& grid, const std::string& title);

} // namespace ensemble
