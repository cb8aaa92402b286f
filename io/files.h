// Reading a run file whole, from a regular file only and never more than a
// bound: a pipe would keep the loader waiting, a device could feed it for ever.
#pragma once

#include <cstddef>
#include <string>

#include "model/model.h"

// What a run file may hold at most. A grid of the largest size holds GRID_MAX * GRID_MAX
// values; 64 bytes a value leaves room for any sign, digits, exponent and
// blanks a hand-made or %f-written grid has, plus a megabyte for comments or
// trailing text. The other run files hold a few dozen tokens.
constexpr std::size_t GRID_FILE_MAX = std::size_t{GRID_MAX} * GRID_MAX * 64 + (std::size_t{1} << 20);
constexpr std::size_t SMALL_FILE_MAX = std::size_t{1} << 20;

enum class file_read { ok, cannot_open, not_regular, too_large, read_failed };

struct file_read_result {
    file_read status = file_read::ok;
    int error = 0;          // errno of a failed open or read
    const char* kind = "";  // for not_regular: "a pipe", "a character device", ...
};

// Reads the whole of `path` into `text` when it is a regular file of at most
// `max_bytes` bytes (links are followed). Opening never blocks, so a pipe is
// turned away rather than waited on. A directory is reported as cannot_open
// (EISDIR), as a plain open for reading has always treated it.
file_read_result read_regular_file(const std::string& path, std::size_t max_bytes, std::string& text);

// The same, throwing run_refused with one line naming the file for every
// failure but cannot_open, for which it returns false.
bool read_whole_regular_file(const std::string& path, std::size_t max_bytes, std::string& text);

// A regular file read a part at a time, never more than a bound in all. open()
// makes the checks of read_regular_file and reads nothing; read() appends up to
// `most` bytes to `text` and returns how many it read (0 at the end), throwing
// run_refused as read_whole_regular_file does for a failed read or for more
// bytes than the bound.
class regular_file_reader {
public:
    regular_file_reader() = default;
    regular_file_reader(const regular_file_reader&) = delete;
    regular_file_reader& operator=(const regular_file_reader&) = delete;
    ~regular_file_reader() { close(); }
    // False when the file cannot be opened; run_refused for the other failures.
    bool open(const std::string& path, std::size_t max_bytes);
    std::size_t read(std::string& text, std::size_t most);
    void close();
    // The file's size when it was opened.
    std::size_t size() const { return size_; }

private:
    int fd_ = -1;
    std::string path_;
    std::size_t max_bytes_ = 0;
    std::size_t read_ = 0;
    std::size_t size_ = 0;
};

// "a pipe", "a character device", "a block device", "a socket", "a directory",
// or "" for a regular file, for an lstat/stat mode.
const char* special_file_kind(unsigned mode);
