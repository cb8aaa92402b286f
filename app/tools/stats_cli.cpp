/*
 * Turns the command line of vegdune-stats into one stats_request and hands it to report_stats; no
 * grid is read and nothing is drawn here. stats_main ties each option to a field of the request,
 * so parsing fills it directly and an option left out keeps the field's initial value. The
 * callback given to parse_and_run reads that same request, which must therefore outlive the call.
 */
#include "app/tools/cli.h"
#include "ensemble/run_stats.h"

namespace tools {

int stats_main(int argc, const char* const* argv) {
    // The adjacent literals join into one description; the comma before the last one starts the
    // second argument, the program's name. Scripts that pick CSV columns by position depend on the
    // order given here, and with several DIRs the leading run column moves set from first place to
    // second.
    CLI::App app{"Figures of run directories' grid sets as CSV, header first. A bare DIR is the run's latest\n"
                 "state, one row: its results once it has saved them, else its last snapshot, else its input\n"
                 "(as vegdune-render and vegdune-export take it); DIR:input, DIR:results, DIR:snapshot:K and\n"
                 "DIR:snapshot:last are one set each; DIR:all is every set: the input grids, each snapshot of\n"
                 "vegdune-run in order, then the result grids when they exist. --plot and --no-snapshots take\n"
                 "every set of each DIR; an ensemble's table has every set of each member.\n"
                 "Columns: set, iteration (blank for results), sand_volume (sum of heights, slabs),\n"
                 "mean_height, max_height, height_sd (slabs, over all cells), bare_fraction (height 0 or less),\n"
                 "vegetated_fraction (vegetation 0.3 or more), mean_vegetation, shadow_fraction (cells in the\n"
                 "wind shadow of the wind), crest_spacing (cells along the wind: the strongest wavelength of\n"
                 "the height profiles along the grid axis nearest the wind, from their averaged discrete\n"
                 "Fourier power, times the cosine of the wind's angle to that axis; 0 on level ground), run_id\n"
                 "and seed (of the run in run.json; blank when unknown), then sandless_fraction (the same cells as\n"
                 "bare_fraction: no sand), unvegetated_fraction (vegetation below 0.3) and lee_geometry (legacy or mirrored,\n"
                 "the run directory's: see docs/run_settings.md). Only the snapshots of the recorded run\n"
                 "are reported; those of another run are left out, and standard error says so.\n"
                 "With several DIRs each row begins with a column run (the directory, or its --label).\n"
                 "--plot FILE draws relief, crest spacing, sandless, vegetated and shadowed fractions against\n"
                 "iteration (with --dunes also the dunes' count, spacing, crest length and defects), one line\n"
                 "per run, as PNG, SVG or PDF by the name's extension; for an ensemble one line per member\n"
                 "that has run, named by its varied values and seed.",
                 "vegdune-stats"};
    stats_request r;
    app.add_option("DIR", r.sources,
                   "run directories: DIR (its latest state), DIR:input, DIR:results, DIR:snapshot:K|last or DIR:all "
                   "(every set); several: one line each in a plot; or one ensemble of vegdune-ensemble (one table "
                   "of all its members, or a line each in a plot)")
        ->required();
    // Shadow and crest figures depend on this direction: a strongest wavelength of 40 cells along
    // x gives a spacing of 40 under wind 1,0 but 40 * cos(45 degrees), about 28.3, under 1,1. Left
    // out, each run is measured along its own wind, so the figures of several DIRs may refer to
    // different directions.
    app.add_option("-w,--wind", r.wind, "wind DX,DY for the shadow and the crests (default: each run's first windy period)");
    app.add_flag("--no-snapshots", r.no_snapshots, "only the input and result grids");
    app.add_option("-o,--output", r.output, "write the CSV to this file instead of standard output");
    app.add_option("--plot", r.plot, "draw the figures against iteration into this picture (.png, .svg or .pdf)");
    // No needs() or excludes() ties the options together, so the pairings named in the help, such
    // as --dunes with --plot or --figure with --phase, are not checked by these declarations.
    app.add_flag("--dunes", r.dunes, "with --plot, also the dunes' count, spacing, crest length and defects (vegdune-dunes)");
    app.add_option("--label", r.labels, "name of a run in the CSV and the plot's legend, once for each DIR in order");
    app.add_option("--title", r.title, "a title above the plot");
    app.add_flag("--summary", r.study.summary, "for an ensemble: the mean, sd and 95% confidence interval over seeds of every "
                 "figure, for each combination of varied values, set and iteration (tidy CSV)");
    app.add_option("--group-by", r.study.group_by, "for an ensemble's --plot: a line for each combination, coloured by this "
                   "varied setting, the mean over seeds with a band of one sd");
    app.add_option("--phase", r.study.phase, "for an ensemble's --plot: a phase diagram over varied settings X,Y: the "
                   "dominant dune class in each cell, shaded by the share of seeds that agree");
    app.add_option("--figure", r.study.figure, "with --phase: a heat map of this figure (e.g. height_sd) instead of the classes");
    // The callback captures r by reference and yields 0 whenever report_stats returns, so a
    // failure in there has to leave by another way, such as an exception, to give a different
    // status.
    return parse_and_run(app, argc, argv, [&] {
        report_stats(r);
        return 0;
    });
}

} // namespace tools
