/*
 * Reads files in bounded amounts, whole or a part at a time. Both ways in start at open_checked,
 * which hands back an open descriptor of a regular file or a failure with nothing left open.
 * Failures travel as a file_read_result, and refuse_read turns one into a thrown run_refused. A
 * file that cannot be opened is instead reported by a false return with errno set, so a caller
 * must look at errno before another call changes it. The size found at opening sizes the first
 * buffer or is kept for size(), while the bound is enforced again on the bytes that arrive.
 */
#include "io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/model.h"

// Returns string literals, so file_read_result can keep the pointer without owning anything. A
// link's own mode, as lstat gives it, matches none of the tests and ends as "a special file".
const char* special_file_kind(unsigned mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

namespace {

// Opens `path` for reading and tells what it found: ok with `fd` open and
// `info` of the file, or the failure with nothing left open.
file_read_result open_checked(const std::string& path, std::size_t max_bytes, int& fd, struct stat& info) {
    file_read_result result;
    // O_NONBLOCK: opening a pipe without a writer returns at once instead of waiting.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.status = file_read::cannot_open;
        result.error = errno;
        return result;
    }
    // The checks look at the open descriptor, not at the path again, so they judge the very file
    // that will be read even if the name is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        result.status = file_read::read_failed;
        result.error = errno;
    } else if (S_ISDIR(info.st_mode)) {
        // Opening a directory with O_RDONLY succeeds, so EISDIR has to be filled in by hand.
        result.status = file_read::cannot_open;
        result.error = EISDIR;
    } else if (!S_ISREG(info.st_mode)) {
        result.status = file_read::not_regular;
        result.kind = special_file_kind(info.st_mode);
    } else if (static_cast<unsigned long long>(info.st_size) > max_bytes) {
        result.status = file_read::too_large;
    }
    if (result.status != file_read::ok) {
        ::close(fd);
        fd = -1;
    }
    return result;
}

// Never returning is what lets read_whole_regular_file end with a call to it. The default branch
// needs an errno in result.error; the two cases above it carry none.
[[noreturn]] void refuse_read(const std::string& path, const file_read_result& result, std::size_t max_bytes) {
    switch (result.status) {
    case file_read::not_regular:
        throw run_refused(format_message("Not a regular file: %s is %s; run files are read only from regular files",
                                         path.c_str(), result.kind));
    case file_read::too_large:
        throw run_refused(format_message("File too large: %s: more than %zu bytes, more than a run file of its "
                                         "kind can need",
                                         path.c_str(), max_bytes));
    default:
        throw run_refused(format_message("Can't read file: %s: %s", path.c_str(), std::strerror(result.error)));
    }
}

} // namespace

file_read_result read_regular_file(const std::string& path, std::size_t max_bytes, std::string& text) {
    text.clear();
    int fd = -1;
    struct stat info;
    file_read_result result = open_checked(path, max_bytes, fd, info);
    if (result.status != file_read::ok) return result;
    // The size is only a hint (the file may grow while it is read): the bound
    // is kept on what is read, one byte past it telling that there is more.
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > max_bytes) break;
            // Reached only with got <= max_bytes, so the buffer grows by at least one byte. A file
            // opened at 1000 bytes starts with 1001; if it has grown to fill them, the next size
            // is 1001 + 500 + 4096 = 5597, or max_bytes + 1 if that is smaller.
            text.resize(std::min(max_bytes + 1, got + got / 2 + 4096));
        }
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.status = file_read::read_failed;
            result.error = errno;
            break;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (result.status == file_read::ok && got > max_bytes) result.status = file_read::too_large;
    // Cuts off the unused tail on success and leaves the text empty on failure, so no partial
    // contents reach the caller.
    text.resize(result.status == file_read::ok ? got : 0);
    return result;
}

bool regular_file_reader::open(const std::string& path, std::size_t max_bytes) {
    // Lets one reader be used for several files in turn; after a failed open fd_ stays -1 and
    // read() returns 0.
    close();
    path_ = path;
    max_bytes_ = max_bytes;
    read_ = 0;
    int fd = -1;
    struct stat info;
    const file_read_result result = open_checked(path, max_bytes, fd, info);
    if (result.status == file_read::cannot_open) {
        // For a directory EISDIR is only in the result, and the close in open_checked may have
        // changed errno.
        errno = result.error;
        return false;
    }
    if (result.status != file_read::ok) refuse_read(path, result, max_bytes);
    size_ = static_cast<std::size_t>(info.st_size);
    fd_ = fd;
    return true;
}

std::size_t regular_file_reader::read(std::string& text, std::size_t most) {
    if (fd_ < 0) return 0;
    const std::size_t had = text.size();
    // One byte past the bound tells that there is more.
    const std::size_t room = std::min(most, max_bytes_ + 1 - read_);
    // With a bound of 10, 8 bytes already read and a large `most`, room is 3: a third byte
    // arriving brings read_ to 11 and the file is refused.
    text.resize(had + room);
    std::size_t got = 0;
    // Repeats after short reads, so a return of less than `most` means the end of the file.
    while (got < room) {
        const ssize_t n = ::read(fd_, text.data() + had + got, room - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            file_read_result failed;
            failed.status = file_read::read_failed;
            failed.error = errno;
            // Drops the bytes of this call but keeps what the caller's text held before it.
            text.resize(had);
            refuse_read(path_, failed, max_bytes_);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(had + got);
    read_ += got;
    // read_ stays past the bound, so a further read() finds no room and refuses again.
    if (read_ > max_bytes_) {
        file_read_result large;
        large.status = file_read::too_large;
        refuse_read(path_, large, max_bytes_);
    }
    return got;
}

void regular_file_reader::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close(), or the destructor after one, do nothing.
    fd_ = -1;
}

bool read_whole_regular_file(const std::string& path, std::size_t max_bytes, std::string& text) {
    const file_read_result result = read_regular_file(path, max_bytes, text);
    if (result.status == file_read::ok) return true;
    if (result.status == file_read::cannot_open) {
        errno = result.error;
        return false;
    }
    refuse_read(path, result, max_bytes);
}
