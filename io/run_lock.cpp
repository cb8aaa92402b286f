#include "io/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "model/model.h"

namespace {

std::string lock_path(const std::string& dir) {
    if (dir.empty()) return RUN_LOCK_NAME;
    return dir.back() == '/' ? dir + RUN_LOCK_NAME : dir + "/" + RUN_LOCK_NAME;
}

// "vegdune-run (process 4242)" from the holder's lock file; the holder may be
// between taking the lock and writing its name.
std::string holder_of(int fd) {
    char text[256];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return "another process";
    text[n] = '\0';
    long pid = 0;
    char program[200] = {};
    if (std::sscanf(text, "%ld %199[^\n]", &pid, program) != 2 || pid <= 0) return "another process";
    return format_message("%s (process %ld)", program, pid);
}

} // namespace

run_lock::run_lock(const std::string& dir, const std::string& program) : path_(lock_path(dir)) {
    // The file may be removed by its last holder between our open and our
    // lock; then the lock taken is on a file no one else finds, so try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) return; // a directory that takes no file: no run can write there either
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            const std::string holder = error == EWOULDBLOCK ? holder_of(fd) : std::string();
            ::close(fd);
            if (error != EWOULDBLOCK) return; // a file system without locks: as before
            const std::string shown = dir.empty() || dir == "." ? std::string("the working directory") : dir;
            throw run_refused(format_message("Run directory in use: %s is being worked on by %s; one run a "
                                             "directory at a time, nothing was changed",
                                             shown.c_str(), holder.c_str()));
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            const std::string text = format_message("%ld %s\n", static_cast<long>(::getpid()), program.c_str());
            if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) < 0) {
                // The name is only for the refusal of another; the lock holds without it.
            }
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

run_lock::~run_lock() {
    if (fd_ < 0) return;
    // Removed while still held, so no one can lock the old file after us.
    ::unlink(path_.c_str());
    ::close(fd_);
}
