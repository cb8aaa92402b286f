/*
 * Builds an ensemble in a hidden staging directory beside the target and renames it into place
 * once every member has been made and has passed the loader's checks. The first member is made
 * alone, because its size on disk and number of cells give the estimate for the whole; the others
 * then follow on several threads. A member starts from vegdune-init or from a copied base run, and
 * varied parameters and scenario values are then edited into its files. A refusal anywhere before
 * the rename removes the staging directory.
 */
#include "ensemble/create.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "ensemble/process.h"
#include "io/run_files.h"
#include "model/model.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

// An absolute name is kept as it is; only a relative one is taken from `dir`.
std::string joined(const std::string& dir, const std::string& name) {
    return !name.empty() && name[0] == '/' ? name : dir + "/" + name;
}

// An empty `from` would match everywhere without end. The search goes on after the inserted text,
// so a `to` that contains `from` is not replaced again: "a" to "aa" turns "aba" into "aabaa".
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    if (from.empty()) return text;
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// Replaces the value at `token` (0-based, whitespace separated) and keeps the layout.
void edit_token(const std::string& path, int token, const std::string& value, const std::string& name) {
    std::string text = read_text(path);
    int index = -1;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        if (i == text.size()) break;
        std::size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        // The index starts at -1, so the first token counts as 0.
        if (++index == token) {
            text.replace(i, end - i, value);
            write_text(path, text);
            return;
        }
        i = end;
    }
    // Reached when the file has too few tokens. The message counts from 1, as a reader would.
    throw refusal(path + " holds no value for " + name + " (token " + std::to_string(token + 1) + ")");
}

// What the files take on disk, whole blocks counted: small members are mostly blocks.
std::uint64_t directory_bytes(const std::string& dir) {
    std::uint64_t bytes = 0;
    // With an error code the walk does not throw when it cannot open the directory; the sum then
    // stays 0.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(dir, error)) {
        struct stat st {};
        if (entry.is_regular_file(error) && ::stat(entry.path().c_str(), &st) == 0) {
            // st_blocks counts units of 512 bytes whatever the file system's block size: a file of
            // 100 bytes in one block of 4096 has 8 of them.
            bytes += static_cast<std::uint64_t>(st.st_blocks) * 512;
        }
    }
    return bytes;
}

// Cells of a "N" or "NXxNY" size; 0 when it cannot be read (vegdune-init will say why).
std::int64_t cells_of_size(const std::string& text) {
    try {
        std::size_t used = 0;
        const long x = std::stol(text, &used);
        if (used == text.size()) return static_cast<std::int64_t>(x) * x;
        if (text[used] != 'x' && text[used] != 'X') return 0;
        const std::string rest = text.substr(used + 1);
        const long y = std::stol(rest, &used);
        return used == rest.size() ? static_cast<std::int64_t>(x) * y : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

// The first line of a tool's complaint without the program name.
std::string complaint(const std::string& output, const std::string& program) {
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // The program's name is removed because the caller names it in its own message.
        const std::string prefix = program + ": ";
        if (line.rfind(prefix, 0) == 0) line.erase(0, prefix.size());
        return line;
    }
    return "it gave no reason";
}

// Makes a failure fit the one line of a refusal: outer blanks and line ends go, inner line ends
// become spaces.
std::string trimmed_failure(const std::exception& failure) {
    std::string text = failure.what();
    while (!text.empty() && (text.front() == '\n' || text.front() == ' ')) text.erase(0, 1);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return replace_all(text, "\n", " ");
}

// Makes members one after another with one loader record that is used again for each. Since make
// overwrites that record and the sizes, a maker must not serve two threads at once.
class member_maker {
public:
    member_maker(const create_settings& s, std::string staging, std::string final_dir)
        : s_(s), record_(std::make_unique<model_record>()), staging_(std::move(staging)), final_(std::move(final_dir)) {}

    // Makes the member's run directory at `path` and checks it as a run would.
    void make(const member_plan& plan, const std::string& path) {
        // Both branches must leave a complete run directory at `path`, because the steps after
        // them read its run list and edit its files.
        if (s_.from.empty()) {
            std::vector<std::string> argv{s_.init_program, path};
            for (const auto& [flag, value] : s_.init_options) {
                argv.push_back(flag);
                argv.push_back(value);
            }
            // Values line up with s_.vary by position, here and in the edits below. Settings of
            // the other kinds are skipped, as vegdune-init does not take them.
            for (std::size_t i = 0; i < s_.vary.size(); ++i) {
                const setting_name& setting = s_.vary[i].setting;
                if (setting.kind != setting_kind::init_option) continue;
                argv.push_back(setting.init_flag);
                argv.push_back(plan.values[i]);
            }
            const captured made = run_captured(argv);
            if (made.status != 0) throw refusal("vegdune-init refused it: " + complaint(made.output, "vegdune-init"));
        } else {
            copy_base(path);
        }
        // Read from the new member, so that the edits go to the files it names.
        const run_names names = read_run_list(path);
        std::string edits;
        for (std::size_t i = 0; i < s_.vary.size(); ++i) {
            const setting_name& setting = s_.vary[i].setting;
            if (setting.kind == setting_kind::parameter_file) {
                // Tokens are replaced and not added, so the positions of the other settings hold
                // and several edits of one file do not disturb each other.
                edit_token(joined(path, names.parameter_file), setting.token, plan.values[i], setting.name);
            } else if (setting.kind == setting_kind::scenario_file) {
                edit_token(joined(path, names.scenario_file), setting.token, plan.values[i], setting.name);
            } else {
                continue;
            }
            // Each edit is noted, since the command in init.txt alone would no longer give this
            // member.
            edits += "# then vegdune-ensemble set " + setting.name + " to " + plan.values[i] + "\n";
        }
        // The note of how the member was made names its final place, not the staging folder.
        const std::string note = joined(path, "init.txt");
        std::string made_by = read_text(note);
        // Nothing is written when there is neither a note nor an edit, so a plain copy of a base
        // without a note gets no empty one.
        if (!made_by.empty() || !edits.empty()) write_text(note, replace_all(made_by, staging_, final_) + edits);
        // The loader's own checks: whatever a run would refuse is refused here.
        try {
            // Must come after the edits: a varied value can turn files that were good into ones a
            // run refuses.
            load_run_files(*record_, names, path);
        } catch (const run_refused& refused) {
            throw refusal("a run would refuse it: " + trimmed_failure(refused));
        }
        // Kept for cells(), which create_ensemble asks after the first member.
        size_x_ = record_->land.size_x;
        size_y_ = record_->land.size_y;
    }

    std::int64_t cells() const { return static_cast<std::int64_t>(size_x_) * size_y_; }

private:
    // The base run's five files under their own names; the list names them plainly.
    void copy_base(const std::string& path) {
        // Brings the base's files into the member's own directory, whatever directories they came
        // from.
        const run_names base = read_run_list(s_.from);
        fs::create_directories(path);
        std::string list;
        for (const std::string* name : {&base.scenario_file, &base.parameter_file, &base.height_grid,
                                        &base.vegetation_grid, &base.change_grid}) {
            const std::string plain = fs::path(*name).filename().string();
            std::error_code error;
            fs::copy_file(joined(s_.from, *name), joined(path, plain), fs::copy_options::overwrite_existing, error);
            if (error) throw refusal("cannot copy " + joined(s_.from, *name) + ": " + error.message());
            // The new list holds bare names. Had it kept an absolute name, the later edits would
            // change the base run itself.
            list += plain + "\n";
        }
        const std::string made_by = joined(s_.from, "init.txt");
        std::error_code error;
        // A base without a note is accepted, and a failure to copy the note does not refuse the
        // member.
        if (fs::exists(made_by, error)) fs::copy_file(made_by, joined(path, "init.txt"), error);
        write_text(joined(path, RUN_LIST_NAME), list);
    }

    // Held by reference, so the settings must outlive the maker.
    const create_settings& s_;
    std::unique_ptr<model_record> record_;
    std::string staging_;
    std::string final_;
    int size_x_ = 0;
    int size_y_ = 0;
};

// Refuses contradictory settings before any directory is touched.
void check_settings(const create_settings& s) {
    for (const varied& v : s.vary) {
        const setting_name& setting = v.setting;
        if (setting.name == "size_x" || setting.name == "size_y") {
            throw refusal("--vary " + setting.name + ": the grids have the size of the run; vary size instead (e.g. size=50,100x80)");
        }
        if (setting.kind == setting_kind::init_option && !s.from.empty()) {
            throw refusal("--vary " + setting.name + " is an option of vegdune-init; an ensemble made --from a run "
                          "directory can vary only parameter-file and scenario values (p_bare, veg_type, "
                          "total_iterations, ...)");
        }
        // An option both fixed and varied would reach vegdune-init twice, with two values.
        for (const auto& option : s.init_options) {
            if (setting.kind == setting_kind::init_option && option.first == setting.init_flag) {
                throw refusal(setting.name + " is both fixed (" + option.first + " " + option.second + ") and varied");
            }
        }
    }
    if (!s.from.empty() && !s.init_options.empty()) {
        throw refusal("give either --from DIR or vegdune-init's options (" + s.init_options.front().first + "), not both");
    }
    if (!s.from.empty() && !fs::exists(joined(s.from, RUN_LIST_NAME))) {
        throw refusal("--from " + s.from + " is not a run directory (it holds no " + RUN_LIST_NAME + ")");
    }
}

} // namespace

std::string size_text(std::uint64_t bytes) {
    const char* units[] = {"bytes", "kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Steps of 1000, not 1024: 1234567 bytes become 1.2 MB. The limit of 4 keeps larger sizes in
    // TB.
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    return unit == 0 ? std::to_string(bytes) + " bytes" : format_message("%.1f %s", value, units[unit]);
}

namespace {

// An existing target is replaced only when it is an ensemble and --force says so, or empty.
void refuse_existing(const create_settings& s, const fs::path& target_dir) {
    std::error_code error;
    if (fs::exists(target_dir, error)) {
        const bool ensemble = has_manifest(target_dir.string());
        // An error while looking leaves this false, so a target that cannot be read counts as not
        // empty and is left alone.
        const bool empty = fs::is_directory(target_dir, error) && fs::is_empty(target_dir, error);
        if (!empty && !ensemble) throw refusal(s.dir + " exists and is not an ensemble; it is left alone");
        if (ensemble && !s.force) throw refusal(s.dir + " is an ensemble already; give --force to replace it");
    }
}

// The ensemble's size on disk from its first member, said in the log, refused
// beyond the limit or the free space unless --yes.
std::uint64_t checked_estimate(const create_settings& s, const std::vector<member_plan>& plans, std::uint64_t first_bytes,
                               std::int64_t first_cells, const fs::path& staging, std::ostream& log) {
    // Only a varied size makes members differ in cells; -1 means that all have as many as the
    // first.
    int size_index = -1;
    for (std::size_t i = 0; i < s.vary.size(); ++i) {
        if (s.vary[i].setting.name == "size") size_index = static_cast<int>(i);
    }
    double total = 0;
    for (const member_plan& plan : plans) {
        // Scales by cells: if the first member has 2500 cells and takes 400 kB, one of 5000 cells
        // adds 3 * 400 * 2 = 2400 kB. A size that cannot be read counts as one cell here and is
        // left for vegdune-init to judge.
        std::int64_t cells = first_cells;
        if (size_index >= 0) cells = std::max<std::int64_t>(1, cells_of_size(plan.values[size_index]));
        // Inputs, results and one checkpoint, each about the inputs' size.
        total += 3.0 * static_cast<double>(first_bytes) * static_cast<double>(cells) / static_cast<double>(first_cells);
    }
    const std::uint64_t estimated = static_cast<std::uint64_t>(total);
    log << "ensemble " << s.dir << ": " << plans.size() << " member" << (plans.size() == 1 ? "" : "s") << ", about "
        << size_text(estimated) << " on disk with their results and checkpoints" << std::endl;
    log << "landscapes: " << landscapes_note(s.vary, !s.from.empty()) << std::endl;
    // The estimate is logged before this test, so it is seen even when refused.
    if (estimated > s.max_bytes && !s.yes) {
        throw refusal("about " + size_text(estimated) + " is more than " + size_text(s.max_bytes) +
                      "; give --yes to make it anyway");
    }
    struct statvfs disk {};
    // When the free space cannot be learnt, this check is passed over.
    if (::statvfs(staging.c_str(), &disk) == 0) {
        // f_bavail is what an ordinary user may still take, counted in units of f_frsize.
        const std::uint64_t available = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
        if (estimated > available && !s.yes) {
            throw refusal("about " + size_text(estimated) + " would not fit in the " +
                          size_text(available) + " free there; give --yes to make it anyway");
        }
    }
    return estimated;
}

// The staged ensemble takes the target's name, replacing an earlier one.
void put_in_place(const create_settings& s, const fs::path& staging, const fs::path& target_dir) {
    std::error_code error;
    if (fs::exists(target_dir, error)) {
        // A directory cannot be renamed onto one that holds files, so the old one goes first. By
        // now the new ensemble is complete in staging.
        fs::remove_all(target_dir, error);
        if (error) throw refusal("cannot replace " + s.dir + ": " + error.message());
    }
    // Staging and target share a parent directory, so the rename moves no data.
    fs::rename(staging, target_dir, error);
    if (error) throw refusal("cannot put the ensemble in place at " + s.dir + ": " + error.message());
}

// Members 1 on, side by side: each member is a child process and a load of its
// own. Refuses with the first member in the ensemble's order that is refused.
template <typename make_member>
void make_the_rest(const create_settings& s, const fs::path& staging, const fs::path& target_dir, member_maker& maker,
                   std::size_t count, make_member&& make) {
    // hardware_concurrency may return 0 when it does not know; the clamp makes that 1.
    const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Member 0 is already made, so the shared counter starts at 1.
    std::atomic<std::size_t> next{1};
    // One slot for each member, so threads write their refusals without a lock.
    std::vector<std::string> refusals(count);
    // Members before the first refused one are all made, so that the refusal named
    // is always the first in the ensemble's order, however the threads ran.
    std::atomic<std::size_t> first_refused{count};
    const auto work = [&](member_maker& with) {
        // Each thread takes the next free index and stops once it reaches the first refusal known.
        // Indices are handed out in order, so every member before a refused one has already been
        // taken and will be finished.
        for (std::size_t i = next++; i < first_refused; i = next++) {
            try {
                make(with, i);
            } catch (const std::exception& failure) {
                refusals[i] = failure.what();
                // Lowers first_refused to i unless it is lower already: refusals of 5 and then 3
                // leave 3, and of 3 and then 5 also 3. A failed exchange loads the current value
                // into `seen`, and the comparison is made again. The text is stored before the
                // index is published.
                std::size_t seen = first_refused;
                while (i < seen && !first_refused.compare_exchange_weak(seen, i)) {
                }
            }
        }
    };
    {
        // Declared before the threads, and held by pointer so that growth of the vector does not
        // move a maker a thread refers to.
        std::vector<std::unique_ptr<member_maker>> makers;
        std::vector<std::thread> threads;
        // The calling thread works too, so 8 workers mean 7 new threads. With two members only one
        // is left, and none is started.
        for (unsigned w = 1; w < workers && count > 2; ++w) {
            makers.push_back(std::make_unique<member_maker>(s, staging.string(), target_dir.string()));
            threads.emplace_back(work, std::ref(*makers.back()));
        }
        work(maker);
        for (std::thread& t : threads) t.join();
    }
    // Read after every join, when no thread can change it any more.
    if (first_refused < count) throw refusal(refusals[first_refused]);
}

} // namespace

create_report create_ensemble(const create_settings& s, std::ostream& log) {
    check_settings(s);
    // Counted before the combinations are expanded, so that an enormous request is refused without
    // first being built in memory.
    const std::int64_t count = member_count(s.vary, s.seeds);
    if (count > s.max_members && !s.yes) {
        throw refusal(std::to_string(count) + " members is more than " + std::to_string(s.max_members) +
                      "; give --yes to make them all");
    }
    const std::vector<member_plan> plans = expand(s.vary, s.seeds);

    std::error_code error;
    const fs::path target = fs::absolute(s.dir).lexically_normal();
    // A path ending in a slash has an empty last part: "runs/a/" becomes "runs/a", and the staging
    // name below gets a proper stem.
    const fs::path target_dir = target.filename().empty() ? target.parent_path() : target;
    refuse_existing(s, target_dir);
    fs::create_directories(target_dir.parent_path(), error);
    // For "runs/a" and process 1234 this is "runs/.a.creating.1234"; the process number keeps two
    // creations at once apart.
    const fs::path staging =
        target_dir.parent_path() / std::string(".").append(target_dir.filename().string()).append(".creating.").append(std::to_string(::getpid()));
    // Leftovers under the same name, from an earlier process with this number, are cleared first.
    fs::remove_all(staging, error);
    if (!fs::create_directory(staging, error)) throw refusal("cannot create " + staging.string() + ": " + error.message());
    // Anything half made goes when a member is refused.
    struct cleanup {
        fs::path path;
        bool keep = false;
        ~cleanup() {
            std::error_code e;
            if (!keep) fs::remove_all(path, e);
        }
    } staged{staging};

    create_report report;
    manifest& m = report.made;
    for (const varied& v : s.vary) m.names.push_back(v.setting.name);
    member_maker maker(s, staging.string(), target_dir.string());
    // Sized before the threads start: each then fills its own element, and the vector does not
    // move under them.
    m.members.resize(plans.size());
    const auto make = [&](member_maker& with, std::size_t index) {
        const member_plan& plan = plans[index];
        member& row = m.members[index];
        row.id = member_id(plan.number, static_cast<int>(plans.size()));
        row.values = plan.values;
        row.seed = plan.seed;
        row.dir = member_dir(row.id);
        // Whatever went wrong is told with the member's id and varied values, such as
        // "(p_bare=0.4, veg_type=2)", and with the final path in place of the staging one, which
        // will be gone.
        try {
            with.make(plan, (staging / row.dir).string());
        } catch (const std::exception& refused) {
            std::string what;
            for (std::size_t i = 0; i < s.vary.size(); ++i) what += (what.empty() ? " (" : ", ") + m.names[i] + "=" + plan.values[i];
            if (!what.empty()) what += ")";
            throw refusal("member " + row.id + what + ": " +
                          replace_all(refused.what(), staging.string(), target_dir.string()));
        }
    };

    // One member first: its size tells what the whole ensemble will take.
    make(maker, 0);
    const std::uint64_t first_bytes = directory_bytes((staging / m.members.front().dir).string());
    // At least 1, because the estimate divides by it.
    const std::int64_t first_cells = std::max<std::int64_t>(1, maker.cells());
    report.estimated_bytes = checked_estimate(s, plans, first_bytes, first_cells, staging, log);
    make_the_rest(s, staging, target_dir, maker, plans.size(), make);

    // Written once all members are made, so the manifest lists complete ones.
    write_manifest(staging.string(), m);
    write_text((staging / "ensemble.txt").string(), "# made by\n" + s.command_line + "\n");
    put_in_place(s, staging, target_dir);
    // Set after the rename has succeeded; if that throws, the staging directory is still removed.
    staged.keep = true;
    return report;
}

} // namespace ensemble
