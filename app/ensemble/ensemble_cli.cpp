#include "app/ensemble/ensemble_cli.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>

#include "app/tools/cli.h"

#include "ensemble/create.h"
#include "ensemble/local_run.h"
#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "ensemble/process.h"
#include "ensemble/report.h"
#include "ensemble/slurm.h"
#include "model/model.h"

namespace ensemble_cli {

namespace {

using namespace ensemble;

constexpr const char* PROGRAM = "vegdune-ensemble";

std::string settings_help() {
    std::string parameters, scenario, options;
    for (const setting_name& s : known_settings()) {
        std::string& list = s.kind == setting_kind::parameter_file  ? parameters
                            : s.kind == setting_kind::scenario_file ? scenario
                                                                    : options;
        list += (list.empty() ? "" : ", ") + s.name;
    }
    return "Settings --vary accepts:\n  parameter file: " + parameters + "\n  scenario file: " + scenario +
           "\n  vegdune-init options (not with --from): " + options + "\n";
}

std::string quoted_command(int argc, const char* const* argv) {
    std::string command = "vegdune-ensemble";
    for (int i = 1; i < argc; ++i) command += " " + shell_quoted(argv[i]);
    return command;
}

struct create_options {
    std::string dir;
    std::string from;
    std::string preset;
    std::vector<std::string> vary;
    std::string seeds = "1";
    std::vector<std::string> periods;
    std::map<std::string, std::string> init_values; // flag -> value of the fixed vegdune-init options
    std::map<std::string, CLI::Option*> init_flags;
    bool force = false;
    bool yes = false;
};

struct run_options {
    std::string dir;
    int jobs = 0;
    int checkpoint_every = 50;
    member_snapshots snapshots;
};

struct submit_options {
    std::string dir;
    bool slurm = false;
    std::string partition;
    std::string time;
    int max_running = 0;
    int signal_before = 300;
    int checkpoint_every = 50;
    member_snapshots snapshots;
    std::vector<std::string> sbatch_args;
    bool dry_run = false;
    bool wait = false;
};

int do_create(create_options& o, const std::string& command) {
    create_settings s;
    s.dir = o.dir;
    s.from = o.from;
    s.force = o.force;
    s.yes = o.yes;
    s.command_line = command;
    if (!o.preset.empty()) s.init_options.emplace_back("--preset", o.preset);
    for (const setting_name& name : known_settings()) {
        if (name.kind != setting_kind::init_option || name.name == "preset") continue;
        const auto flag = o.init_flags.find(name.name);
        if (flag != o.init_flags.end() && flag->second->count() > 0) {
            s.init_options.emplace_back(name.init_flag, o.init_values[name.name]);
        }
    }
    for (const std::string& p : o.periods) s.init_options.emplace_back("--period", p);
    for (const std::string& v : o.vary) s.vary.push_back(parse_vary(v));
    s.seeds = parse_seeds(o.seeds);
    if (s.from.empty()) s.init_program = sibling_program("vegdune-init");
    const create_report report = create_ensemble(s, std::cout);
    std::cout << "wrote " << report.made.members.size() << (report.made.members.size() == 1 ? " member and " : " members and ") << o.dir << "/" << MANIFEST_NAME
              << "; run them with: vegdune-ensemble run " << o.dir << std::endl;
    return 0;
}

// Members still in a Slurm job must not be run twice at once.
void refuse_while_queued(const std::string& dir) {
    const auto queued = queued_members(dir);
    if (queued.empty()) return;
    std::string job;
    std::ifstream in(dir + "/slurm/job_id");
    std::getline(in, job);
    throw refusal(std::to_string(queued.size()) + " member" + (queued.size() == 1 ? " is" : "s are") +
                  " still in Slurm job " + job + " (" + queued.front().first + " " + queued.front().second +
                  "); wait for it or scancel " + job);
}

int do_run(const run_options& o) {
    read_manifest(o.dir); // not an ensemble: said so, before its lock is sought
    refuse_while_queued(o.dir);
    local_settings s;
    s.dir = o.dir;
    s.jobs = o.jobs;
    s.checkpoint_every = o.checkpoint_every;
    s.snapshots = o.snapshots;
    s.program = probe_run_program(sibling_program("vegdune-run"));
    s.terminal = ::isatty(2) != 0;
    const local_summary summary = run_locally(s, std::cerr);
    if (summary.signal != 0) return 128 + summary.signal;
    return summary.failed > 0 ? EXIT_REFUSED : 0;
}

int do_status(const std::string& dir);

int do_submit(const submit_options& o) {
    if (!o.slurm) throw refusal("say where to submit: --slurm (the only scheduler so far)");
    read_manifest(o.dir);
    refuse_while_queued(o.dir);
    slurm_settings s;
    s.dir = o.dir;
    s.partition = o.partition;
    s.time = o.time;
    s.max_running = o.max_running;
    s.signal_before = o.signal_before;
    s.checkpoint_every = o.checkpoint_every;
    s.snapshots = o.snapshots;
    s.sbatch_args = o.sbatch_args;
    s.dry_run = o.dry_run;
    s.wait = o.wait;
    s.program = probe_run_program(sibling_program("vegdune-run"));
    if (!s.program.resumes) {
        std::cerr << PROGRAM << ": note: " << s.program.path
                  << " has no --resume; a task stopped by its time limit starts its member again from the beginning"
                  << std::endl;
    }
    const submitted done = submit_to_slurm(s);
    if (done.array.members.empty()) {
        std::cout << "every member of " << o.dir << " is done; nothing to submit" << std::endl;
        return 0;
    }
    if (o.dry_run) {
        std::cout << "wrote " << done.array.script_path << " (" << done.array.members.size()
                  << " tasks); submit it with: sbatch " << done.array.script_path << std::endl;
        return 0;
    }
    if (o.wait) {
        std::cout << "job array " << done.job_id << " has left the queue" << std::endl;
        return do_status(o.dir);
    }
    std::cout << "submitted job array " << done.job_id << " (" << done.array.members.size() << " tasks, "
              << done.array.script_path << "); follow it with: vegdune-ensemble status " << o.dir << std::endl;
    return 0;
}

int do_status(const std::string& dir) {
    const manifest m = read_manifest(dir);
    std::map<std::string, std::string> queued;
    for (const auto& [id, state] : queued_members(dir)) queued[id] = state;
    std::map<std::string, int> counts;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header{"member"};
    header.insert(header.end(), m.names.begin(), m.names.end());
    header.insert(header.end(), {"seed", "state", "iterations", "message"});
    rows.push_back(header);
    for (const member& row : m.members) {
        observed seen = observe_member(dir + "/" + row.dir, row.state, row.message);
        std::string state = state_name(seen.state);
        const auto q = queued.find(row.id);
        if (q != queued.end() && !is_done(seen.state) && seen.state != member_state::running) {
            state = q->second == "PENDING" ? "queued" : state;
            if (q->second == "RUNNING") state = "running";
        }
        ++counts[state];
        std::vector<std::string> cells{row.id};
        cells.insert(cells.end(), row.values.begin(), row.values.end());
        std::string iterations;
        if (seen.iterations_done >= 0) {
            iterations = std::to_string(seen.iterations_done) +
                         (seen.iterations_asked >= 0 ? "/" + std::to_string(seen.iterations_asked) : "");
        }
        cells.insert(cells.end(), {std::to_string(row.seed), state, iterations, seen.message});
        rows.push_back(cells);
    }
    std::vector<std::size_t> width(header.size(), 0);
    for (const auto& r : rows) {
        for (std::size_t i = 0; i + 1 < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
    }
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::cout << line << "\n";
    }
    std::string summary;
    for (const char* state : {"complete", "ended", "running", "queued", "stopped", "pending", "failed"}) {
        if (counts[state] > 0) summary += (summary.empty() ? "" : ", ") + std::to_string(counts[state]) + " " + state;
    }
    std::cout << m.members.size() << (m.members.size() == 1 ? " member: " : " members: ") << summary << std::endl;
    return 0;
}

// What each member writes as it runs, as vegdune-run offers it.
void add_snapshot_options(CLI::App& command, member_snapshots& snapshots, bool& no_pictures) {
    tools::add_whole(command, "-e,--every", snapshots.every, tools::whole_rule{1, tools::NO_LIMIT, "iterations"},
                     "each member writes a snapshot every N iterations (vegdune-run --every)")
        ->group("Snapshots of the members");
    command.add_flag("--netcdf", snapshots.netcdf,
                     "the snapshots' grids in one netCDF series a member, snapshots/series.nc (vegdune-run --netcdf)")
        ->group("Snapshots of the members");
    command.add_flag("--no-pictures", no_pictures, "snapshots without their PNG")->group("Snapshots of the members");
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
                 PROGRAM};
    app.require_subcommand(1);

    create_options c;
    CLI::App* create = app.add_subcommand("create", "make the members and the manifest\n" + settings_help());
    create->add_option("ENS", c.dir, "ensemble directory to write")->required();
    create->add_option("--from", c.from, "a run directory to copy for every member (instead of vegdune-init)");
    create->add_option("--preset", c.preset, "vegdune-init's preset: transverse, barchan, parabolic or nebkha");
    create->add_option("--vary", c.vary,
                       "NAME=V1,V2,... (repeatable; the members are the Cartesian product; separate values with ';' "
                       "when they hold commas, as winds do: wind='1,0;2,1')")
        ->take_all();
    create->add_option("--seeds", c.seeds, "the run's seeds: a list and ranges, e.g. 1-8 or 1,5,9 (default 1)");
    for (const setting_name& name : known_settings()) {
        if (name.kind != setting_kind::init_option || name.name == "preset") continue;
        c.init_flags[name.name] =
            create->add_option("--" + name.name, c.init_values[name.name], "vegdune-init " + name.init_flag)
                ->group("vegdune-init options (fixed for every member)");
    }
    create->add_option("--period", c.periods, "vegdune-init --period DX,DY,ITERATIONS (repeatable)")
        ->group("vegdune-init options (fixed for every member)");
    create->add_flag("-f,--force", c.force, "replace an existing ensemble");
    create->add_flag("-y,--yes", c.yes, "make it even when it has more than 10000 members or takes more than 20 GB");

    run_options r;
    CLI::App* run = app.add_subcommand("run", "run the members that are not done on this machine");
    run->add_option("ENS", r.dir, "ensemble directory")->required();
    tools::add_whole(*run, "-j,--jobs", r.jobs, tools::whole_rule{1, tools::NO_LIMIT, "members"},
                     "members at a time (default: one per core)");
    tools::add_whole(*run, "--checkpoint-every", r.checkpoint_every, tools::whole_rule{1, tools::NO_LIMIT, "iterations"},
                     "iterations between checkpoints (default 50)");
    bool run_no_pictures = false;
    add_snapshot_options(*run, r.snapshots, run_no_pictures);

    submit_options s;
    CLI::App* submit = app.add_subcommand("submit", "submit the members that are not done as one job array");
    submit->add_option("ENS", s.dir, "ensemble directory")->required();
    submit->add_flag("--slurm", s.slurm, "to a Slurm cluster (sbatch)");
    submit->add_option("--partition", s.partition, "Slurm partition (default: the cluster's)");
    submit->add_option("--time", s.time, "time limit of each task, as sbatch --time takes it");
    tools::add_whole(*submit, "--max-running", s.max_running, tools::whole_rule{1, tools::NO_LIMIT, "tasks"},
                     "tasks running at once (the %K throttle)");
    tools::add_whole(*submit, "--signal-before", s.signal_before, tools::whole_rule{0, tools::NO_LIMIT, "seconds"},
                     "seconds before the time limit that a task is told to checkpoint and stop (default 300)");
    tools::add_whole(*submit, "--checkpoint-every", s.checkpoint_every,
                     tools::whole_rule{1, tools::NO_LIMIT, "iterations"}, "iterations between checkpoints (default 50)");
    submit->add_option("--sbatch-arg", s.sbatch_args, "one more sbatch option, e.g. --sbatch-arg=--mem=500M (repeatable)")
        ->allow_extra_args(false);
    submit->add_flag("--dry-run", s.dry_run, "write the batch script, do not submit it");
    submit->add_flag("--wait", s.wait, "return only when every task has left the queue");
    bool submit_no_pictures = false;
    add_snapshot_options(*submit, s.snapshots, submit_no_pictures);

    std::string status_dir;
    CLI::App* status = app.add_subcommand("status", "show each member's state");
    status->add_option("ENS", status_dir, "ensemble directory")->required();

    report_settings rep;
    CLI::App* report = app.add_subcommand("report", "write a static HTML page of the ensemble, with its pictures");
    report->add_option("ENS", rep.dir, "ensemble directory")->required();
    report->add_option("-o,--output", rep.out, "the folder to write index.html and the pictures into")->required();
    report->add_option("--figure", rep.figure, "the figure of the heat map (default height_sd)");
    report->add_option("--x", rep.x, "the phase diagram's first varied setting (default: the first varied)");
    report->add_option("--y", rep.y, "the phase diagram's second varied setting (default: the second varied)");

    return tools::parse_and_run(app, argc, argv, [&]() -> int {
        try {
            if (*create) return do_create(c, quoted_command(argc, argv));
            r.snapshots.pictures = !run_no_pictures;
            s.snapshots.pictures = !submit_no_pictures;
            if (*run) return do_run(r);
            if (*submit) return do_submit(s);
            if (*report) return write_report(rep, std::cout), 0;
            return do_status(status_dir);
        } catch (const std::filesystem::filesystem_error& error) {
            throw tools::tool_error(error.what());
        }
    });
}

} // namespace ensemble_cli
