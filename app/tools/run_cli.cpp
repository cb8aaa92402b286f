#include <map>

#include "app/tools/cli.h"
#include "observe/seeded_run.h"

namespace tools {

int run_main(int argc, const char* const* argv) {
    CLI::App app{"Runs the simulation of vegdune in a run directory with a seed you choose, so that the run can\n"
                 "be repeated and cited. With a seed K from 0 to 999 the results are byte for byte those of\n"
                 "vegdune started at a moment whose clock seconds modulo 1000 equal K; seeds up to 30081 give\n"
                 "further streams of their own. Results are saved as vegdune saves them (output + grid name).\n"
                 "With --every N, snapshots/ receives at iteration 0, every N iterations and at the end: the\n"
                 "three grids (heights_NNNNNN.txt, vegetation_..., changes_...), a picture landscape_NNNNNN.png\n"
                 "and a line of stats.csv (as vegdune-stats). Snapshots only read the landscape.\n"
                 "Exit status: 0 done, 1 refused, 2 run stopped early and the landscape saved as it stood.",
                 "vegdune-run"};
    seeded_run_settings settings;
    std::string progress = "auto";
    bool no_pictures = false;
    app.add_option("DIR", settings.dir, "run directory (default: the working directory)");
    add_whole(app, "-s,--seed", settings.seed, whole_rule{0, SEED_MAX, ""},
              "the seed K, 0 to 30081 (0 to 999: the streams vegdune's clock chooses)")
        ->required();
    add_whole(app, "-e,--every", settings.every, whole_rule{1, NO_LIMIT, "iterations"},
              "write a snapshot every N iterations");
    add_choice(app, "--progress", progress, {"auto", "bar", "lines", "none"},
               "auto (a bar on a terminal, plain lines otherwise), bar, lines or none; on standard error");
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
