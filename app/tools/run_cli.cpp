#include <map>

#include "app/tools/cli.h"
#include "observe/seeded_run.h"

namespace tools {

int run_main(int argc, const char* const* argv) {
    CLI::App app{"Runs the simulation of vegdune in a run directory with an explicit seed: the random stream of\n"
                 "ranmar_init(1802, K). With K from 0 to 999 the result grids are byte for byte those of vegdune\n"
                 "started at a clock whose seconds modulo 1000 equal K. K up to 30081 gives further streams of\n"
                 "its own. Results are saved as vegdune saves them (output + grid name).\n"
                 "With --every N, snapshots/ receives at iteration 0, every N iterations and at the end: the\n"
                 "three grids (heights_NNNNNN.txt, vegetation_..., changes_...), a picture landscape_NNNNNN.png\n"
                 "and a line of stats.csv (as vegdune-stats). Snapshots only read the landscape.\n"
                 "Exit status: 0 done, 1 refused, 2 run stopped early and the landscape saved as it stood.",
                 "vegdune-run"};
    seeded_run_settings settings;
    std::string progress = "auto";
    bool no_pictures = false;
    app.add_option("DIR", settings.dir, "run directory (default: the working directory)");
    app.add_option("-s,--seed", settings.seed, "second seed K of ranmar_init(1802, K), 0 to 30081")->required();
    app.add_option("-e,--every", settings.every, "write a snapshot every N iterations")
        ->check(CLI::PositiveNumber);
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
        return seeded_run(settings);
    });
}

} // namespace tools
