// vegdune-export's work: a run's grids, text grids or one snapshot of a
// series, read and checked whole, then written as ESRI ASCII grids, GeoTIFFs
// or one netCDF file. The command line only declares its options and hands
// them here.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct export_settings {
    std::vector<std::string> sources; // text grids, DIR, DIR:input|results|snapshot:K|last, or one series
    std::string to;                   // "asc", "nc" or "tif"
    std::string snapshot;             // of a series: an iteration or "last"
    std::string output;               // the file for one output, the directory for several
    std::string size;                 // N or NXxNY of text grids
    std::string kind;                 // heights, vegetation or changes; empty: from the name
    std::string parameters;           // the parameter file of text grids
    std::string history;              // the command line, as the files' history attribute
    bool input = false;               // a run directory's input grids
    double cell_size = 0;             // metres; 0: the run's or series' declaration, else from the slab thickness, else 1
    double slab_thickness = 0;        // metres; 0: the run's declaration, else heights in slabs
};

// Writes the outputs and returns their names, in the order written. A bare
// DIR is the run's latest state (its results once saved, else its last
// snapshot, else its input). Refuses (run_refused, one line): a part given
// twice (DIR:input and --input, DIR:snapshot:K and --snapshot); --snapshot
// of anything but one series, missing for a series, or naming no iteration
// of it; a run directory beside other sources, or without the grids named;
// a grid file that is missing or unreadable; grids of two sizes; a unit
// option against the run's declaration; two grids of one layer in one netCDF
// file, several grids to a netCDF file without -o, or -o a directory for it;
// an output that would replace an input or another output, and an output
// directory that cannot be made. Nothing is written unless every output can
// be. A note goes to standard error when heights in metres stand on cells
// whose side the grids do not give.
std::vector<std::string> export_grids(const export_settings& settings);

} // namespace tools
