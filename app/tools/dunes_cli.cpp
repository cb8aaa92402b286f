/*
 * Runs the vegdune-dunes command: it binds the options to the fields of one dune_request and, once
 * the command line is parsed, passes that request to write_dune_tables. The work sits in the
 * lambda given to parse_and_run, so nothing is measured while the options are still being
 * declared. The summary that comes back supplies the counts reported on standard output.
 */
#include "app/tools/cli.h"
#include "ensemble/dune_tables.h"

namespace tools {

int dunes_main(int argc, const char* const* argv) {
    CLI::App app{"Finds the dunes of landscapes, measures and classifies them, and follows them from one\n"
                 "snapshot to the next, as tidy CSV tables in the directory -o DIR:\n"
                 "  dunes.csv   one row per dune: id, centroid x,y, area, volume, max_height, length along and\n"
                 "              width across the wind, orientation, horns, slip face, vegetated fraction and class\n"
                 "              (barchan, transverse_ridge, parabolic, nebkha, dome or unclassified);\n"
                 "  field.csv   one row per landscape: dunes, density, spacing along and across the wind (from the\n"
                 "              2-D autocorrelation, to a fraction of a cell), crest length, defects, sizes, a\n"
                 "              fraction per class, and sand and vegetation figures;\n"
                 "  tracks.csv  for a run of two landscapes or more: each dune's next one, its displacement and\n"
                 "              celerity (cells per iteration; metres a year too, celerity_m_per_year, for a run\n"
                 "              that declares its units and the days of an iteration) and the event (moved,\n"
                 "              split, merge, birth, death);\n"
                 "  erosion.txt, deposition.txt  the slabs lost and gained by each cell, summed over them.\n"
                 "A SOURCE is a height grid file, a run directory DIR (its latest state: the results, else the\n"
                 "last snapshot, else the input), DIR:all (its input, every snapshot and its results, to track\n"
                 "the dunes), DIR:input, DIR:results, DIR:snapshot:K, DIR:snapshot:last, or an ensemble of\n"
                 "vegdune-ensemble (every set of every member, keyed by its varied values and seed). Rows carry\n"
                 "the run, its run id and seed.\n"
                 "Lengths are in cells, heights and volumes in slabs; docs/dunes.md gives every rule.",
                 "vegdune-dunes"};
    // CLI11 holds references to these fields and fills them while parsing, so r must stay alive
    // until the lambda has run. A field whose option is not given keeps its default from
    // dune_request.
    dune_request r;
    // The name has no dash, so CLI11 takes it by position; required() makes parsing fail when it
    // is missing, before any table is started.
    app.add_option("SOURCE", r.sources, "height grids, run directories (the latest state), DIR:all, DIR:input, DIR:results, DIR:snapshot:K, or an ensemble")
        ->required();
    app.add_option("-o,--output", r.output_dir, "the directory for the tables (made when missing)")->required();
    app.add_option("-w,--wind", r.wind, "wind DX,DY for every landscape (default: each run's wind at the iteration)");
    app.add_option("--size", r.size, "grid size N or NXxNY of grid files outside a run directory");
    app.add_flag("--no-snapshots", r.no_snapshots, "of DIR:all and an ensemble's members only the input and the results");
    app.add_flag("--overlays", r.overlays, "draw every landscape's dunes and crests into DIR/overlays/*.png");
    app.add_flag("--ids", r.ids, "label the dunes of the overlays by id instead of class");
    // The lambda is made before parsing and captures r by reference, so it sees the parsed values;
    // reading r outside it, above this call, would give only the defaults.
    return parse_and_run(app, argc, argv, [&] {
        const dune_summary summary = write_dune_tables(r);
        // Each count picks its own plural: 1, 2 and 0 read "1 dune in 2 landscapes, 0 tracks".
        std::printf("%ld dune%s in %d landscape%s, %ld track%s; wrote %zu files in %s\n", summary.dunes,
                    summary.dunes == 1 ? "" : "s", summary.sets, summary.sets == 1 ? "" : "s", summary.links,
                    summary.links == 1 ? "" : "s", summary.written.size(), r.output_dir.c_str());
        // Pictures from an earlier call are mentioned only when some were removed, so the usual
        // report stays one line.
        if (!summary.removed.empty()) std::printf("removed %zu earlier picture%s not made again\n", summary.removed.size(), summary.removed.size() == 1 ? "" : "s");
        return 0;
    });
}

} // namespace tools
