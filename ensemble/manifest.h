// ENS/manifest.csv: one row per member (id, the varied values, seed,
// directory, state, message), and a member's state from its run records.
#pragma once

#include <string>
#include <vector>

#include "io/run_files.h"

namespace ensemble {

constexpr const char* MANIFEST_NAME = "manifest.csv";
// Beside the run record: the exit status of the member's last run, written by
// whoever ran it (this machine or a Slurm task), so that any machine can tell.
constexpr const char* EXIT_STATUS_NAME = "exit_status.txt";
using ::RUN_RECORD_NAME;
constexpr const char* RUN_LOG_NAME = "run.log";

enum class member_state {
    pending,  // never run
    running,  // a run is under way
    stopped,  // stopped by a signal (Ctrl-C, a time limit); runs on from its checkpoint
    complete, // ran to its last iteration, results saved
    ended,    // the model could not go on and the landscape was saved as it stood (status 2)
    failed,   // refused or crashed; the message says why
};

const char* state_name(member_state state);
member_state state_from_name(const std::string& name); // refuses (refusal) an unknown name
// Complete or ended: running it again would give the same results.
bool is_done(member_state state);

struct member {
    std::string id;
    std::vector<std::string> values; // one per varied name
    int seed = 0;
    std::string dir;                 // relative to the ensemble
    member_state state = member_state::pending;
    std::string message;
};

struct manifest {
    std::vector<std::string> names; // the varied settings, in --vary order
    std::vector<member> members;
};

// Writes DIR/manifest.csv whole and renames it into place; refuses (refusal)
// when it cannot write or rename it.
void write_manifest(const std::string& ensemble_dir, const manifest& m);
// Refuses (refusal) a missing or malformed manifest with a line naming it: no
// manifest ("not an ensemble"), an empty one, a wrong header, a row of another
// field count, a seed that is not plain digits, an unknown state, and the rows
// check_members refuses.
manifest read_manifest(const std::string& ensemble_dir);
bool has_manifest(const std::string& ensemble_dir);

// CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& text);
// One CSV record split into its fields; a quoted field may hold commas and doubled quotes.
std::vector<std::string> csv_split(const std::string& line);

// What the member's files say about it: the run record when there is one,
// else the exit status its last run left and whether its results exist.
// `recorded` is the manifest's state, kept when the files say nothing.
struct observed {
    member_state state;
    std::string message;
    long long iterations_done = -1;  // from the run record, -1 when unknown
    long long iterations_asked = -1;
};
observed observe_member(const std::string& member_path, member_state recorded, const std::string& recorded_message);

// A run's exit status as a member state and message (128 + signal: stopped).
observed state_of_exit(int status, bool signalled, const std::string& log_path);

// A whole small file of the ensemble written (refusal when it cannot be) and read
// (empty when it cannot be).
void write_text(const std::string& path, const std::string& text);
std::string read_text(const std::string& path);

} // namespace ensemble
