/*
 * Works out which real file each name of a run leads to, and uses that to protect the run's files.
 * check_run_names throws at the first pair of roles that share a file, or at a result that would
 * replace something such as a pipe or device. remove_stale_temporaries deletes temporary files
 * left beside the results, sparing the run's own files and those still locked. Both follow links
 * by hand with through_links, so a name is judged by where it leads even when nothing exists there
 * yet.
 */
#include "io/result_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "io/files.h"
#include "io/run_paths.h"

// Follows links in the last part of the path one hop at a time, so a link to a missing file still
// yields the name it points to. If out/h.txt links to ../data/h.txt, the result is
// out/../data/h.txt. A ring of links ends after 40 hops with the path reached by then.
std::string through_links(const std::string& target) {
    std::string path = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link;
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
        // Some file systems report a link size of 0, hence the fallback of 255. The extra byte
        // makes truncation visible: a completely filled buffer is not used.
        std::vector<char> buffer(static_cast<std::size_t>(link.st_size > 0 ? link.st_size : 255) + 1);
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) break;
        const std::string to(buffer.data(), static_cast<std::size_t>(length));
        const std::size_t slash = path.rfind('/');
        path = to.front() == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
    }
    return path;
}

// Shortens only the file name, never the folder, to stay within 255 bytes: a name of 252 bytes is
// cut to 248, and the seven of the suffix make 255.
std::string temporary_pattern(const std::string& target) {
    constexpr std::size_t kept = 255 - 7; // ".XXXXXX"
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, base) + target.substr(base, kept) + ".XXXXXX";
}

// An empty answer also covers a missing file, so it does not show that the path exists.
std::string special_result_kind(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) return "";
    return special_file_kind(info.st_mode);
}

namespace {

// The order of the roles matters: 0 to 4 are the inputs, 5 to 7 the results, and each result
// stands three places after its own input grid. The arrays and index tests in check_run_names rely
// on it.
constexpr int ROLE_COUNT = 8;

// Where a role's name leads: the file itself where it exists, otherwise the
// path it would be created at, with links, "." and ".." resolved.
struct file_identity {
    // Tells which fields count: device and inode when true, path when false.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
};

file_identity identify(const std::string& name) {
    file_identity id;
    struct stat info;
    if (::stat(name.c_str(), &info) == 0) {
        id.exists = true;
        id.device = info.st_dev;
        id.inode = info.st_ino;
        return id;
    }
    std::error_code error;
    // weakly_canonical treats a dangling link as a missing name and keeps it, so the links are
    // followed first; otherwise the link and its target would look like two files.
    const std::filesystem::path absolute = std::filesystem::absolute(through_links(name), error);
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
    // If resolving fails, the path is tidied as text alone, so comparison still has something to
    // work on.
    id.path = (error ? absolute.lexically_normal() : resolved.lexically_normal()).string();
    return id;
}

bool same_file(const file_identity& a, const file_identity& b) {
    if (a.exists != b.exists) return false;
    // Comparing inodes also catches hard links, whose paths have nothing in common.
    if (a.exists) return a.device == b.device && a.inode == b.inode;
    return a.path == b.path;
}

} // namespace

bool one_file(const std::string& a, const std::string& b) { return same_file(identify(a), identify(b)); }

void check_run_names(const run_names& names, const std::string& dir, const std::string& list_name) {
    const run_paths run(dir, names);
    const grid_files results = run.results();
    const std::string list = run.file(list_name);
    const char* const roles[ROLE_COUNT] = {"scenario file", "parameter file", "height grid", "vegetation grid",
                                           "net-change grid", "height result", "vegetation result",
                                           "net-change result"};
    const std::string shown[ROLE_COUNT] = {run.scenario(),   run.parameters(),   run.heights(),     run.vegetation(),
                                           run.changes(),    results.heights,    results.vegetation, results.changes};
    file_identity ids[ROLE_COUNT];
    for (int k = 0; k < ROLE_COUNT; ++k) ids[k] = identify(shown[k]);
    // Compares each pair once, 28 in all, less the three allowed ones: 2 with 5, 3 with 6 and 4
    // with 7. A vegetation result over the height grid, 2 with 6, is still refused.
    for (int i = 0; i < ROLE_COUNT; ++i) {
        for (int j = i + 1; j < ROLE_COUNT; ++j) {
            // A result over its own input grid runs on from where the run ended.
            if (i >= 2 && i < 5 && j == i + 3) continue;
            if (!same_file(ids[i], ids[j])) continue;
            // When the spelling differs, the other message shows both names, since the clash comes
            // from a link or another way of writing the path.
            if (shown[i] == shown[j]) {
                throw run_refused(format_message("Bad name in file: %s: %s names both the %s and the %s; each "
                                                 "role needs a file of its own",
                                                 list.c_str(), shown[i].c_str(), roles[i], roles[j]));
            }
            throw run_refused(format_message("Bad name in file: %s: the %s %s and the %s %s are one file; each "
                                             "role needs a file of its own",
                                             list.c_str(), roles[i], shown[i].c_str(), roles[j], shown[j].c_str()));
        }
    }
    for (int k = 5; k < ROLE_COUNT; ++k) {
        const std::string kind = special_result_kind(shown[k]);
        if (kind.empty()) continue;
        // Differs from the shown name when that is a link; the message then gives both.
        const std::string target = through_links(shown[k]);
        throw run_refused(format_message("Bad name in file: %s: the %s %s %s %s%s%s, not a regular file; a result "
                                         "never replaces one",
                                         list.c_str(), roles[k], shown[k].c_str(),
                                         target == shown[k] ? "is" : "leads to", kind.c_str(),
                                         target == shown[k] ? "" : " ", target == shown[k] ? "" : target.c_str()));
    }
}

std::vector<std::string> remove_stale_temporaries(const run_names& names, const std::string& dir) {
    std::vector<std::string> removed;
    const run_paths run(dir, names);
    const grid_files results = run.results();
    std::vector<file_identity> input_ids;
    for (const std::string& file : {run.scenario(), run.parameters(), run.heights(), run.vegetation(), run.changes(),
                                    results.heights, results.vegetation, results.changes}) {
        // All eight files are noted, results too, because one of them may itself be named like a
        // temporary file.
        input_ids.push_back(identify(file));
    }
    for (const std::string* result : {&results.heights, &results.vegetation, &results.changes}) {
        const std::string pattern = temporary_pattern(through_links(*result));
        const std::size_t slash = pattern.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : pattern.substr(0, slash);
        // Keeps the dot and drops the six X: out/h.txt.XXXXXX gives the folder out and the stem
        // "h.txt.", which out/h.txt.aB3xY9 matches.
        const std::string stem = pattern.substr(slash == std::string::npos ? 0 : slash + 1, pattern.size() -
                                                (slash == std::string::npos ? 0 : slash + 1) - 6);
        // An empty folder comes from a pattern directly under the root, such as /h.txt.XXXXXX.
        DIR* listing = ::opendir(folder.empty() ? "/" : folder.c_str());
        if (!listing) continue;
        while (const dirent* entry = ::readdir(listing)) {
            const std::string name = entry->d_name;
            if (name.size() != stem.size() + 6 || name.compare(0, stem.size(), stem) != 0) continue;
            bool form = true;
            // The six characters must be letters or digits, so a file like h.txt.backup matches
            // but h.txt.old-01 does not; the name alone therefore proves little, and the checks
            // below must hold too.
            for (std::size_t k = stem.size(); k < name.size(); ++k) {
                const char c = name[k];
                form = form && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
            }
            if (!form) continue;
            const std::string path = slash == std::string::npos ? name : pattern.substr(0, slash + 1) + name;
            // O_NOFOLLOW passes over a link with a matching name, and O_NONBLOCK keeps a pipe from
            // holding up the cleanup.
            const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            if (fd < 0) continue;
            struct stat info;
            bool stale = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
            for (const file_identity& input : input_ids) {
                if (input.exists && input.device == info.st_dev && input.inode == info.st_ino) stale = false;
            }
            // A save in progress holds its temporary files locked until they are renamed.
            if (stale && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0) removed.push_back(path);
            ::close(fd);
        }
        ::closedir(listing);
    }
    // Lists just the files whose unlink succeeded; one that is locked or cannot be opened is left
    // in place without an error.
    return removed;
}
