/*
 * Carries out the four commands by completing the settings from the command line and handing them
 * to the library that creates, runs, submits or observes members. Running and submitting share one
 * gate: the manifest must read, no member may still be queued in Slurm, and the run program must
 * answer a probe. Status joins what is seen in each member's directory with the Slurm queue, so a
 * member's state can come from either. Problems leave as exceptions; the returned integers are
 * exit statuses.
 */
#include "ensemble/commands.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>

#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "ensemble/process.h"
#include "model/model.h"

namespace ensemble {

namespace {

constexpr const char* PROGRAM = "vegdune-ensemble";

// Members still in a Slurm job must not be run twice at once.
void refuse_while_queued(const std::string& dir) {
    // An empty list lets the caller go on. Otherwise the first queued member and its queue state
    // stand as the example in the message, beside the job number to wait for or cancel.
    const auto queued = queued_members(dir);
    if (queued.empty()) return;
    std::string job;
    std::ifstream in(dir + "/slurm/job_id");
    std::getline(in, job);
    throw refusal(std::to_string(queued.size()) + " member" + (queued.size() == 1 ? " is" : "s are") +
                  " still in Slurm job " + job + " (" + queued.front().first + " " + queued.front().second +
                  "); wait for it or scancel " + job);
}

// The run program for an ensemble that may be run from here: one with a
// manifest (not an ensemble: said so, before its lock is sought) and no member
// still in a Slurm job.
run_program ready_to_run(const std::string& dir) {
    // The manifest is read for its refusal alone and the result dropped. It comes first so that a
    // directory that is no ensemble is reported as such, not as a queue or program problem.
    read_manifest(dir);
    refuse_while_queued(dir);
    return probe_run_program(sibling_program("vegdune-run"));
}

// Rows in columns two spaces apart, each as wide as its widest cell; the last column ragged.
void print_columns(const std::vector<std::vector<std::string>>& rows) {
    // The first row sets the number of columns, so there must be at least one row and no later row
    // may be longer.
    std::vector<std::size_t> width(rows.front().size(), 0);
    for (const auto& r : rows) {
        for (std::size_t i = 0; i + 1 < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
    }
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t i = 0; i < r.size(); ++i) {
            line += r[i];
            // Padding follows every cell but the last: in a column 6 wide, "ab" gets 6 - 2 + 2 = 6
            // spaces. An empty last cell would leave that padding at the end of the line, hence
            // the trimming below.
            if (i + 1 < r.size()) line += std::string(width[i] - r[i].size() + 2, ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::cout << line << "\n";
    }
}

// A member's row of the status table; a member that waits or runs in the Slurm
// queue (`queued`: its squeue state, empty when none) is said to be so.
std::vector<std::string> status_row(const std::string& dir, const member& row, const std::string& queued,
                                    std::string& state) {
    // The state comes back through `state` as well as in the row, so that status_command can count
    // exactly the word it prints.
    const observed seen = observe_member(dir + "/" + row.dir, row.state, row.message);
    state = state_name(seen.state);
    // The queue is believed only for a member whose directory shows it neither done nor running. A
    // finished member whose task lingers in the queue thus keeps its finished state, and a queue
    // state other than PENDING or RUNNING changes nothing.
    if (!queued.empty() && !is_done(seen.state) && seen.state != member_state::running) {
        state = queued == "PENDING" ? "queued" : state;
        if (queued == "RUNNING") state = "running";
    }
    std::vector<std::string> cells{row.id};
    cells.insert(cells.end(), row.values.begin(), row.values.end());
    std::string iterations;
    // A negative count means unknown: done 50 of 200 reads "50/200", done 50 with no known total
    // reads "50", and nothing known leaves the cell empty.
    if (seen.iterations_done >= 0) {
        iterations = std::to_string(seen.iterations_done) +
                     (seen.iterations_asked >= 0 ? "/" + std::to_string(seen.iterations_asked) : "");
    }
    // These four must follow the order of the header in status_command.
    cells.insert(cells.end(), {std::to_string(row.seed), state, iterations, seen.message});
    return cells;
}

// The fixed vegdune-init options given to create, in the order vegdune-init lists them.
std::vector<std::pair<std::string, std::string>> init_options_of(const create_request& request) {
    std::vector<std::pair<std::string, std::string>> options;
    // An empty preset is dropped rather than handed on as an empty argument.
    const auto preset = request.init_given.find("preset");
    if (preset != request.init_given.end() && !preset->second.empty()) options.emplace_back("--preset", preset->second);
    for (const setting_name& name : known_settings()) {
        // The preset was placed above; taking it again here would pass it twice.
        if (name.kind != setting_kind::init_option || name.name == "preset") continue;
        const auto given = request.init_given.find(name.name);
        if (given != request.init_given.end()) options.emplace_back(name.init_flag, given->second);
    }
    for (const std::string& p : request.periods) options.emplace_back("--period", p);
    return options;
}

} // namespace

std::string settings_help() {
    std::string parameters, scenario, options;
    for (const setting_name& s : known_settings()) {
        // A reference picks the list, so the one append below serves all three kinds.
        std::string& list = s.kind == setting_kind::parameter_file  ? parameters
                            : s.kind == setting_kind::scenario_file ? scenario
                                                                    : options;
        list += (list.empty() ? "" : ", ") + s.name;
    }
    return "Settings --vary accepts:\n  parameter file: " + parameters + "\n  scenario file: " + scenario +
           "\n  vegdune-init options (not with --from): " + options + "\n";
}

std::string quoted_command(int argc, const char* const* argv) {
    std::string command = PROGRAM;
    // Starts at 1 because PROGRAM stands in for argv[0], whatever path the program was called by.
    for (int i = 1; i < argc; ++i) command.append(1, ' ').append(shell_quoted(argv[i]));
    return command;
}

int create_command(const create_request& request) {
    // Works on a copy, since the request is const and keeps the texts as written.
    create_settings s = request.settings;
    s.init_options = init_options_of(request);
    for (const std::string& v : request.vary) s.vary.push_back(parse_vary(v));
    s.seeds = parse_seeds(request.seeds);
    // With --from the members are copied from a run, so vegdune-init need not exist.
    if (s.from.empty()) s.init_program = sibling_program("vegdune-init");
    const create_report report = create_ensemble(s, std::cout);
    std::cout << "wrote " << report.made.members.size()
              << (report.made.members.size() == 1 ? " member and " : " members and ") << s.dir << "/" << MANIFEST_NAME
              << "; run them with: vegdune-ensemble run " << s.dir << std::endl;
    return 0;
}

int run_command(local_settings settings) {
    settings.program = ready_to_run(settings.dir);
    // Asked of descriptor 2, because the progress of the run goes to standard error.
    settings.terminal = ::isatty(2) != 0;
    const local_summary summary = run_locally(settings, std::cerr);
    // A signal outranks failed members: stopped by SIGINT (2), the command returns 130 even when
    // some members had failed.
    if (summary.signal != 0) return 128 + summary.signal;
    return summary.failed > 0 ? EXIT_REFUSED : 0;
}

int submit_command(const submit_request& request) {
    if (!request.slurm) throw refusal("say where to submit: --slurm (the only scheduler so far)");
    slurm_settings s = request.settings;
    s.program = ready_to_run(s.dir);
    // Only a note, not a refusal: the members can still run, but lose their progress at a time
    // limit.
    if (!s.program.resumes) {
        std::cerr << PROGRAM << ": note: " << s.program.path
                  << " has no --resume; a task stopped by its time limit starts its member again from the beginning"
                  << std::endl;
    }
    const submitted done = submit_to_slurm(s);
    // Tested before the dry run and the wait, as there is then no script to name and no job to
    // report.
    if (done.array.members.empty()) {
        std::cout << "every member of " << s.dir << " is done; nothing to submit" << std::endl;
        return 0;
    }
    if (s.dry_run) {
        std::cout << "wrote " << done.array.script_path << " (" << done.array.members.size()
                  << " tasks); submit it with: sbatch " << done.array.script_path << std::endl;
        return 0;
    }
    // The exit status is then that of the status table, which does not turn failed members into a
    // failure.
    if (s.wait) {
        std::cout << "job array " << done.job_id << " has left the queue" << std::endl;
        return status_command(s.dir);
    }
    std::cout << "submitted job array " << done.job_id << " (" << done.array.members.size() << " tasks, "
              << done.array.script_path << "); follow it with: vegdune-ensemble status " << s.dir << std::endl;
    return 0;
}

int status_command(const std::string& dir) {
    const manifest m = read_manifest(dir);
    std::map<std::string, std::string> queued;
    // Keyed by member id, so each row of the table finds its queue state by one lookup.
    for (const auto& [id, state] : queued_members(dir)) queued[id] = state;
    std::map<std::string, int> counts;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header{"member"};
    header.insert(header.end(), m.names.begin(), m.names.end());
    header.insert(header.end(), {"seed", "state", "iterations", "message"});
    rows.push_back(header);
    for (const member& row : m.members) {
        const auto q = queued.find(row.id);
        std::string state;
        rows.push_back(status_row(dir, row, q == queued.end() ? std::string() : q->second, state));
        ++counts[state];
    }
    print_columns(rows);
    std::string summary;
    // Fixes the order of the summary; states that no member has are left out, as in "3 complete, 1
    // failed".
    for (const char* state : {"complete", "ended", "running", "queued", "stopped", "pending", "failed"}) {
        if (counts[state] > 0) summary += (summary.empty() ? "" : ", ") + std::to_string(counts[state]) + " " + state;
    }
    std::cout << m.members.size() << (m.members.size() == 1 ? " member: " : " members: ") << summary << std::endl;
    return 0;
}

} // namespace ensemble
