/*
 * Runs the members of an ensemble that are not done as child processes of the run program, a set
 * number at a time, from one loop in the calling thread. run_locally takes a lock on the ensemble,
 * reads the manifest, brings each member's state up to date from its files and queues what is
 * left; member_pool then starts children, waits for signals, collects those that ended and writes
 * the changed states back to the manifest. The lock comes before the manifest is read, and the
 * refusals come before the first child starts. The pool and run_locally share one manifest and one
 * summary by reference.
 */
#include "ensemble/local_run.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <thread>

#include "ensemble/member_checks.h"
#include "ensemble/plan.h"
#include "ensemble/process.h"
#include "observe/run_record.h"
#include "rundir/run_directory.h"
#include "model/model.h"

namespace ensemble {

namespace {

using clock_type = std::chrono::steady_clock;

std::string path_in(const std::string& dir, const std::string& name) { return dir + "/" + name; }

// Replaces the whole file, so it holds one line: "running" while the member runs, then a number.
// observe_member reads that line back to tell the member's state.
void write_exit_status(const std::string& member_path, const std::string& text) {
    std::ofstream out(path_in(member_path, EXIT_STATUS_NAME), std::ios::trunc);
    out << text << "\n";
}

// Holds the ensemble for one runner at a time; released when the process ends.
class ensemble_lock {
public:
    explicit ensemble_lock(const std::string& dir) {
        const std::string path = path_in(dir, ".run.lock");
        // O_CLOEXEC closes the descriptor when a child starts its program. Without it a member
        // that outlives the runner would keep the lock held.
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0) throw refusal("cannot open " + path);
        // LOCK_NB refuses at once instead of waiting for the other runner. The lock belongs to the
        // open file and not to its presence on disk, so a .run.lock left behind by a runner that
        // died blocks nobody.
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            throw refusal(dir + " is being run by another process already");
        }
    }
    ~ensemble_lock() { ::close(fd_); }
    ensemble_lock(const ensemble_lock&) = delete;
    ensemble_lock& operator=(const ensemble_lock&) = delete;

private:
    int fd_ = -1;
};

// Blocks the stop signals and SIGCHLD for the runner's thread, which takes them with sigtimedwait.
class blocked_signals {
public:
    // Blocked signals stay pending until wait takes them, so one that arrives while the loop is
    // launching or saving is neither lost nor able to interrupt that work.
    blocked_signals() {
        sigemptyset(&set_);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&set_, s);
        pthread_sigmask(SIG_BLOCK, &set_, &previous_);
    }
    ~blocked_signals() {
        // Signals that came after the last wait are dropped, not delivered late.
        timespec zero{0, 0};
        // A zero timeout makes sigtimedwait fail as soon as nothing is pending, which ends the
        // loop. A stop signal left pending would be delivered the moment the old mask returns and
        // could end the process before the caller has its summary.
        while (sigtimedwait(&set_, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    blocked_signals(const blocked_signals&) = delete;
    blocked_signals& operator=(const blocked_signals&) = delete;
    // The next signal within `timeout`, 0 when none came.
    int wait(std::chrono::milliseconds timeout) const {
        // The nanoseconds must stay below one second, hence the split: 500 ms becomes {0,
        // 500000000} and 1000 ms becomes {1, 0}.
        timespec t{static_cast<time_t>(timeout.count() / 1000), static_cast<long>(timeout.count() % 1000) * 1000000};
        const int s = sigtimedwait(&set_, nullptr, &t);
        // A timeout and an interrupted wait both give -1, and both are told as 0; the caller's
        // loop comes round again in either case.
        return s > 0 ? s : 0;
    }

private:
    sigset_t set_;
    sigset_t previous_;
};

struct running_member {
    std::size_t index;
    clock_type::time_point started;
};

} // namespace

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and 3723.4 gives "1:02:03".
// A negative value, which status_line uses for an estimate it cannot make yet, gives "--:--".
std::string clock_text(double seconds) {
    if (seconds < 0 || seconds > 1e8) return "--:--";
    const long s = static_cast<long>(seconds + 0.5);
    if (s >= 3600) return format_message("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    return format_message("%ld:%02ld", s / 60, s % 60);
}

run_program probe_run_program(const std::string& path) {
    run_program program{path, false};
    const captured help = run_captured({path, "--help"});
    if (help.status != 0) throw refusal(path + " --help failed (status " + std::to_string(help.status) + ")");
    // Both options must appear in the help text, because member_options passes them together.
    program.resumes = help.output.find("--resume") != std::string::npos &&
                      help.output.find("--checkpoint-every") != std::string::npos;
    return program;
}

void check_snapshots(const member_snapshots& snapshots) {
    if (snapshots.every < 0) throw refusal("--every must be 1 or more iterations");
    // With an interval given, both other settings have snapshots to act on, so nothing is left to
    // refuse.
    if (snapshots.every > 0) return;
    if (snapshots.netcdf) throw refusal("--netcdf records the snapshots of --every N in a series: give --every");
    if (!snapshots.pictures) throw refusal("--no-pictures leaves the pictures out of the snapshots of --every N: give --every");
}

// With a program that resumes, a checkpoint interval of 50 and snapshots every 10 without
// pictures, this gives --resume --checkpoint-every 50 --every 10 --no-pictures --progress none.
std::vector<std::string> member_options(const run_program& program, int checkpoint_every,
                                        const member_snapshots& snapshots) {
    std::vector<std::string> options;
    if (program.resumes) {
        options.insert(options.end(), {"--resume", "--checkpoint-every", std::to_string(checkpoint_every)});
    }
    if (snapshots.every > 0) {
        options.insert(options.end(), {"--every", std::to_string(snapshots.every)});
        if (snapshots.netcdf) options.emplace_back("--netcdf");
        if (!snapshots.pictures) options.emplace_back("--no-pictures");
    }
    options.insert(options.end(), {"--progress", "none"});
    return options;
}

std::vector<std::string> member_command(const run_program& program, const std::string& member_path, int seed,
                                        int checkpoint_every, const member_snapshots& snapshots) {
    std::vector<std::string> argv{program.path, member_path, "--seed", std::to_string(seed)};
    for (std::string& option : member_options(program, checkpoint_every, snapshots)) argv.push_back(std::move(option));
    return argv;
}

void refuse_changed_snapshots(const std::string& ensemble_dir, const manifest& m, const std::vector<std::size_t>& rows,
                              const member_snapshots& snapshots, const run_program& program) {
    // Without --every no interval is passed to compare, and a program that cannot resume starts
    // each member from its beginning, where a new interval does no harm.
    if (snapshots.every <= 0 || !program.resumes) return;
    for (const std::size_t i : rows) {
        const member& row = m.members[i];
        const std::string path = path_in(ensemble_dir, row.dir);
        // A member without checkpoints has nothing to go on from, so it may begin with the new
        // interval.
        if (tools::find_checkpoints(path).empty()) continue;
        std::optional<tools::run_record> record;
        try {
            record = tools::run_record::read(path);
        } catch (const tools::tool_error&) {
            continue; // the member's own run will say what is wrong with its record
        }
        if (!record || record->snapshot_every() == snapshots.every) continue;
        // The interval on record chooses the advice: 20 suggests "--every 20 or without --every",
        // while 0 leaves only "without --every". The first member that differs ends the check.
        const int had = record->snapshot_every();
        throw refusal("member " + row.id + " goes on from its checkpoint " +
                      (had > 0 ? "with snapshots every " + std::to_string(had) + " iterations"
                               : std::string("without snapshots")) +
                      ", as it began: run again " +
                      (had > 0 ? "with --every " + std::to_string(had) + " or " : std::string()) +
                      "without --every; nothing was started");
    }
}

namespace {

// The members that are not done, in manifest order; each member's state is
// brought up to date from its files, and those done are counted in `summary`.
std::deque<std::size_t> members_to_run(const std::string& dir, manifest& m, local_summary& summary) {
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < m.members.size(); ++i) {
        member& row = m.members[i];
        // Nobody else runs it (the lock says so), so a member left running was stopped.
        if (row.state == member_state::running) row.state = member_state::stopped;
        // The corrected state goes in, so a run record that still says "running" comes out as
        // stopped. An exit status file that still says "running" gives running again, but that is
        // not done either, so the member is queued all the same.
        const observed seen = observe_member(path_in(dir, row.dir), row.state, row.message);
        row.state = seen.state;
        row.message = seen.message;
        if (is_done(row.state)) {
            ++summary.done;
        } else {
            // Failed and stopped members are queued like pending ones, so calling the runner again
            // also retries the failures.
            queue.push_back(i);
        }
    }
    return queue;
}

// What this run will do: the counts, and what the members done already or the run program leave out.
void say_plan(const local_settings& settings, std::size_t members, int skipped, std::size_t to_run, int jobs,
              std::ostream& progress) {
    progress << "ensemble " << settings.dir << ": " << members << (members == 1 ? " member, " : " members, ")
             << skipped << " done already, " << to_run << " to run, " << jobs << " at a time" << std::endl;
    if (settings.snapshots.every > 0 && skipped > 0) {
        progress << "note: --every gives snapshots to the members that run; the " << skipped
                 << (skipped == 1 ? " member" : " members") << " done already keep what they have (make them anew with "
                 << "create --force to run them with snapshots)" << std::endl;
    }
    if (!settings.program.resumes && to_run > 0) {
        progress << "note: " << settings.program.path
                 << " has no --resume; an interrupted member starts again from its beginning" << std::endl;
    }
}

// The members of one run on this machine: who waits, who runs, what is done,
// the status line, and the manifest written as they change. The stop signals
// are blocked from its making to its end and taken only while it waits.
class member_pool {
public:
    member_pool(const local_settings& settings, std::ostream& progress, manifest& m, local_summary& summary,
                std::deque<std::size_t> queue, int jobs)
        : settings_(settings), progress_(progress), m_(m), summary_(summary), queue_(std::move(queue)), jobs_(jobs) {}

    // Runs the queue to its end, or until a stop signal has stopped every running member.
    void run() {
        // Each turn fills the free places, saves, waits for a signal and collects the children
        // that ended. After a stop signal the queue is empty, so the loop goes on just until the
        // last running child has been collected.
        while (!queue_.empty() || !running_.empty()) {
            while (!stopping_ && !queue_.empty() && static_cast<int>(running_.size()) < jobs_) {
                // A launch that fails adds nothing to running_, so the place stays free and the
                // next member in the queue is tried at once.
                launch(queue_.front());
                queue_.pop_front();
            }
            save(false);
            // Nothing running here means the queue is empty too, since the loop above stops early
            // only when the places are full. The outer test then ends the run without a needless
            // wait.
            if (running_.empty()) continue;
            // SIGCHLD ends the wait as soon as a child ends. The timeout is for the other work of
            // a turn: redrawing the status line and writing a manifest change that save put off.
            const int s = signals_.wait(std::chrono::milliseconds(settings_.terminal ? 500 : 1000));
            if (s == SIGINT || s == SIGTERM || s == SIGHUP) stop_on(s);
            reap();
            if (settings_.terminal) show("");
        }
    }

    // The manifest written and the last line said.
    void close() {
        // Writes whatever change the once-a-second limit was still holding back.
        save(true);
        if (settings_.terminal && line_width_ > 0) progress_ << "\n";
        const double elapsed = std::chrono::duration<double>(clock_type::now() - start_time_).count();
        progress_ << format_message("ensemble %s: %d of %zu done, %d failed, %d stopped; %s", settings_.dir.c_str(),
                                    summary_.done, m_.members.size(), summary_.failed, summary_.stopped,
                                    clock_text(elapsed).c_str())
                  << std::endl;
    }

private:
    // Estimates the time left from the mean of the members done in this call, counting a running
    // member as half done. With a mean of 60 s, 4 queued, 2 running and 2 jobs it is 60 * (4 + 1)
    // / 2 = 150 s, shown as "2:30". Until a first member is done it stays -1, shown as "--:--".
    std::string status_line() const {
        const std::size_t left_members = queue_.size() + running_.size();
        double left = -1;
        if (member_runs_ > 0) {
            const double mean = member_seconds_ / member_runs_;
            // No more members can run side by side than are left: with 4 jobs and one member still
            // running the divisor is 1, not 4. The lower bound of 1 keeps it from being zero.
            const double parallel =
                static_cast<double>(std::min<std::size_t>(jobs_, std::max<std::size_t>(1, left_members)));
            left = mean * (static_cast<double>(queue_.size()) + 0.5 * static_cast<double>(running_.size())) / parallel;
        }
        return format_message("%d/%zu done, %zu running, %d failed, %s left", summary_.done, m_.members.size(),
                              running_.size(), summary_.failed, clock_text(left_members == 0 ? 0 : left).c_str());
    }

    // On a terminal the status line is redrawn, an event printed above it; else each event is a line with the status.
    void show(const std::string& event) {
        if (settings_.terminal) {
            std::string line = status_line();
            if (!event.empty()) {
                // Blanks out the old status line first, as an event shorter than it would leave
                // its tail on the screen.
                progress_ << "\r" << std::string(line_width_, ' ') << "\r" << event << "\n";
            }
            // Pads with spaces up to the previous width, so a line of 37 characters drawn over one
            // of 40 gets 3 spaces and leaves no old characters behind.
            progress_ << "\r" << line << std::string(line_width_ > line.size() ? line_width_ - line.size() : 0, ' ');
            line_width_ = line.size();
            progress_ << std::flush;
        } else if (!event.empty()) {
            progress_ << event << " (" << status_line() << ")" << std::endl;
        }
    }

    // The manifest, at most once a second unless `now`.
    void save(bool now) {
        if (!manifest_dirty_) return;
        // A change put off here keeps the manifest dirty, so a later turn of the loop or close
        // writes it.
        if (!now && clock_type::now() - last_write_ < std::chrono::seconds(1)) return;
        write_manifest(settings_.dir, m_);
        last_write_ = clock_type::now();
        manifest_dirty_ = false;
    }

    // For members that never became a process: they count as failed but not as ran, and they do
    // not enter running_.
    void fail(member& row, const std::string& message) {
        row.state = member_state::failed;
        row.message = message;
        ++summary_.failed;
        manifest_dirty_ = true;
        show(row.id + " failed: " + row.message);
    }

    void launch(std::size_t index) {
        member& row = m_.members[index];
        const std::string path = path_in(settings_.dir, row.dir);
        const std::string log = path_in(path, RUN_LOG_NAME);
        const std::string missing = member_missing(settings_.dir, row);
        // Nothing to start: said as what it is, not as a program that could not be found.
        if (!missing.empty()) return fail(row, missing);
        {
            // Appends, so the log keeps the output of earlier attempts, with this line marking
            // where the new one begins.
            std::ofstream out(log, std::ios::app);
            out << "# vegdune-ensemble: member " << row.id << ", seed " << row.seed << "\n";
        }
        // Set before the start, so that observe_member tells the member as running from then on.
        // finish, or the handler below when the start fails, puts a number in its place.
        write_exit_status(path, "running");
        try {
            const pid_t pid =
                spawn(member_command(settings_.program, path, row.seed, settings_.checkpoint_every, settings_.snapshots),
                      {log, true});
            running_[pid] = {index, clock_type::now()};
            row.state = member_state::running;
            row.message.clear();
            ++summary_.ran;
            manifest_dirty_ = true;
        } catch (const refusal& cannot) {
            // 127 is the shell's status for a command it cannot find; state_of_exit reads it as a
            // failure, so the file agrees with the state set here.
            write_exit_status(path, "127");
            fail(row, cannot.what());
        }
    }

    // Each member checkpoints and stops on the signal; nothing new starts.
    void stop_on(int s) {
        // A second stop signal is passed on again to the children still running, though it is
        // announced only once. SIGHUP goes on as SIGTERM.
        for (const auto& child : running_) ::kill(child.first, s == SIGHUP ? SIGTERM : s);
        if (!stopping_) {
            show(format_message("stopping on signal %d: waiting for %zu running member%s to checkpoint", s,
                                running_.size(), running_.size() == 1 ? "" : "s"));
        }
        stopping_ = true;
        summary_.signal = s;
        // Members still waiting keep the state they had and are not counted as stopped; the next
        // call queues them again.
        queue_.clear();
    }

    // Every running member that has ended, finished.
    void reap() {
        // Asks after each known child by its pid, because several children that end close together
        // may raise a single SIGCHLD. The iterator moves on before finish erases the entry it
        // stood on.
        for (auto it = running_.begin(); it != running_.end();) {
            int wait_status = 0;
            const pid_t pid = it->first;
            ++it;
            pid_t reaped;
            // WNOHANG returns 0 for a child that is still running, which leaves it for a later
            // turn.
            while ((reaped = ::waitpid(pid, &wait_status, WNOHANG)) < 0 && errno == EINTR) {
            }
            if (reaped == pid) finish(pid, wait_status);
        }
    }

    void finish(pid_t pid, int wait_status) {
        // A copy, since the entry is erased on the next line while its index and start time are
        // still needed.
        const running_member done = running_.at(pid);
        running_.erase(pid);
        member& row = m_.members[done.index];
        const std::string path = path_in(settings_.dir, row.dir);
        const int code = exit_code(wait_status);
        write_exit_status(path, std::to_string(code));
        // state_of_exit takes the bare signal number for a killed child and the exit code
        // otherwise, with the flag to tell them apart: SIGTERM arrives as 15 with true, an exit
        // with 143 as 143 with false.
        observed seen = state_of_exit(WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : code, WIFSIGNALED(wait_status),
                                      path_in(path, RUN_LOG_NAME));
        row.state = seen.state;
        row.message = seen.message;
        const double seconds = std::chrono::duration<double>(clock_type::now() - done.started).count();
        if (is_done(row.state)) {
            ++summary_.done;
            // Only members that are done feed the mean; a quick failure or a stop halfway would
            // make the estimate of the time left too short.
            member_seconds_ += seconds;
            ++member_runs_;
        } else if (row.state == member_state::failed) {
            ++summary_.failed;
        } else {
            ++summary_.stopped;
        }
        manifest_dirty_ = true;
        // On a terminal the status line tells of members that complete; failures and stops get a line each.
        const std::string event =
            format_message("%s %s after %s", row.id.c_str(), state_name(row.state), clock_text(seconds).c_str()) +
            (row.message.empty() ? "" : ": " + row.message);
        // An empty event only redraws the status line, where the count of members done has already
        // gone up.
        show(settings_.terminal && row.state == member_state::complete ? std::string() : event);
    }

    // The pool owns none of these four, so they must outlive it; run_locally keeps the manifest
    // and the summary as locals declared before the pool.
    const local_settings& settings_;
    std::ostream& progress_;
    manifest& m_;
    local_summary& summary_;
    std::deque<std::size_t> queue_;
    const int jobs_;
    // Made with the pool and so before the first child starts: the end of a very short run is
    // still seen.
    blocked_signals signals_;
    std::map<pid_t, running_member> running_;
    const clock_type::time_point start_time_ = clock_type::now();
    double member_seconds_ = 0; // of the members that ran to their end here
    int member_runs_ = 0;
    clock_type::time_point last_write_{}; // the first change is written at once
    // True from the start, so that the states members_to_run brought up to date are written even
    // when no member is left to run.
    bool manifest_dirty_ = true;
    std::size_t line_width_ = 0;
    bool stopping_ = false;
};

} // namespace

local_summary run_locally(const local_settings& settings, std::ostream& progress) {
    // Taken before the manifest is read, since another runner could still be changing the states
    // in it. Declared first, it is released last, after the pool is gone.
    ensemble_lock lock(settings.dir);
    manifest m = read_manifest(settings.dir);
    // hardware_concurrency may return 0 when the number is unknown, hence at least one job.
    const int jobs = settings.jobs > 0 ? settings.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (settings.checkpoint_every < 1) throw refusal("--checkpoint-every must be 1 or more iterations");
    check_snapshots(settings.snapshots);

    local_summary summary;
    std::deque<std::size_t> queue = members_to_run(settings.dir, m, summary);
    // Checks only the queued members, and before the pool exists, so a refusal leaves the manifest
    // file as it was.
    refuse_changed_snapshots(settings.dir, m, {queue.begin(), queue.end()}, settings.snapshots, settings.program);
    // At this point summary.done counts just the members skipped as done already; the pool adds to
    // the same counter later. The queue's size must be read before the queue is moved into the
    // pool.
    say_plan(settings, m.members.size(), summary.done, queue.size(), jobs, progress);

    member_pool pool(settings, progress, m, summary, std::move(queue), jobs);
    pool.run();
    pool.close();
    return summary;
}

} // namespace ensemble
