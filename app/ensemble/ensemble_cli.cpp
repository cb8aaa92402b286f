/*
 * Declares the five subcommands, binds their options to request structures and hands the chosen
 * one to its command function. The structures live in ensemble_main, because the options and their
 * callbacks keep references to them that are used during parsing. The declare functions therefore
 * only describe options; the values arrive when parse_and_run parses. Whatever depends on those
 * values is set in the body, which runs after a successful parse and finds the command by asking
 * which subcommand was parsed.
 */
#include "app/ensemble/ensemble_cli.h"

#include <filesystem>

#include <CLI/CLI.hpp>

#include "app/tools/cli.h"
#include "ensemble/commands.h"
#include "ensemble/report.h"

namespace ensemble_cli {

namespace {

using namespace ensemble;

// Options given the same group text share one heading in the help, wherever they are declared.
const std::string INIT_GROUP = "vegdune-init options (fixed for every member)";
const std::string SNAPSHOT_GROUP = "Snapshots of the members";

// create's options; of vegdune-init's, only those given are handed on.
CLI::App* declare_create(CLI::App& app, create_request& c) {
    create_settings& s = c.settings;
    // Makes a callback that files the value under the setting's name. CLI11 calls it only for an
    // option that was given, so init_given holds no defaults. The name is captured by copy, since
    // the callback runs long after this call has ended, while c is a reference and must still
    // exist then.
    const auto init_option = [&c](const std::string& name) {
        return [&c, name](const std::string& value) { c.init_given[name] = value; };
    };
    CLI::App* create = app.add_subcommand("create", "make the members and the manifest\n" + settings_help());
    create->add_option("ENS", s.dir, "ensemble directory to write")->required();
    create->add_option("--from", s.from, "a run directory to copy for every member (instead of vegdune-init)");
    create->add_option_function<std::string>("--preset", init_option("preset"),
                                             "vegdune-init's preset: transverse, barchan, parabolic or nebkha");
    // No delimiter is set, so CLI11 does not cut a value at its commas: wind='1,0;2,1' is handed
    // on whole. take_all keeps the values of every --vary and not just one of them.
    create->add_option("--vary", c.vary,
                       "NAME=V1,V2,... (repeatable; the members are the Cartesian product; separate values with ';' "
                       "when they hold commas, as winds do: wind='1,0;2,1')")
        ->take_all();
    create->add_option("--seeds", c.seeds, "the run's seeds: a list and ranges, e.g. 1-8 or 1,5,9 (default 1)");
    // Each setting of the init_option kind gets a flag of its own name, so one added to
    // known_settings() appears here by itself. "preset" is passed over because it is declared
    // above, and CLI11 throws when an option name is added twice.
    for (const setting_name& name : known_settings()) {
        if (name.kind != setting_kind::init_option || name.name == "preset") continue;
        create->add_option_function<std::string>("--" + name.name, init_option(name.name), "vegdune-init " + name.init_flag)
            ->group(INIT_GROUP);
    }
    create->add_option("--period", c.periods, "vegdune-init --period DX,DY,ITERATIONS (repeatable)")->group(INIT_GROUP);
    create->add_flag("-f,--force", s.force, "replace an existing ensemble");
    create->add_flag("-y,--yes", s.yes, "make it even when it has more than 10000 members or takes more than 20 GB");
    return create;
}

// What each member writes as it runs, as vegdune-run offers it.
void add_snapshot_options(CLI::App& command, member_snapshots& snapshots, bool& no_pictures) {
    tools::add_whole(command, "-e,--every", snapshots.every, tools::whole_rule{1, tools::NO_LIMIT, "iterations"},
                     "each member writes a snapshot every N iterations (vegdune-run --every)")
        ->group(SNAPSHOT_GROUP);
    command.add_flag("--netcdf", snapshots.netcdf,
                     "the snapshots' grids in one netCDF series a member, snapshots/series.nc (vegdune-run --netcdf)")
        ->group(SNAPSHOT_GROUP);
    // The flag is the negative of the setting it controls. It is collected in the caller's bool
    // and turned into snapshots.pictures once parsing is over.
    command.add_flag("--no-pictures", no_pictures, "snapshots without their PNG")->group(SNAPSHOT_GROUP);
}

// Shared by run and submit, so that both have the same range and the same help.
void add_checkpoint_every(CLI::App& command, int& checkpoint_every) {
    tools::add_whole(command, "--checkpoint-every", checkpoint_every, tools::whole_rule{1, tools::NO_LIMIT, "iterations"},
                     "iterations between checkpoints (default 50)");
}

CLI::App* declare_run(CLI::App& app, local_settings& r, bool& no_pictures) {
    CLI::App* run = app.add_subcommand("run", "run the members that are not done on this machine");
    run->add_option("ENS", r.dir, "ensemble directory")->required();
    // The lower bound of 1 refuses -j 0, so the default of one per core is had only by leaving the
    // option out.
    tools::add_whole(*run, "-j,--jobs", r.jobs, tools::whole_rule{1, tools::NO_LIMIT, "members"},
                     "members at a time (default: one per core)");
    add_checkpoint_every(*run, r.checkpoint_every);
    add_snapshot_options(*run, r.snapshots, no_pictures);
    return run;
}

CLI::App* declare_submit(CLI::App& app, submit_request& request, bool& no_pictures) {
    slurm_settings& s = request.settings;
    CLI::App* submit = app.add_subcommand("submit", "submit the members that are not done as one job array");
    submit->add_option("ENS", s.dir, "ensemble directory")->required();
    // The parser does not require this flag, so submit_command receives the request whether it was
    // given or not.
    submit->add_flag("--slurm", request.slurm, "to a Slurm cluster (sbatch)");
    submit->add_option("--partition", s.partition, "Slurm partition (default: the cluster's)");
    submit->add_option("--time", s.time, "time limit of each task, as sbatch --time takes it");
    tools::add_whole(*submit, "--max-running", s.max_running, tools::whole_rule{1, tools::NO_LIMIT, "tasks"},
                     "tasks running at once (the %K throttle)");
    // Zero is allowed here, unlike the counts around it, which start at 1.
    tools::add_whole(*submit, "--signal-before", s.signal_before, tools::whole_rule{0, tools::NO_LIMIT, "seconds"},
                     "seconds before the time limit that a task is told to checkpoint and stop (default 300)");
    add_checkpoint_every(*submit, s.checkpoint_every);
    // Each --sbatch-arg takes exactly one value. Otherwise a plain word after it, such as the
    // ensemble directory, could be taken as a further sbatch option.
    submit->add_option("--sbatch-arg", s.sbatch_args, "one more sbatch option, e.g. --sbatch-arg=--mem=500M (repeatable)")
        ->allow_extra_args(false);
    submit->add_flag("--dry-run", s.dry_run, "write the batch script, do not submit it");
    submit->add_flag("--wait", s.wait, "return only when every task has left the queue");
    add_snapshot_options(*submit, s.snapshots, no_pictures);
    return submit;
}

CLI::App* declare_report(CLI::App& app, report_settings& rep) {
    CLI::App* report = app.add_subcommand("report", "write a static HTML page of the ensemble, with its pictures");
    report->add_option("ENS", rep.dir, "ensemble directory")->required();
    report->add_option("-o,--output", rep.out, "the folder to write index.html and the pictures into")->required();
    // This name and the two below are taken as typed; the parser does not check them against the
    // ensemble, which it has not read.
    report->add_option("--figure", rep.figure, "the figure of the heat map (default height_sd)");
    report->add_option("--x", rep.x, "the phase diagram's first varied setting (default: the first varied)");
    report->add_option("--y", rep.y, "the phase diagram's second varied setting (default: the second varied)");
    return report;
}

} // namespace

int ensemble_main(int argc, const char* const* argv) {
    CLI::App app{"Ensembles of vegdune runs: parameter sweeps and seed ensembles, run on all cores of this machine\n"
                 "or as one job array on a Slurm cluster.\n"
                 "  create ENS  one run directory per member (the Cartesian product of every --vary and --seeds)\n"
                 "              and ENS/manifest.csv\n"
                 "  run ENS     runs the members that are not done, N at a time, each with its seed and checkpoints\n"
                 "  submit ENS  writes ENS/slurm/array.sbatch and submits it with sbatch\n"
                 "  status ENS  each member's state, from the manifest and the members' run records\n"
                 "  report ENS  a static HTML page of the ensemble (-o DIR): states, phase diagram, plots, animations",
                 "vegdune-ensemble"};
    // Exactly one subcommand must be given; the last return of the body relies on it.
    app.require_subcommand(1);
    create_request c;
    CLI::App* create = declare_create(app, c);
    local_settings r;
    bool run_no_pictures = false;
    CLI::App* run = declare_run(app, r, run_no_pictures);
    submit_request s;
    bool submit_no_pictures = false;
    CLI::App* submit = declare_submit(app, s, submit_no_pictures);
    std::string status_dir;
    app.add_subcommand("status", "show each member's state")
        ->add_option("ENS", status_dir, "ensemble directory")
        ->required();
    report_settings rep;
    CLI::App* report = declare_report(app, rep);

    // The body captures by reference, which holds because it runs inside this call, while the
    // requests still exist.
    return tools::parse_and_run(app, argc, argv, [&]() -> int {
        try {
            if (*create) {
                // The command line is rebuilt from the arguments and stored with create's settings
                // before the command runs.
                c.settings.command_line = quoted_command(argc, argv);
                return create_command(c);
            }
            // Until parsing is done both flags are still false, so turning them round any earlier
            // would switch pictures on regardless of --no-pictures.
            r.snapshots.pictures = !run_no_pictures;
            s.settings.snapshots.pictures = !submit_no_pictures;
            if (*run) return run_command(r);
            if (*submit) return submit_command(s);
            // The comma runs the report first and then returns 0; a failure leaves by exception.
            if (*report) return write_report(rep, std::cout), 0;
            // With exactly one subcommand parsed and the other four ruled out, only status
            // remains.
            return status_command(status_dir);
        } catch (const std::filesystem::filesystem_error& error) {
            // Becomes the tools' own error type, with its message kept, before it leaves the body
            // that parse_and_run runs under guarded().
            throw tools::tool_error(error.what());
        }
    });
}

} // namespace ensemble_cli
