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

// "a pipe", "a character device", "a block device", "a socket", "a directory",
// or "" for a regular file, for an lstat/stat mode.
const char* special_file_kind(unsigned mode);
