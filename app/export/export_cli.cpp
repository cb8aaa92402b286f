/*
 * Fills one export_settings from the command line, passes it to export_grids and prints a line for
 * each file name that comes back. Parsing checks single values, such as a number's range or a
 * choice's name; how the options fit together and with the sources is left to export_grids. The
 * settings are bound by reference, so they must exist until the body has run.
 */
#include "app/export/export_cli.h"

#include <cstdio>
#include <string>

#include "app/tools/cli.h"
#include "observe/export_grids.h"

namespace export_tool {

namespace {

// Used both as the application's name, which heads its version line and refusals, and as the first
// word of the history.
constexpr const char* PROGRAM = "vegdune-export";

} // namespace

int export_main(int argc, const char* const* argv) {
    CLI::App app{"Converts vegdune's grids for GIS and array tools: text grids, a run directory (DIR: its latest\n"
                 "state, its results once saved, else its last snapshot, else its input; or DIR:input, DIR:results,\n"
                 "DIR:snapshot:K) or one snapshot of a netCDF series, to ESRI ASCII grids (--to asc, one file\n"
                 "a grid), GeoTIFFs (--to tif, one file a grid) or a netCDF file (--to nc, one file with a\n"
                 "variable a grid: height, vegetation, net_change).\n"
                 "Rows go north first, row y = 0 of the text grids the northern edge; the lower-left corner lies\n"
                 "at (0, 0), or where a run's run_settings.json places it; cells are --cell-size metres, else the\n"
                 "run's declared side, else 1 (coordinates count cells). Heights and net changes are slabs, or\n"
                 "metres with --slab-thickness or the run's declared units, and then the cells too are in metres:\n"
                 "the slab thickness over the slab height. Names: the input's with .asc, .tif or .nc, beside\n"
                 "it; -o is the file for one output, the directory for several. Nothing is written unless every\n"
                 "output can be.",
                 PROGRAM};
    tools::export_settings s;
    app.add_option("SOURCE", s.sources,
                   "text grid files, a run directory DIR (its latest state: its results once it has saved them, else "
                   "its last snapshot, else its input; --input: its input grids), DIR:input, DIR:results, "
                   "DIR:snapshot:K or DIR:snapshot:last (a run's snapshot, text grids or series alike), or a netCDF "
                   "snapshot series with --snapshot")
        ->required();
    // The output format has no default: a command line without --to is refused.
    tools::add_choice(app, "--to", s.to, {"asc", "nc", "tif"}, "asc, nc or tif (GeoTIFF)")->required();
    app.add_option("--snapshot", s.snapshot, "the iteration of the snapshot to take from a series, or last");
    // When this or the slab thickness is left out, its setting keeps its starting value. The
    // defaults named in the help depend on the sources, which have not been opened at this point.
    tools::add_real(app, "--cell-size", s.cell_size, tools::above_rule(0, "metres"),
                    "side of a cell in metres (default: the run's declared units, or the series'; with "
                    "--slab-thickness, the slab thickness over the slab height; else 1 cell); beside a declaration "
                    "it must agree with it");
    tools::add_real(app, "--slab-thickness", s.slab_thickness, tools::above_rule(0, "metres"),
                    "thickness of a slab in metres: heights and changes in metres (default: the run's declared "
                    "units; beside them it must agree)");
    // Kept as plain text, because whether it names a file or a directory depends on the number of
    // outputs, which is not known while parsing.
    app.add_option("-o,--output", s.output, "output file (one output) or directory (several)");
    app.add_option("--size", s.size, "size of text grids N or NXxNY (default: the parameters, else the file's rows)");
    app.add_option("--parameters", s.parameters, "parameter file of text grids: their size and the attributes");
    tools::add_choice(app, "--kind", s.kind, {"heights", "vegetation", "changes"},
                      "what text grids hold: heights, vegetation or changes (default: from the name)");
    app.add_flag("--input", s.input, "for a run directory given alone, its input grids (as DIR:input)");
    // The history is the program's fixed name and the arguments as typed, joined by single spaces,
    // for example "vegdune-export run1 --to nc". Using PROGRAM instead of argv[0] keeps the path
    // it was started by out of the text. Arguments are not quoted, so one that holds a space reads
    // as two words.
    s.history = PROGRAM;
    for (int k = 1; k < argc; ++k) s.history += std::string(" ") + argv[k];
    return tools::parse_and_run(app, argc, argv, [&] {
        // export_grids runs once, before the first pass of the loop, so nothing is reported as
        // written if it throws.
        for (const std::string& written : tools::export_grids(s)) std::printf("wrote %s\n", written.c_str());
        return 0;
    });
}

} // namespace export_tool
