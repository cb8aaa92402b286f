#include <filesystem>
#include <map>
#include <memory>

#include "app/tools/cli.h"
#include "formats/series_observer.h"
#include "formats/version.h"
#include "observe/seeded_run.h"
#include "rundir/run_directory.h"

namespace tools {

namespace {

// The attributes of the series beside the run's parameters and scenario.
formats::file_metadata series_metadata(const seeded_run_settings& settings, double cell_size) {
    formats::file_metadata meta;
    meta.title = "vegdune snapshots";
    meta.cell_size = cell_size;
    std::error_code error;
    std::string name = std::filesystem::absolute(settings.dir, error).lexically_normal().filename().string();
    if (name.empty()) name = "run";
    meta.attributes = {{"source", std::string("vegdune-run ") + formats::program_version()},
                       {"program_version", std::string(formats::program_version())},
                       {"seed", static_cast<std::int64_t>(settings.seed)},
                       {"run_id", format_message("%s-seed%d", name.c_str(), settings.seed)}};
    return meta;
}

} // namespace

int run_main(int argc, const char* const* argv) {
    CLI::App app{"Runs the simulation of vegdune in a run directory with an explicit seed: the random stream of\n"
                 "ranmar_init(1802, K). With K from 0 to 999 the result grids are byte for byte those of vegdune\n"
                 "started at a clock whose seconds modulo 1000 equal K. K up to 30081 gives further streams of\n"
                 "its own. Results are saved as vegdune saves them (output + grid name).\n"
                 "With --every N, snapshots/ receives at iteration 0, every N iterations and at the end: the\n"
                 "three grids (heights_NNNNNN.txt, vegetation_..., changes_...), a picture landscape_NNNNNN.png\n"
                 "and a line of stats.csv (as vegdune-stats). Snapshots only read the landscape. With --netcdf\n"
                 "the grids of every snapshot go into one netCDF series instead, snapshots/series.nc, each on disk\n"
                 "before the run goes on.\n"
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
    bool netcdf = false;
    double cell_size = 0;
    app.add_flag("--netcdf", netcdf,
                 "the snapshots' grids in one netCDF-4 file, snapshots/series.nc (height, vegetation, net_change "
                 "along time), instead of text grids");
    app.add_option("--cell-size", cell_size, "metres a cell side, for the coordinates of --netcdf (default: cells)")
        ->check(CLI::PositiveNumber);
    return parse_and_run(app, argc, argv, [&] {
        static const std::map<std::string, progress_style> styles{{"auto", progress_style::automatic},
                                                                  {"bar", progress_style::bar},
                                                                  {"lines", progress_style::lines},
                                                                  {"none", progress_style::none}};
        settings.progress = styles.at(progress);
        settings.snapshot_pictures = !no_pictures;
        if (netcdf && settings.every <= 0) {
            throw tool_error("--netcdf records the snapshots of --every N in a series: give --every");
        }
        std::unique_ptr<formats::series_recorder> series;
        if (netcdf) {
            series = std::make_unique<formats::series_recorder>(join_path(snapshot_dir(settings.dir), SERIES_FILE),
                                                                settings.every, series_metadata(settings, cell_size));
            settings.snapshot_grids = false;
            settings.also = series.get();
        }
        return seeded_run(settings);
    });
}

} // namespace tools
