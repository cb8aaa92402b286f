// vegdune-dunes: the dunes, crests and field figures of every grid set of
// the sources given (grid files, run directories (the latest state) and their
// sets, DIR:all, ensembles),
// and the tracks between a run's successive sets, as tidy CSV tables.
#pragma once

#include <string>
#include <vector>

namespace tools {

struct dune_request {
    std::vector<std::string> sources; // grid files, DIR, DIR:all, DIR:input, DIR:results, DIR:snapshot:K|last, ENS
    std::string wind;                 // DX,DY for every set; empty: each run's wind at the set's iteration
    std::string size;                 // N or NXxNY, for grid files outside a run directory
    bool no_snapshots = false;        // of DIR:all and an ensemble's members, only the input and results
    bool overlays = false;            // a picture of every set's dunes and crests
    bool ids = false;                 // the overlays label dunes by id instead of class
    std::string output_dir;
};

struct dune_summary {
    int sets = 0;
    long dunes = 0;
    long links = 0;
    std::vector<std::string> written;
    std::vector<std::string> removed; // earlier pictures of this program in OUT that this call did not make again
};

// Writes OUT/dunes.csv and OUT/field.csv, OUT/tracks.csv where a run gives
// two sets or more (and then OUT/erosion.txt and OUT/deposition.txt, the
// cumulative changes of heights between its successive sets), and with
// `overlays` OUT/overlays/*.png. Refuses (tool_error) a source that is none
// of those kinds, a run without what it names, grids that cannot be read,
// and an output directory that cannot be made. Nothing is written until
// every source has been read.
dune_summary write_dune_tables(const dune_request& request);

// The vegetation grid written beside a height grid by vegdune-init, vegdune-run
// and vegdune: the same name with "heights" turned into "vegetation"; empty
// when there is no such file.
std::string companion_vegetation(const std::string& heights);

} // namespace tools
