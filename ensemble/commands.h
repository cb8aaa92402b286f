// vegdune-ensemble's commands: create, run, submit and status, each from its
// settings as the command line read them, saying on standard output (and of a
// run on standard error) what it does. Each returns the program's exit status
// and refuses with `refusal` (one line, no program name).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ensemble/create.h"
#include "ensemble/local_run.h"
#include "ensemble/slurm.h"

namespace ensemble {

// "Settings --vary accepts: ..." for the help of create.
std::string settings_help();
// The command as the ensemble records it: vegdune-ensemble and each argument shell-quoted.
std::string quoted_command(int argc, const char* const* argv);

// create's settings with --vary, --seeds and the fixed vegdune-init options
// still as written; create_command reads them before anything is made.
struct create_request {
    create_settings settings;      // all but init_options, vary, seeds and init_program
    std::vector<std::string> vary; // NAME=V1,V2,... each
    std::string seeds = "1";       // a list and ranges
    std::map<std::string, std::string> init_given; // setting name (as --vary has it) -> value, of those given
    std::vector<std::string> periods;              // vegdune-init --period, each
};

// Makes the members and the manifest, handing on to vegdune-init the options
// given: --preset first (unless empty), then the others in the order of
// known_settings, then each --period. Refuses a --vary or --seeds that does
// not read, a missing vegdune-init beside this program, and whatever
// create_ensemble refuses.
int create_command(const create_request& request);

// Runs the members that are not done on this machine; the run program and
// whether standard error is a terminal are found here. Returns 0,
// EXIT_REFUSED when a member failed, or 128 + the signal that stopped the
// ensemble. Refuses a directory that is no ensemble, members still in a Slurm
// job, a missing or failing vegdune-run, and whatever run_locally refuses.
int run_command(local_settings settings);

struct submit_request {
    bool slurm = false;     // --slurm: the one scheduler so far
    slurm_settings settings; // all but the run program
};

// Writes the job array of the members that are not done and, unless a dry
// run, submits it (with `wait`, then prints the status). Refuses a submission
// without --slurm, a directory that is no ensemble, members still in a Slurm
// job, a missing or failing vegdune-run, and whatever submit_to_slurm refuses.
int submit_command(const submit_request& request);

// Each member's state as a table, and the count of each state. Refuses a
// directory that is no ensemble.
int status_command(const std::string& dir);

} // namespace ensemble
