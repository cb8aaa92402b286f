/*
 * Vets manifest rows and tells why a member cannot be run. check_members tests each row's text
 * first and touches the file system only for a directory name that passed, then compares the row
 * with those before it. The helpers return a phrase such as "is empty", or an empty string for no
 * problem, and the caller builds the sentence round it. member_missing looks at the disk alone and
 * repeats none of those tests, so it relies on a row that has passed them.
 */
#include "ensemble/member_checks.h"

#include <filesystem>
#include <set>

#include "ensemble/plan.h"
#include "io/run_files.h"
#include "observe/seeded_run.h"

namespace ensemble {

namespace {

namespace fs = std::filesystem;

// Explicit ranges keep the answer the same in any locale, and each byte of a non-ASCII UTF-8
// letter falls outside them.
bool plain_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Empty when `text` is a plain name: letters, digits, '.', '_', '-', not
// beginning with '-' (an option) and not "." or "..".
std::string plain_name_problem(const std::string& text) {
    if (text.empty()) return "is empty";
    if (text == "." || text == "..") return "is \"" + text + "\"";
    if (text[0] == '-') return "begins with '-'";
    for (const char c : text) {
        if (!plain_name_char(c)) return "holds a character other than letters, digits, '.', '_' and '-'";
    }
    return "";
}

// Empty when `dir` is NAME/NAME/... of plain names.
std::string member_dir_problem(const std::string& dir) {
    if (dir.empty()) return "is empty";
    if (dir[0] == '/') return "is an absolute path, outside the ensemble";
    std::size_t from = 0;
    for (;;) {
        const std::size_t slash = dir.find('/', from);
        // For "members/m0003" the first pass takes "members" and the second, with no slash left,
        // "m0003". A doubled or trailing slash gives an empty part, which is refused.
        const std::string part = dir.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const std::string problem = plain_name_problem(part);
        if (!problem.empty()) return "has a part that " + problem;
        if (slash == std::string::npos) return "";
        from = slash + 1;
    }
}

// Whether `inner` (existing) lies inside `outer` once links are followed.
bool stays_inside(const std::string& outer, const std::string& inner) {
    std::error_code error;
    const fs::path base = fs::canonical(outer, error);
    if (error) return true; // nothing to compare with; the run says what is wrong
    const fs::path real = fs::canonical(inner, error);
    if (error) return true; // not there (yet): missing, said when it is run
    // Compared part by part, not as text: /data/ens2 is not inside /data/ens although the strings
    // begin alike. A link back to the ensemble itself also fails, since real then equals base.
    const auto [end, rest] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    return end == base.end() && real != base;
}

} // namespace

void check_members(const std::string& ensemble_dir, const std::string& manifest_path, const manifest& m) {
    std::set<std::string> ids;
    std::set<std::string> dirs;
    for (std::size_t k = 0; k < m.members.size(); ++k) {
        const member& row = m.members[k];
        const std::string where = manifest_path + " member " + std::to_string(k + 1);
        const std::string id_problem = plain_name_problem(row.id);
        if (!id_problem.empty()) throw refusal(where + ": the member id \"" + row.id + "\" " + id_problem);
        const std::string dir_problem = member_dir_problem(row.dir);
        if (!dir_problem.empty()) {
            throw refusal(where + " (" + row.id + "): the directory \"" + row.dir + "\" " + dir_problem);
        }
        if (!stays_inside(ensemble_dir, ensemble_dir + "/" + row.dir)) {
            throw refusal(where + " (" + row.id + "): the directory " + row.dir + " leads out of the ensemble " +
                          ensemble_dir + " through a link");
        }
        if (row.seed < 0 || row.seed > SEED_MAX) {
            throw refusal(where + " (" + row.id + "): the seed " + std::to_string(row.seed) +
                          " lies outside 0 to " + std::to_string(SEED_MAX));
        }
        // The insertion reports false for an id already held, so the later of two rows is the one
        // named.
        if (!ids.insert(row.id).second) throw refusal(where + ": the member id " + row.id + " is given twice");
        const std::string normal = fs::path(row.dir).lexically_normal().string();
        if (!dirs.insert(normal).second) {
            throw refusal(where + " (" + row.id + "): the directory " + row.dir +
                          " is another member's too; each member runs in a directory of its own");
        }
    }
}

std::string member_missing(const std::string& ensemble_dir, const member& row) {
    // With an error_code the queries answer false instead of throwing, so a path that cannot be
    // examined reads as missing.
    std::error_code error;
    const std::string path = ensemble_dir + "/" + row.dir;
    if (!fs::is_directory(path, error)) return "its directory " + row.dir + " is missing";
    if (!fs::is_regular_file(path + "/" + RUN_LIST_NAME, error)) {
        return "its directory " + row.dir + " holds no " + RUN_LIST_NAME;
    }
    return "";
}

} // namespace ensemble
