#include <map>
#include <optional>

#include "app/tools/cli.h"
#include "observe/seeded_run.h"
#include "run/stop_signals.h"

namespace tools {

int run_main(int argc, const char* const* argv) {
    CLI::App app{"Runs the simulation of vegdune in a run directory with an explicit seed: the random stream of\n"
                 "ranmar_init(1802, K). With K from 0 to 999 the result grids are byte for byte those of vegdune\n"
                 "started at a clock whose seconds modulo 1000 equal K. K up to 30081 gives further streams of\n"
                 "its own. Results are saved as vegdune saves them (output + grid name); run.json records the\n"
                 "run (id, version, command line, seed, times, input and result digests, how it ended).\n"
                 "With --every N, snapshots/ receives at iteration 0, every N iterations and at the end: the\n"
                 "three grids (heights_NNNNNN.txt, vegetation_..., changes_...), a picture landscape_NNNNNN.png\n"
                 "and a line of stats.csv (as vegdune-stats). Snapshots only read the landscape.\n"
                 "SIGINT, SIGTERM, SIGUSR1 and SIGXCPU stop the run at the next event: it writes a checkpoint\n"
                 "and the results, and --resume goes on from there bit for bit. --checkpoint-every N also\n"
                 "checkpoints every N iterations (checkpoints/, the last two kept).\n"
                 "Exit status: 0 done, 1 refused, 2 run stopped early and the landscape saved as it stood,\n"
                 "128 + signal number when a signal stopped it (130 SIGINT, 143 SIGTERM, 138 SIGUSR1, 152 SIGXCPU).",
                 "vegdune-run"};
    seeded_run_settings settings;
    std::optional<int> seed;
    std::optional<int> every;
    std::string progress = "auto";
    bool no_pictures = false;
    app.add_option("DIR", settings.dir, "run directory (default: the working directory)");
    app.add_option("-s,--seed", seed,
                   "second seed K of ranmar_init(1802, K), 0 to 30081; required unless --resume finds the run's own");
    app.add_option("-e,--every", every, "write a snapshot every N iterations")->check(CLI::PositiveNumber);
    app.add_option("--checkpoint-every", settings.checkpoint_every, "write a checkpoint every N iterations")
        ->check(CLI::PositiveNumber);
    app.add_flag("--resume", settings.resume,
                 "go on from the newest checkpoint in DIR (the run's seed and snapshots kept); with none, start");
    app.add_option("--progress", progress,
                   "auto (a bar on a terminal, plain lines otherwise), bar, lines or none; on standard error")
        ->check(CLI::IsMember({"auto", "bar", "lines", "none"}));
    app.add_flag("--no-pictures", no_pictures, "snapshots without their PNG");
    return parse_and_run(app, argc, argv, [&] {
        static const std::map<std::string, progress_style> styles{{"auto", progress_style::automatic},
                                                                  {"bar", progress_style::bar},
                                                                  {"lines", progress_style::lines},
                                                                  {"none", progress_style::none}};
        settings.progress = styles.at(progress);
        settings.snapshot_pictures = !no_pictures;
        settings.seed_given = seed.has_value();
        settings.seed = seed.value_or(0);
        settings.every_given = every.has_value();
        settings.every = every.value_or(0);
        for (int k = 0; k < argc; ++k) settings.command_line.emplace_back(argv[k]);
        stop_signals signals;
        settings.signals = &signals;
        const int status = seeded_run(settings);
        // The run is over, whatever comes now: a late signal must not kill the
        // program on its way out and turn a finished run's status into its own.
        signals.hold();
        return status;
    });
}

} // namespace tools
