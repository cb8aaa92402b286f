/*
 * Turns the unfinished members of an ensemble into one Slurm job array and follows that array
 * through squeue. Settings are checked first, then the manifest is reduced to the rows still to
 * run, and the batch script is joined from four pieces of text, the later ones using shell
 * variables that the earlier ones set. Submission hands the script to sbatch and keeps the job id
 * on disk, where later queries find it and match squeue's listing to members. The key throughout
 * is the task index, a position in the array's member list and not a manifest row.
 */
#include "ensemble/slurm.h"

#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "ensemble/member_checks.h"
#include "ensemble/plan.h"
#include "ensemble/process.h"
#include "ensemble/script_values.h"
#include "options/option_rules.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

// The first program of this name on PATH, or where Debian installs it.
std::string find_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry means the current directory; without the "." the candidate would lie
        // in the root directory.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    for (const char* d : {"/usr/bin/", "/usr/local/bin/"}) {
        if (::access((d + name).c_str(), X_OK) == 0) return d + name;
    }
    return "";
}

// Passes over leading empty lines, so a message or job id is found even below them; gives "" when
// every line is empty.
std::string first_line(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) return line;
    }
    return "";
}

} // namespace

long long slurm_time_seconds(const std::string& text) {
    if (text == "UNLIMITED" || text == "INFINITE" || text == "unlimited" || text == "infinite") return -1;
    // D-rest, rest one to three fields split at ':'; each field 1 to 9 digits.
    std::string rest = text;
    // Stays -1 when there is no dash. A parsed day count is never negative, so the sign alone
    // later tells which reading the fields get.
    long long days = -1;
    const std::size_t dash = text.find('-');
    const auto number = [](const std::string& field, long long& value) {
        // The limit of nine digits also keeps the arithmetic in range: 999999999 days come to
        // about 8.6e13 seconds, far below what long long holds.
        const std::optional<long long> digits = tools::read_digits(field, 9);
        if (digits) value = *digits;
        return digits.has_value();
    };
    if (dash != std::string::npos) {
        if (!number(text.substr(0, dash), days)) return -2;
        rest = text.substr(dash + 1);
    }
    std::vector<long long> fields;
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = rest.find(':', from);
        long long value = 0;
        if (!number(rest.substr(from, colon == std::string::npos ? std::string::npos : colon - from), value)) return -2;
        fields.push_back(value);
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (fields.size() > 3) return -2;
    // After a day part the first field is hours: 2-12:30 gives 172800 + 43200 + 1800 = 217800
    // seconds.
    if (days >= 0) {
        // D-H, D-H:M, D-H:M:S
        long long seconds = days * 86400 + fields[0] * 3600;
        if (fields.size() > 1) seconds += fields[1] * 60;
        if (fields.size() > 2) seconds += fields[2];
        return seconds;
    }
    // M, M:S, H:M:S
    if (fields.size() == 1) return fields[0] * 60;
    // Without a day part the meaning of the first field depends on the count: 90 is 5400 seconds,
    // 1:30 is 90 seconds, and 1:30:00 is 5400 again.
    if (fields.size() == 2) return fields[0] * 60 + fields[1];
    return fields[0] * 3600 + fields[1] * 60 + fields[2];
}

namespace {

// The refusals of settings that no task could run by: each before anything is written.
void check_array_settings(const slurm_settings& s) {
    if (s.max_running < 0) throw refusal("--max-running must be 1 or more (0: no throttle)");
    if (s.signal_before < 0) throw refusal("--signal-before must be 0 seconds or more");
    if (!s.time.empty()) {
        const long long limit = slurm_time_seconds(s.time);
        if (limit == -2) {
            throw refusal("--time " + s.time + " is not a time limit sbatch takes: minutes, M:S, H:M:S, D-H, D-H:M, "
                          "D-H:M:S or UNLIMITED");
        }
        // Equality is refused too: with 300 seconds of warning, --time 5 gives 300 and fails,
        // while --time 6 gives 360 and leaves a minute to work in. An unlimited time is -1 and
        // passes.
        if (limit >= 0 && limit <= s.signal_before) {
            throw refusal("--time " + s.time + " gives each task " + std::to_string(limit) +
                          " s, but USR1 comes --signal-before " + std::to_string(s.signal_before) +
                          " s before the end: a task would checkpoint and queue itself again as it starts, for ever; "
                          "give a longer --time or a smaller --signal-before");
        }
    }
    if (s.checkpoint_every < 1) throw refusal("--checkpoint-every must be 1 or more iterations");
    check_snapshots(s.snapshots);
}

// The manifest rows of the members that are not done; refuses a member that
// is missing, or one that would go on with other snapshots than it began with.
std::vector<std::size_t> members_to_submit(const slurm_settings& s, const std::string& ens, const manifest& m) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < m.members.size(); ++i) {
        const observed seen = observe_member(ens + "/" + m.members[i].dir, m.members[i].state, m.members[i].message);
        // The state is observed afresh from the member's directory, with the manifest's state and
        // message as input, so a manifest that lags behind does not decide alone.
        if (!is_done(seen.state)) rows.push_back(i);
    }
    if (rows.empty()) return rows;
    // Only the rows to be submitted are checked, so a finished member cannot block the others
    // here.
    for (const std::size_t i : rows) {
        const std::string missing = member_missing(ens, m.members[i]);
        if (!missing.empty()) throw refusal("member " + m.members[i].id + ": " + missing + "; nothing was submitted");
    }
    refuse_changed_snapshots(ens, m, rows, s.snapshots, s.program);
    return rows;
}

// What the script is, and its #SBATCH directives: one array task a member, each on one core.
std::string script_header(const slurm_settings& s, const std::string& ens, const slurm_array& array) {
    const std::string name = fs::path(ens).filename().string();
    std::string t;
    t += "#!/bin/bash\n";
    t += "# Written by vegdune-ensemble submit: one array task per member of " + ens + "\n";
    t += "# that was not done. Each task runs its member with checkpoints; USR1, sent before the\n";
    t += "# time limit, makes the run checkpoint and stop, and the task queues itself again to go\n";
    t += "# on from the checkpoint. Submit it again with: sbatch " + array.script_path + "\n";
    t += "#SBATCH --job-name=" + plain_job_name("vegdune-" + name) + "\n";
    // The last index is the size less one, so the list must not be empty here, or the unsigned
    // subtraction would wrap; the caller returns before that. Twelve members with a throttle of 4
    // give 0-11%4.
    t += "#SBATCH --array=0-" + std::to_string(array.members.size() - 1) +
         (s.max_running > 0 ? "%" + std::to_string(s.max_running) : "") + "\n";
    // Only the ensemble's path has its percent signs doubled; %A and %a must stay single for Slurm
    // to fill in the array's job id and the task index.
    t += "#SBATCH --output=" + directive_path(ens) + "/slurm/logs/%A_%a.out\n";
    // A requeued task opens the same output file again; appending keeps what its earlier starts
    // wrote.
    t += "#SBATCH --open-mode=append\n";
    t += "#SBATCH --ntasks=1\n";
    t += "#SBATCH --cpus-per-task=1\n";
    // The B: sends the signal to the batch shell alone, not to its children, which is why the
    // script has to forward it to the run.
    t += "#SBATCH --signal=B:USR1@" + std::to_string(s.signal_before) + "\n";
    t += "#SBATCH --requeue\n";
    if (!s.partition.empty()) t += "#SBATCH --partition=" + s.partition + "\n";
    if (!s.time.empty()) t += "#SBATCH --time=" + s.time + "\n";
    for (const std::string& arg : s.sbatch_args) t += "#SBATCH " + arg + "\n";
    return t;
}

// The member, directory and seed of each task, and the task's lines in the member's files.
std::string member_table(const slurm_settings& s, const std::string& ens, const manifest& m, const slurm_array& array) {
    std::string t;
    t += "set -u\n";
    t += "ensemble=" + shell_quoted(ens) + "\n";
    t += "run_program=" + shell_quoted(s.program.path) + "\n";
    // The :? form ends the script with this message when the variable is unset, as when the file
    // is run by hand outside an array.
    t += "case ${SLURM_ARRAY_TASK_ID:?not an array task} in\n";
    for (std::size_t task = 0; task < array.members.size(); ++task) {
        const member& row = m.members[array.members[task]];
        // The task number counts submitted members only: if rows 0, 2 and 5 are left, task 1 runs
        // row 2. The id and directory are quoted because these are ordinary shell lines.
        t += "  " + std::to_string(task) + ") member=" + shell_quoted(row.id) + " dir=" + shell_quoted(row.dir) +
             " seed=" + std::to_string(row.seed) + " ;;\n";
    }
    t += "  *) echo \"no member for task $SLURM_ARRAY_TASK_ID\" >&2; exit 1 ;;\n";
    t += "esac\n";
    t += "dir=$ensemble/$dir\n";
    // Overwrites the status file, so a number left by an earlier start is not taken for this one's
    // result; the log line after it is appended instead.
    t += "echo \"running on $(hostname -s), job ${SLURM_JOB_ID}, restart ${SLURM_RESTART_COUNT:-0}\" >\"$dir/" +
         std::string(EXIT_STATUS_NAME) + "\"\n";
    t += "echo \"# Slurm job ${SLURM_JOB_ID} (array ${SLURM_ARRAY_JOB_ID}_${SLURM_ARRAY_TASK_ID}): member $member, seed "
         "$seed, restart ${SLURM_RESTART_COUNT:-0}\" >>\"$dir/" +
         std::string(RUN_LOG_NAME) + "\"\n";
    return t;
}

// The member's run in the background, with USR1 and TERM passed on to it, until it has ended.
std::string member_run(const slurm_settings& s) {
    std::string t;
    t += "stop_signal=\n";
    t += "child=\n";
    // The signal's name is remembered even if no child exists yet, since the end of the script
    // decides by it whether to queue the task again.
    t += "forward() { stop_signal=$1; [ -z \"$child\" ] || kill -s \"$1\" \"$child\" 2>/dev/null; }\n";
    t += "trap 'forward USR1' USR1\n";
    t += "trap 'forward TERM' TERM\n";
    std::string command = "\"$run_program\" \"$dir\" --seed \"$seed\"";
    for (const std::string& option : member_options(s.program, s.checkpoint_every, s.snapshots)) {
        command += ' ';
        command += shell_quoted(option);
    }
    // Runs in the background because bash holds a trap back until a foreground command ends;
    // during wait the trap runs at once.
    t += command + " >>\"$dir/" + RUN_LOG_NAME + "\" 2>&1 &\n";
    t += "child=$!\n";
    t += "# A trapped signal cuts the wait short; wait again until the run itself has ended.\n";
    t += "wait \"$child\"; status=$?\n";
    // An interrupted wait returns 128 plus the signal's number, not the run's status, so the loop
    // goes on for as long as the process exists.
    t += "while kill -0 \"$child\" 2>/dev/null; do wait \"$child\"; status=$?; done\n";
    // If the run ended just as a signal cut the wait short, the status still holds the signal's
    // value. One more wait fetches the real one; 127 means the shell no longer knows the child,
    // and the earlier value stands.
    t += "if [ -n \"$stop_signal\" ]; then wait \"$child\" 2>/dev/null; last=$?; [ \"$last\" -eq 127 ] || status=$last; fi\n";
    return t;
}

// The exit status left beside the member, and the task queued again when USR1 stopped it in time.
std::string requeue_on_stop() {
    std::string t;
    // Written before the requeue, which may end this script at any moment.
    t += "echo \"$status\" >\"$dir/" + std::string(EXIT_STATUS_NAME) + "\"\n";
    // A run that finished with status 0 despite the signal is not queued again, nor is one stopped
    // by TERM: that one leaves with its own status.
    t += "if [ \"$stop_signal\" = USR1 ] && [ \"$status\" -ne 0 ]; then\n";
    t += "  # Stopped before the time limit, checkpointed: queue again and go on from the checkpoint.\n";
    t += "  echo \"# stopped by USR1 (status $status); queued again\" >>\"$dir/" + std::string(RUN_LOG_NAME) + "\"\n";
    // Within an array, SLURM_JOB_ID is the task's own job id, so the other tasks are left alone.
    t += "  scontrol requeue \"$SLURM_JOB_ID\"\n";
    t += "  exit 0\n";
    t += "fi\n";
    t += "exit \"$status\"\n";
    return t;
}

// ENS/slurm/array.sbatch (executable), and ENS/slurm/tasks.txt: the member of each task.
void write_array_files(const std::string& ens, const manifest& m, const slurm_array& array) {
    // Slurm does not create the directory of an output file, so the log directory must exist
    // before a task starts.
    fs::create_directories(ens + "/slurm/logs");
    write_text(array.script_path, array.script);
    // Adds the execute bits to the permissions the file already has, where replacing them would
    // drop read and write.
    fs::permissions(array.script_path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
    std::string tasks;
    // One "task id" pair a line, the layout queued_members reads back when it turns squeue's
    // indices into members.
    for (std::size_t task = 0; task < array.members.size(); ++task) {
        tasks += std::to_string(task) + " " + m.members[array.members[task]].id + "\n";
    }
    write_text(ens + "/slurm/tasks.txt", tasks);
}

} // namespace

slurm_array write_array_script(const slurm_settings& s, const manifest& m) {
    check_array_settings(s);
    // Made absolute because the script may start in another working directory than the one --dir
    // was given in.
    const std::string ens = fs::absolute(s.dir).lexically_normal().string();
    // Written into directives and comments as they are.
    check_directive_value("the ensemble's path", ens);
    // The time limit needs no such check: the settings check has already held it to digits, dashes
    // and colons or one of the unlimited words.
    check_directive_value("--partition", s.partition);
    for (const std::string& arg : s.sbatch_args) check_directive_value("--sbatch-arg", arg);
    slurm_array array;
    // Set before the text is built, as the script's header quotes its own path.
    array.script_path = ens + "/slurm/array.sbatch";
    array.members = members_to_submit(s, ens, m);
    // With nothing left to run no file is touched, and a script from an earlier submission stays
    // as it was.
    if (array.members.empty()) return array;
    array.script = script_header(s, ens, array) + member_table(s, ens, m, array) + member_run(s) + requeue_on_stop();
    write_array_files(ens, m, array);
    return array;
}

submitted submit_to_slurm(const slurm_settings& s) {
    manifest m = read_manifest(s.dir);
    submitted result;
    // Works on the same manifest object as the messages below, so the row numbers in the array
    // stay valid for both.
    result.array = write_array_script(s, m);
    // A dry run stops here with the script and task table already written; the empty job id tells
    // the caller that nothing was submitted.
    if (result.array.members.empty() || s.dry_run) return result;
    const std::string sbatch = find_program("sbatch");
    if (sbatch.empty()) throw refusal("sbatch is not on PATH: this machine is no Slurm submit host (try --dry-run)");
    const captured out = run_captured({sbatch, "--parsable", result.array.script_path});
    if (out.status != 0) throw refusal("sbatch refused the array: " + first_line(out.output));
    std::string id = first_line(out.output);
    // Turns "1234;east" into "1234"; without a semicolon find gives npos and the whole text is
    // kept.
    id = id.substr(0, id.find(';')); // "JOBID;CLUSTER" on federated clusters
    result.job_id = id;
    const std::string ens = fs::absolute(s.dir).lexically_normal().string();
    // Saved first after the submission, so that the running array can still be found if a later
    // step fails.
    write_text(ens + "/slurm/job_id", id + "\n");
    for (std::size_t task = 0; task < result.array.members.size(); ++task) {
        member& row = m.members[result.array.members[task]];
        row.message = "in Slurm job " + id + "_" + std::to_string(task);
    }
    write_manifest(s.dir, m);
    // Comes last, so a refusal while waiting leaves the array submitted and its records written.
    if (s.wait) wait_for_array(id);
    return result;
}

namespace {

// States after which a task runs no more, unless someone queues it again.
bool has_ended(const std::string& state) {
    // A state not listed here counts as unfinished, so an unfamiliar one prolongs a wait and does
    // not end it early.
    static const char* const ended[] = {"BOOT_FAIL", "CANCELLED", "COMPLETED", "DEADLINE", "FAILED",
                                        "NODE_FAIL", "OUT_OF_MEMORY", "PREEMPTED", "TIMEOUT"};
    for (const char* e : ended) {
        if (state == e) return true;
    }
    return false;
}

// The -r option gives each array task its own line; otherwise pending tasks are folded into a
// range, which matches no single index. %K is that index and %T the state in full, as has_ended
// compares it.
captured job_tasks(const std::string& squeue, const std::string& job_id) {
    return run_captured({squeue, "-h", "-r", "-j", job_id, "--states=all", "-o", "%K %T"});
}

} // namespace

std::vector<std::pair<std::string, std::string>> unfinished_tasks(const std::string& squeue_output) {
    std::vector<std::pair<std::string, std::string>> found;
    std::istringstream lines(squeue_output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string task, state;
        if (!(fields >> task >> state)) continue;
        if (!has_ended(state)) found.emplace_back(task, state);
    }
    return found;
}

void wait_for_array(const std::string& job_id) {
    const std::string squeue = find_program("squeue");
    if (squeue.empty()) throw refusal("squeue is not on PATH: cannot wait for job " + job_id);
    int failures = 0;
    for (;;) {
        const captured out = job_tasks(squeue, job_id);
        if (out.status == 0) {
            failures = 0;
            // An empty listing also ends the wait, since it holds no unfinished task.
            if (unfinished_tasks(out.output).empty()) return;
        } else if (out.output.find("Invalid job id") != std::string::npos) {
            return; // gone from the controller's memory: long finished
        } else if (++failures >= 30) {
            throw refusal("squeue keeps failing while waiting for job " + job_id + ": " + first_line(out.output));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

std::vector<std::pair<std::string, std::string>> queued_members(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> found;
    std::string id = first_line(read_text(dir + "/slurm/job_id"));
    const std::string squeue = find_program("squeue");
    if (id.empty() || squeue.empty()) return found;
    std::map<std::string, std::string> member_of_task;
    std::istringstream tasks(read_text(dir + "/slurm/tasks.txt"));
    std::string task, member_id;
    while (tasks >> task >> member_id) member_of_task[task] = member_id;
    const captured out = job_tasks(squeue, id);
    if (out.status != 0) return found;
    for (const auto& [listed, state] : unfinished_tasks(out.output)) {
        // Indices are compared as text, which works because the table was written with plain
        // decimal numbers. A listed task that is not in the table is dropped.
        const auto at = member_of_task.find(listed);
        if (at != member_of_task.end()) found.emplace_back(at->second, state);
    }
    return found;
}

} // namespace ensemble
