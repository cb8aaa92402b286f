/*
 * Runs the vegdune-run command: it turns the command line into seeded_run_settings and calls
 * seeded_run, whose status becomes the result of the lambda. Some options go straight into the
 * settings, while the seed, the interval, the progress style and the pictures pass through local
 * variables and are converted after parsing. A stop_signals object spans the run, and its hold()
 * is called between the end of the run and the return.
 */
#include <map>

#include "app/tools/cli.h"
#include "observe/seeded_run.h"
#include "run/stop_signals.h"

namespace tools {

int run_main(int argc, const char* const* argv) {
    CLI::App app{"Runs the simulation of vegdune in a run directory with a seed you choose, so that the run can\n"
                 "be repeated and cited. With a seed K from 0 to 999 the results are byte for byte those of\n"
                 "vegdune started at a moment whose clock seconds modulo 1000 equal K; seeds up to 30081 give\n"
                 "further streams of their own. Results are saved as vegdune saves them (output + grid name);\n"
                 "run.json records the run (id, version, command line, seed, times, input and result digests,\n"
                 "how it ended).\n"
                 "With --every N, snapshots/ receives at iteration 0, every N iterations and at the end: the\n"
                 "three grids (heights_NNNNNN.txt, vegetation_..., changes_...), a picture landscape_NNNNNN.png\n"
                 "and a line of stats.csv (as vegdune-stats). Snapshots only read the landscape. With --netcdf\n"
                 "the grids of every snapshot go into one netCDF series instead, snapshots/series.nc, each on disk\n"
                 "before the run goes on.\n"
                 "SIGINT, SIGTERM, SIGUSR1 and SIGXCPU stop the run at the next event: it writes a checkpoint\n"
                 "and the results, and --resume goes on from there bit for bit. --checkpoint-every N also\n"
                 "checkpoints every N iterations (checkpoints/, the last two kept).\n"
                 "Exit status: 0 done, 1 refused, 2 run stopped early and the landscape saved as it stood,\n"
                 "128 + signal number when a signal stopped it (130 SIGINT, 143 SIGTERM, 138 SIGUSR1, 152 SIGXCPU).",
                 "vegdune-run"};
    seeded_run_settings settings;
    int seed = 0;
    int every = 0;
    std::string progress = "auto";
    bool no_pictures = false;
    app.add_option("DIR", settings.dir, "run directory (default: the working directory)");
    // The pointer is kept because 0 is a valid seed: --seed 0 and no --seed both leave the
    // variable at 0, and only count() tells them apart.
    CLI::Option* seed_option =
        add_whole(app, "-s,--seed", seed, whole_rule{0, SEED_MAX, ""},
                  "the seed K, 0 to 30081 (0 to 999: the streams vegdune's clock chooses); required unless "
                  "--resume finds the run's own");
    // The rule starts at 1, so the 0 that every begins with can only mean that the option was not
    // given.
    CLI::Option* every_option = add_whole(app, "-e,--every", every, whole_rule{1, NO_LIMIT, "iterations"},
                                          "write a snapshot every N iterations");
    add_whole(app, "--checkpoint-every", settings.checkpoint_every, whole_rule{1, NO_LIMIT, "iterations"},
              "write a checkpoint every N iterations");
    app.add_flag("--resume", settings.resume,
                 "go on from the newest checkpoint in DIR (the run's seed and snapshots kept); with none, start");
    // These names must match the keys of the styles map below, where at() throws for a name it
    // does not hold.
    add_choice(app, "--progress", progress, {"auto", "bar", "lines", "none"},
               "auto (a bar on a terminal, plain lines otherwise), bar, lines or none; on standard error");
    app.add_flag("--no-pictures", no_pictures, "snapshots without their PNG");
    app.add_flag("--netcdf", settings.netcdf,
                 "the snapshots' grids in one netCDF-4 file, snapshots/series.nc (height, vegetation, net_change "
                 "along time), instead of text grids");
    add_real(app, "--cell-size", settings.cell_size, above_rule(0, "metres"),
             "metres a cell side, for the coordinates of --netcdf (default: the run's declared units, else "
             "cells); beside a declaration it must agree with it");
    app.add_flag("--allow-slow", settings.allow_slow,
                 "run even a run that cannot finish in practice (no lee and deposition chances of 0 or next to 0), "
                 "which is refused otherwise");
    return parse_and_run(app, argc, argv, [&] {
        static const std::map<std::string, progress_style> styles{{"auto", progress_style::automatic},
                                                                  {"bar", progress_style::bar},
                                                                  {"lines", progress_style::lines},
                                                                  {"none", progress_style::none}};
        settings.progress = styles.at(progress);
        // The flag is worded in the negative and the setting in the positive, hence the inversion.
        settings.snapshot_pictures = !no_pictures;
        // Whether the seed was given travels beside its value, so that a run without one can be
        // told from a run with seed 0.
        settings.seed_given = seed_option->count() > 0;
        settings.seed = seed;
        settings.every_given = every_option->count() > 0;
        settings.every = every;
        // Keeps every word as it was passed, the program's own name included, without quoting.
        for (int k = 0; k < argc; ++k) settings.command_line.emplace_back(argv[k]);
        // Must be made before the run and outlive it, since the settings hold only its address. It
        // is destroyed when this lambda returns, so settings.signals must not be used after that.
        stop_signals signals;
        settings.signals = &signals;
        // The status is stored rather than returned directly, so that hold() can still be called
        // after the run.
        const int status = seeded_run(settings);
        // The run is over, whatever comes now: a late signal must not kill the
        // program on its way out and turn a finished run's status into its own.
        signals.hold();
        return status;
    });
}

} // namespace tools
