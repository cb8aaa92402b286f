#include "io/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "model/model.h"

const char* special_file_kind(unsigned mode) {
    if (S_ISREG(mode)) return "";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

file_read_result read_regular_file(const std::string& path, std::size_t max_bytes, std::string& text) {
    text.clear();
    file_read_result result;
    // O_NONBLOCK: opening a pipe without a writer returns at once instead of waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.status = file_read::cannot_open;
        result.error = errno;
        return result;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        result.status = file_read::read_failed;
        result.error = errno;
    } else if (S_ISDIR(info.st_mode)) {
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
        return result;
    }
    // The size is only a hint (the file may grow while it is read): the bound
    // is kept on what is read, one byte past it telling that there is more.
    text.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == text.size()) {
            if (got > max_bytes) break;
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
    text.resize(result.status == file_read::ok ? got : 0);
    return result;
}

bool read_whole_regular_file(const std::string& path, std::size_t max_bytes, std::string& text) {
    const file_read_result result = read_regular_file(path, max_bytes, text);
    switch (result.status) {
    case file_read::ok: return true;
    case file_read::cannot_open: errno = result.error; return false;
    case file_read::not_regular:
        throw run_refused(format_message("Not a regular file: %s is %s; run files are read only from regular files",
                                         path.c_str(), result.kind));
    case file_read::too_large:
        throw run_refused(format_message("File too large: %s: more than %zu bytes, more than a run file of its "
                                         "kind can need",
                                         path.c_str(), max_bytes));
    case file_read::read_failed:
        throw run_refused(format_message("Can't read file: %s: %s", path.c_str(), std::strerror(result.error)));
    }
    return false;
}
