/*
 * Gives a test a scratch directory and runs programs in it. write_run fills the directory through
 * run_dir::write, while run_vegdune and run_shell build a command line and pass it to run_command,
 * which forks, gathers the child's standard output through a pipe and returns it with the exit
 * status. The run_dir must outlive the commands that use it, as its destructor deletes the whole
 * tree. fail takes its reason from errno.
 */
#include "support/run_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <algorithm>

namespace fs = std::filesystem;

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

} // namespace

run_dir::run_dir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; otherwise the pattern would start at the root directory.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vegdune-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X's, so it needs a writable copy that ends in a
    // null character. The final path is read back from the same buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) fail("cannot make a temporary directory from " + pattern);
    path_ = buffer.data();
}

run_dir::~run_dir() {
    // With an error code, a failed removal is reported rather than thrown; an exception leaving a
    // destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void run_dir::write(const std::string& name, const std::string& content) const {
    const fs::path target = file(name);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out << content;
    // Closing flushes the buffered text first, so a write that fails only at that point still
    // shows in the check below.
    out.close();
    if (!out) fail("cannot write " + target.string());
}

std::string run_dir::read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    if (!in) fail("cannot read " + file(name));
    std::ostringstream text;
    // For an empty file this sets the failure bit of text, since nothing was copied, but str()
    // still returns an empty string.
    text << in.rdbuf();
    return text.str();
}

bool run_dir::exists(const std::string& name) const {
    std::error_code ignored;
    return fs::exists(file(name), ignored);
}

void run_dir::remove(const std::string& name) const {
    std::error_code ignored;
    fs::remove(file(name), ignored);
}

void run_dir::make_dir(const std::string& name) const { fs::create_directories(file(name)); }

std::vector<std::string> run_dir::list(const std::string& sub) const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(sub.empty() ? path_ : file(sub))) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void write_run(const run_dir& dir, const run_files& files) {
    dir.write("scenario_filenames.txt", files.scenario_name + " " + files.parameter_name + " " +
                                            files.height_name + " " + files.vegetation_name + " " +
                                            files.change_name + "\n");
    dir.write(files.scenario_name, files.scenario);
    dir.write(files.parameter_name, files.parameters);
    dir.write(files.height_name, files.heights);
    dir.write(files.vegetation_name, files.vegetation);
    dir.write(files.change_name, files.changes);
}

std::string good_transcript(const std::string& scenario_output) {
    return "\n\n\nstart loading  .....  loading complete\n\nstart scenario execution\n\n" + scenario_output +
           "\n\nstart saving  .....  saving complete\n\nExecuted succesfully!\n\n\n\n";
}

run_result run_command(const std::string& dir, const std::vector<std::string>& argv) {
    if (argv.empty()) throw std::invalid_argument("run_command needs a program");
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) fail("pipe");
    // The pointers borrow the strings of argv. The array is built before the fork because the
    // child may not allocate memory.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t child = ::fork();
    if (child < 0) fail("fork");
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::close(pipe_ends[0]);
        if (::dup2(pipe_ends[1], STDOUT_FILENO) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
        ::close(pipe_ends[1]);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_ends[1]);
    // The output is read to its end before the wait: a child that fills the pipe blocks until it
    // is read, so waiting first could hang both. The end is seen only once every write end is
    // closed, the parent's own included.
    run_result result;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
        if (got > 0) {
            result.output.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(pipe_ends[0]);
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR) fail("waitpid");
    }
    // 126 means the child could not set up its output or directory, 127 that the program could not
    // be started. A death by signal 9 gives 128 + 9 = 137.
    if (WIFEXITED(wait_status)) {
        result.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        result.status = 128 + WTERMSIG(wait_status);
    }
    return result;
}

const char* vegdune_binary() { return VEGDUNE_BINARY; }

run_result run_vegdune(const run_dir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{vegdune_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(dir.path(), argv);
}

run_result run_shell(const run_dir& dir, const std::string& script) {
    // The program's path goes in as $VEGDUNE through a positional parameter
    // rather than the environment, so the child inherits nothing new.
    return run_command(dir.path(), {"/bin/sh", "-c", "VEGDUNE=\"$0\"; " + script, vegdune_binary()});
}

} // namespace test_support
