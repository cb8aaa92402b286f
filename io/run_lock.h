// One run a directory: whoever runs, resumes or saves a run holds an exclusive
// lock on the run directory for as long as it works there, so that two runs
// cannot mix their results, snapshots and records in one directory.
//
// The lock is an flock(2) on DIR/.vegdune.lock, which holds the holder's
// process id and program name for the refusal to name. The kernel lets go of
// it when the holder ends however it ends, so the file of a process that died
// never blocks: only a live holder does. The file is removed on release.
#pragma once

#include <string>

class run_lock {
public:
    // Takes the lock of `dir` for `program`. Refuses (run_refused) when a
    // live process holds it, in one line naming the holder:
    // "Run directory in use: DIR is being worked on by vegdune-run (process 4242); ...".
    // A directory where no lock file can be made (read-only, gone) is not
    // locked: nothing can be written there by anyone, and loading or saving
    // reports what is wrong as before.
    run_lock(const std::string& dir, const std::string& program);
    ~run_lock();
    run_lock(const run_lock&) = delete;
    run_lock& operator=(const run_lock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::string path_;
};

constexpr const char* RUN_LOCK_NAME = ".vegdune.lock";
