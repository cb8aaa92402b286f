// Child processes of the ensemble: the run programs it starts and waits for.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ensemble {

// The directory of the running executable (/proc/self/exe), where the other
// programs of this system are installed beside it.
std::string own_directory();
// `name` beside the running executable; refuses when it is not there.
std::string sibling_program(const std::string& name);

struct spawn_options {
    std::string output;    // append standard output and error to this file; empty: inherit
    bool own_group = true; // a process group of its own, so a terminal's Ctrl-C reaches only the ensemble
};

// Starts `argv` (argv[0] a path); the child gets default signal handling and an
// empty signal mask whatever the caller has blocked. Refuses when it cannot start.
pid_t spawn(const std::vector<std::string>& argv, const spawn_options& options);

struct captured {
    int status = -1;       // exit status, or 128 + signal
    std::string output;    // standard output and error together
};
// Runs `argv` to its end and returns what it printed.
captured run_captured(const std::vector<std::string>& argv);

// The exit status of a waitpid() status: the code, or 128 + the signal.
int exit_code(int wait_status);

// Shell word: quoted when it holds anything a shell would read.
std::string shell_quoted(const std::string& word);

} // namespace ensemble
