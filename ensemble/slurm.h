// Running an ensemble on a Slurm cluster: one job array, one task per member
// that is not done, each stopped in time by USR1 before its limit, checkpointed
// and queued again.
#pragma once

#include <string>
#include <vector>

#include "ensemble/local_run.h"
#include "ensemble/manifest.h"

namespace ensemble {

struct slurm_settings {
    std::string dir;                     // the ensemble
    std::string partition;               // empty: the cluster's default
    std::string time;                    // --time of each task; empty: the partition's
    int max_running = 0;                 // %K throttle; 0: none
    int signal_before = 300;             // seconds before the limit that USR1 comes
    int checkpoint_every = 50;
    member_snapshots snapshots;           // what each member writes as it runs
    std::vector<std::string> sbatch_args; // more #SBATCH options, as given
    run_program program;
    bool dry_run = false;
    bool wait = false; // return when no task of the array is left in the queue
};

// The array's tasks: index i runs members[i].
struct slurm_array {
    std::string script_path;             // ENS/slurm/array.sbatch
    std::vector<std::size_t> members;    // manifest rows
    std::string script;
};

// Seconds of a time limit as sbatch --time takes it: M, M:S, H:M:S, D-H, D-H:M
// or D-H:M:S, each field 1 to 9 digits; -1 for none (UNLIMITED, INFINITE); -2
// for a text that is no time (it refuses nothing: the caller says why).
long long slurm_time_seconds(const std::string& text);

// The batch script for the members that are not done (empty members when all
// are), written to ENS/slurm/array.sbatch with ENS/slurm/tasks.txt. Refuses
// (refusal), before anything is written: a negative --max-running or
// --signal-before, a --checkpoint-every below 1, snapshot options that
// check_snapshots refuses, a --time that sbatch would not take or one that
// leaves a task no time before the USR1 of --signal-before (it would stop as
// it starts, again and again), an ensemble path, --partition or --sbatch-arg
// that a #SBATCH line cannot carry, a member that is missing, and a stopped
// member asked for other snapshots than it began with; then a file it cannot
// write.
slurm_array write_array_script(const slurm_settings& settings, const manifest& m);

struct submitted {
    slurm_array array;
    std::string job_id; // empty for a dry run or when nothing was left to run
};

// Writes ENS/slurm/array.sbatch and, unless a dry run, submits it with sbatch
// (ENS/slurm/job_id keeps the array's job id, ENS/slurm/tasks.txt the member of
// each task). Refuses (refusal) what read_manifest and write_array_script
// refuse, a machine without sbatch, and an array sbatch refuses, with its
// message; with `wait`, what wait_for_array refuses.
submitted submit_to_slurm(const slurm_settings& settings);

// Returns when no task of the job is left unfinished: every task squeue still
// knows has ended, or the controller has forgotten the job. Refuses (refusal)
// a machine without squeue, and squeue failing 30 times in a row.
void wait_for_array(const std::string& job_id);

// The tasks of `squeue -h -r --states=all -o "%K %T"` output that have not
// ended, as (task, state) pairs in the order listed. A task being queued again
// (REQUEUED, REQUEUE_HOLD, ...) or held has not ended; squeue's default
// listing leaves those states out, which is why the wait asks for all of them.
// A line without a task and a state is passed over; nothing is refused.
std::vector<std::pair<std::string, std::string>> unfinished_tasks(const std::string& squeue_output);

// Array task states from squeue, by member id, for the last submitted array
// ("PENDING", "RUNNING", ...); empty when squeue is missing, fails or knows
// none, so that status and run work off a cluster too. Refuses (refusal) only
// when an squeue found cannot be started.
std::vector<std::pair<std::string, std::string>> queued_members(const std::string& dir);

} // namespace ensemble
