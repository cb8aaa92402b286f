// The one process-level piece of a run: the signals that ask a run to stop.
// SIGINT (Ctrl-C), SIGTERM (what a scheduler sends first), SIGUSR1 (what a
// cluster job is sent before its time limit) and SIGXCPU (a CPU-time limit)
// only set a flag; the run reads it before every event and stops at that
// event boundary, so it can save a checkpoint and its results whole.
// SIGXFSZ (a file-size limit, ulimit -f) is ignored while they are installed:
// a write past the limit then fails with EFBIG where it is made, and that
// write's own check refuses it (the save leaves no temporary and changes no
// result; the record says how the run ended) instead of the process dying
// wherever the write happens to be.
#pragma once

#include <atomic>
#include <string>

class stop_signals {
public:
    // Installs the handlers; the ones in place before come back at destruction
    // (when held, the signals are also left blocked, so that a late one of a
    // burst cannot kill the process on its way out).
    // One at a time in a process: a second is refused (std::logic_error,
    // "stop signals are installed already").
    stop_signals();
    ~stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;

    // The flag for run_request::stop_request.
    const std::atomic<bool>* request() const;
    // The first signal caught, 0 while none.
    int caught() const;
    // From now on these signals are ignored (while the stop path saves: the
    // save is atomic anyway, but a second Ctrl-C should not end it half-way).
    void hold();

private:
    struct saved;
    saved* previous_;
    bool held_ = false;
};

// For programs that write files without installing stop_signals: from now on
// a write past a file-size limit fails with EFBIG instead of killing the process.
void ignore_file_size_signal();

// "SIGTERM" and so on; "signal N" for others.
std::string signal_name(int signal);
