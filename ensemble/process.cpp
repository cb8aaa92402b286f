/*
 * Starts other programs with posix_spawn and collects their results. One path starts a child and
 * leaves the waiting to the caller, with output sent to a file if asked; the other reads
 * everything the child prints through a pipe and waits for it to end. Both read standard input
 * from /dev/null and share one start routine, which resets the signals. Helpers find programs
 * beside the running one and quote words for a shell.
 */
#include "ensemble/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include "ensemble/plan.h"

extern char** environ;

namespace ensemble {

std::string own_directory() {
    std::vector<char> path(PATH_MAX + 1);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), PATH_MAX);
    if (n <= 0) throw refusal("cannot find the running program (/proc/self/exe)");
    // readlink writes no terminating null, so the length has to come from its result.
    std::string self(path.data(), static_cast<std::size_t>(n));
    return self.substr(0, self.rfind('/'));
}

std::string sibling_program(const std::string& name) {
    const std::string path = own_directory() + "/" + name;
    if (::access(path.c_str(), X_OK) != 0) throw refusal(name + " is not installed beside this program (" + path + ")");
    return path;
}

namespace {

// Frees the spawn structures on every way out, including a refusal thrown by start. Not copyable,
// since a copy would destroy them twice.
struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    spawn_setup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~spawn_setup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;
};

pid_t start(const std::vector<std::string>& argv, spawn_setup& setup, bool own_group) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (own_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 means a new group whose id is the child's own pid.
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setflags(&setup.attributes, flags);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    std::vector<char*> args;
    // posix_spawn wants char* for historical reasons. The pointers are into `argv`, which must
    // stay unchanged until the call returns.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0].c_str(), &setup.actions, &setup.attributes, args.data(), environ);
    // posix_spawn returns the error number itself; errno is not the place to look.
    if (error != 0) throw refusal("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

} // namespace

pid_t spawn(const std::vector<std::string>& argv, const spawn_options& options) {
    spawn_setup setup;
    if (!options.output.empty()) {
        posix_spawn_file_actions_addopen(&setup.actions, 1, options.output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // File actions run in the order added: output must be open on 1 before 2 is made a copy of
        // it.
        posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
    }
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    return start(argv, setup, options.own_group);
}

int exit_code(int wait_status) {
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // A child killed by signal 9 gives 137, as a shell reports it.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

captured run_captured(const std::vector<std::string>& argv) {
    int pipe_ends[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the copies dup2 makes on 1
    // and 2 stay open.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw refusal(std::string("cannot make a pipe: ") + std::strerror(errno));
    spawn_setup setup;
    posix_spawn_file_actions_adddup2(&setup.actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&setup.actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    try {
        pid = start(argv, setup, false);
    } catch (...) {
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        throw;
    }
    ::close(pipe_ends[1]);
    captured result;
    char buffer[4096];
    // The parent's write end is closed by now, else the read would never see the end. Reading
    // comes before waiting, because a child that fills the pipe would block and never exit.
    for (;;) {
        const ssize_t n = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_ends[0]);
    int wait_status = 0;
    while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
    }
    result.status = exit_code(wait_status);
    return result;
}

std::string shell_quoted(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:,@%+") ==
                             std::string::npos) {
        return word;
    }
    std::string text = "'";
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: it's becomes 'it'\''s'. An empty word becomes ''.
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

} // namespace ensemble
