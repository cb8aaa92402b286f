/*
 * Keeps a run's record as one JSON document in memory and moves it to and from disk. A record
 * comes from read, which checks the fields the accessors later take on trust, or from begin;
 * begin_segment then opens a stretch of running and end_segment closes it, with set_transport
 * called before the final save. The top-level status fields mirror the latest segment, so both are
 * updated together. Changes reach the disk only through save, and the digests held here let a
 * later run tell whether inputs and results are still the same files.
 */
#include "observe/run_record.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>

#include "io/run_writers.h"
#include "observe/seeded_run.h"
#include "rundir/run_directory.h"
#include "run/version.h"

namespace tools {

namespace {

constexpr const char* FORMAT = "vegdune run record";
// read accepts this number alone, so raising it makes existing records refused as another format
// version.
constexpr int FORMAT_VERSION = 1;
// Indexed by position in begin, so the order must match that of the input digests and there must
// be a role for each input.
const char* const INPUT_ROLES[] = {"scenario", "parameters", "heights", "vegetation", "changes"};

nlohmann::ordered_json digests_json(const std::vector<file_digest>& files) {
    // Made an array explicitly so that no files gives [] and not null.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const file_digest& f : files) list.push_back({{"file", f.file}, {"sha256", f.sha256}});
    return list;
}

// Lenient where read is strict: anything but an array gives an empty list, and an entry without
// two texts is skipped.
std::vector<file_digest> digests_of(const nlohmann::ordered_json& list) {
    std::vector<file_digest> files;
    if (!list.is_array()) return files;
    for (const auto& f : list) {
        // The object test comes first because value() throws on other types; a missing key yields
        // the null default, which is no string.
        if (f.is_object() && f.value("file", nlohmann::ordered_json()).is_string() &&
            f.value("sha256", nlohmann::ordered_json()).is_string()) {
            files.push_back({f["file"].get<std::string>(), f["sha256"].get<std::string>()});
        }
    }
    return files;
}

// Whether `v` is a whole number from `low` to `high` (a JSON number of any kind).
bool whole_in(const nlohmann::ordered_json& v, std::int64_t low, std::int64_t high) {
    // The parser stores non-negative integers as unsigned, and one above the signed range, such as
    // 2^63, would turn negative if fetched as int64. Testing low against 0 is enough as the
    // callers here pass 0.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(high) && low <= 0;
    // A number written with a fraction part is refused even when whole: 20.0 as well as 20.5.
    if (!v.is_number_integer()) return false;
    const std::int64_t n = v.get<std::int64_t>();
    return n >= low && n <= high;
}

// Capital digits are refused; digests are compared as text, where A and a differ.
bool hex_of_length(const std::string& text, std::size_t length) {
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Why a list of digests is not one a run writes (at most `most` of them), empty when it is.
std::string digest_list_problem(const nlohmann::ordered_json& doc, const char* key, std::size_t most) {
    // A missing list is accepted: inputs() and results() then return an empty one.
    if (!doc.contains(key)) return "";
    const nlohmann::ordered_json& list = doc[key];
    if (!list.is_array() || list.size() > most) return std::string(key) + " is not a list of at most " + std::to_string(most) + " files";
    for (const auto& f : list) {
        // The order of the tests matters: the digest is fetched as a string only once it is known
        // to be one.
        if (!f.is_object() || !f.value("file", nlohmann::ordered_json()).is_string() ||
            !f.value("sha256", nlohmann::ordered_json()).is_string() ||
            !hex_of_length(f["sha256"].get<std::string>(), 64)) {
            return std::string(key) + " holds an entry that is not a file with its SHA-256";
        }
    }
    return "";
}

// Why the record's values are not those a run writes, empty when they are:
// every value a run takes from it is put through the run's own rules.
std::string record_problem(const nlohmann::ordered_json& doc) {
    // Read without asking whether the key exists, as is run_id below, so read must have checked
    // both keys first.
    const nlohmann::ordered_json& seed = doc["seed"];
    if (!whole_in(seed, 0, SEED_MAX)) return "its seed " + seed.dump() + " lies outside 0 to " + std::to_string(SEED_MAX);
    const std::string id = doc["run_id"].get<std::string>();
    if (id.empty() || id.size() > 64 || id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-") != std::string::npos) {
        return "its run id is not one a run gives";
    }
    // The upper bound keeps snapshot_every() within an int when it converts the value.
    if (doc.contains("snapshot_every") && !whole_in(doc["snapshot_every"], 0, INT32_MAX)) {
        return "its snapshot interval " + doc["snapshot_every"].dump() + " is not a whole number from 0 to 2147483647";
    }
    if (doc.contains("iterations_asked") && !whole_in(doc["iterations_asked"], 0, INT32_MAX)) {
        return "its run length " + doc["iterations_asked"].dump() + " is not a whole number from 0 to 2147483647";
    }
    if (doc.contains("ended_how") && !doc["ended_how"].is_string()) return "ended_how is not a text";
    // Five is the number of input roles above; three is the number of result grids a run saves:
    // heights, vegetation and changes.
    for (const auto& [key, most] : {std::pair<const char*, std::size_t>{"inputs", 5}, {"results", 3}}) {
        const std::string problem = digest_list_problem(doc, key, most);
        if (!problem.empty()) return problem;
    }
    return "";
}

} // namespace

bool operator==(const file_digest& a, const file_digest& b) { return a.file == b.file && a.sha256 == b.sha256; }

std::string record_path(const std::string& run_dir) { return run_paths(run_dir).run_record(); }

std::string new_run_id() {
    unsigned char bytes[16];
    bool got = false;
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A short read counts as failure, since the rest of the array would be uninitialised; all
        // 16 bytes are then drawn again below.
        got = ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        ::close(fd);
    }
    if (!got) {
        std::random_device device;
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(device());
    }
    static const char DIGITS[] = "0123456789abcdef";
    std::string id;
    for (const unsigned char b : bytes) {
        // High half first: the byte 0xA7 gives 10 and 7, hence "a7", and 16 bytes give 32 digits.
        id += DIGITS[b >> 4];
        id += DIGITS[b & 15];
    }
    return id;
}

std::string utc_now_text() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // The text takes 20 characters and a terminator, so 32 leaves room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Keeps the order of the inputs, because take_inputs compares this list with the recorded one
// element by element.
std::vector<file_digest> hex_digests(const input_digests& inputs) {
    std::vector<file_digest> files;
    for (const input_digest& input : inputs) files.push_back({input.name, hex_text(input.digest)});
    return files;
}

// Narrows step by step: readable bytes, JSON, format name, format version, required fields, then
// values. Each step relies on the ones before it, so a new check belongs after those it depends
// on.
std::optional<run_record> run_record::read(const std::string& run_dir) {
    const std::string path = run_paths(run_dir).run_record();
    if (!is_file(path)) {
        // Something other than a file at the path, such as a directory, must not pass for an
        // absent record, or a run would start and fail to save over it.
        if (::access(path.c_str(), F_OK) == 0) throw tool_error("the run record " + path + " is not a file");
        return std::nullopt;
    }
    std::string text;
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw tool_error("cannot read the run record " + path + ": " + std::strerror(errno));
        char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            // A signal that interrupts the read is not the end of the file, so the read is tried
            // again.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            // Stops once past 64 MiB (64 x 1048576 bytes) to bound the memory used; the cut text
            // goes to the parser like any other.
            if (text.size() > (64u << 20)) break;
        }
        ::close(fd);
    }
    // With exceptions off, bad JSON comes back as a discarded value, which is tested below.
    nlohmann::ordered_json doc = nlohmann::ordered_json::parse(text, nullptr, false);
    const auto damaged = [&path](const std::string& why) {
        return tool_error("the run record " + path + " is damaged (" + why +
                          "); move it away to start a new run in this directory");
    };
    if (doc.is_discarded()) throw damaged("not JSON; it may have been cut short");
    // contains goes before each lookup because [] on this non-const document would insert a null
    // under a missing key.
    if (!doc.is_object() || !doc.contains("format") || doc["format"] != FORMAT) {
        throw damaged("not a vegdune run record");
    }
    if (!doc.contains("format_version") || doc["format_version"] != FORMAT_VERSION) {
        throw tool_error("the run record " + path + " is of another format version than " +
                         std::to_string(FORMAT_VERSION));
    }
    // These are the fields run_id(), seed() and segments() read without a check of their own.
    if (!doc.contains("run_id") || !doc["run_id"].is_string() || !doc.contains("seed") ||
        !doc["seed"].is_number_integer() || !doc.contains("segments") || !doc["segments"].is_array()) {
        throw damaged("run_id, seed or segments missing");
    }
    const std::string problem = record_problem(doc);
    if (!problem.empty()) throw damaged(problem);
    return run_record(std::move(doc));
}

// Leaves the record with no segment yet: begin_segment must follow before end_segment has one to
// close.
run_record run_record::begin(const std::string& run_id, int seed, std::int64_t iterations_asked, int snapshot_every,
                             const input_digests& inputs) {
    nlohmann::ordered_json doc;
    doc["format"] = FORMAT;
    doc["format_version"] = FORMAT_VERSION;
    doc["run_id"] = run_id;
    doc["program"] = "vegdune-run";
    doc["seed"] = seed;
    doc["iterations_asked"] = iterations_asked;
    doc["iterations_done"] = 0;
    doc["snapshot_every"] = snapshot_every;
    doc["lee_geometry"] = "legacy"; // until the run says (set_lee_geometry)
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
        list.push_back({{"role", INPUT_ROLES[k]}, {"file", inputs[k].name}, {"sha256", hex_text(inputs[k].digest)}});
    }
    doc["inputs"] = list;
    doc["started"] = utc_now_text();
    doc["ended"] = nullptr;
    doc["status"] = nullptr;
    // The watcher saves this state at the start, so a run killed outright leaves "running" on disk
    // and does not count as complete.
    doc["ended_how"] = "running";
    doc["results"] = nlohmann::ordered_json::array();
    doc["segments"] = nlohmann::ordered_json::array();
    return run_record(std::move(doc));
}

void run_record::declare(const run_settings& settings) {
    if (!settings.units && !settings.georef) return;
    // A blank copy with just these two keeps the other settings out of the record.
    run_settings only;
    only.units = settings.units;
    only.georef = settings.georef;
    const auto declared = nlohmann::ordered_json::parse(run_settings_text(only));
    // Written at the top level, so a declared key with the name of an existing field replaces it.
    for (const auto& item : declared.items()) doc_[item.key()] = item.value();
}

std::string run_record::run_id() const { return doc_["run_id"].get<std::string>(); }
int run_record::seed() const { return doc_["seed"].get<int>(); }
int run_record::snapshot_every() const {
    // Zero, the fallback for a missing interval, means a run without snapshots.
    const auto& v = doc_.value("snapshot_every", nlohmann::ordered_json(0));
    return v.is_number_integer() ? v.get<int>() : 0;
}
std::int64_t run_record::iterations_asked() const {
    const auto& v = doc_.value("iterations_asked", nlohmann::ordered_json(0));
    return v.is_number_integer() ? v.get<std::int64_t>() : 0;
}
std::vector<file_digest> run_record::inputs() const { return digests_of(doc_.value("inputs", nlohmann::ordered_json())); }
std::vector<file_digest> run_record::results() const { return digests_of(doc_.value("results", nlohmann::ordered_json())); }
std::string run_record::ended_how() const {
    const auto& v = doc_.value("ended_how", nlohmann::ordered_json(""));
    return v.is_string() ? v.get<std::string>() : std::string();
}
std::size_t run_record::segments() const { return doc_["segments"].size(); }
std::string run_record::lee_geometry() const {
    // read does not check this field, so a value that is not text is handled here too.
    const auto& v = doc_.value("lee_geometry", nlohmann::ordered_json("legacy"));
    return v.is_string() ? v.get<std::string>() : std::string("legacy");
}
void run_record::set_lee_geometry(::lee_geometry lee) { doc_["lee_geometry"] = lee_geometry_name(lee); }

void run_record::set_transport(const transport_counts& counts, const model_record& record) {
    nlohmann::ordered_json periods = nlohmann::ordered_json::array();
    std::int64_t slabs = 0;
    std::int64_t hops = 0;
    // Tallies and scenario periods are paired by index, and the totals are summed on the way:
    // periods of 10 and 5 slabs with the rest empty give 15. The recorded period number starts at
    // 1.
    for (int k = 0; k < PERIOD_COUNT; ++k) {
        const transport_tally& t = counts.periods[k];
        const wind_period& p = record.periods[k];
        slabs += t.slabs;
        hops += t.hops;
        periods.push_back({{"period", k + 1}, {"dx", p.dx}, {"dy", p.dy}, {"slabs", t.slabs}, {"hops", t.hops},
                           {"hop_histogram", t.hop_histogram}});
    }
    // Replaces any earlier transport instead of adding to it, so the counts passed in must already
    // cover the run so far.
    doc_["transport"] = {{"partial", counts.partial}, {"slabs", slabs}, {"hops", hops}, {"periods", periods}};
}

void run_record::begin_segment(const std::vector<std::string>& command_line, const std::string& resumed_from,
                               std::int64_t iteration_start, int checkpoint_every) {
    nlohmann::ordered_json segment;
    segment["version"] = program_version();
    segment["command_line"] = command_line;
    segment["started"] = utc_now_text();
    segment["ended"] = nullptr;
    segment["resumed_from"] = resumed_from.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(resumed_from);
    segment["iteration_start"] = iteration_start;
    // Starts at the segment's first iteration: one resumed at 200 and killed before its end is
    // recorded reads 200, not 0.
    segment["iterations_done"] = iteration_start;
    segment["checkpoint_every"] = checkpoint_every;
    segment["status"] = nullptr;
    segment["ended_how"] = "running";
    doc_["segments"].push_back(segment);
    doc_["version"] = program_version();
    // A resumed record still carries the end of its previous segment, so these are cleared; the
    // top-level iterations_done and results stay until end_segment.
    doc_["ended"] = nullptr;
    doc_["status"] = nullptr;
    doc_["ended_how"] = "running";
}

void run_record::end_segment(std::int64_t iterations_done, int status, const std::string& how,
                             const std::vector<file_digest>& results) {
    const std::string now = utc_now_text();
    // back() on an empty array is undefined, so without a segment just the top-level fields are
    // set.
    if (!doc_["segments"].empty()) {
        nlohmann::ordered_json& segment = doc_["segments"].back();
        segment["ended"] = now;
        segment["iterations_done"] = iterations_done;
        segment["status"] = status;
        segment["ended_how"] = how;
    }
    doc_["ended"] = now;
    doc_["iterations_done"] = iterations_done;
    doc_["status"] = status;
    doc_["ended_how"] = how;
    // An empty list leaves the earlier digests in place, as when a refused run passes none.
    if (!results.empty()) doc_["results"] = digests_json(results);
}

void run_record::save(const std::string& run_dir) const {
    write_text_file(run_paths(run_dir).run_record(), doc_.dump(2) + "\n");
}

bool files_unchanged(const std::vector<file_digest>& recorded, const std::string& dir) {
    // An empty list would otherwise pass the loop and report unchanged files where nothing was
    // compared.
    if (recorded.empty()) return false;
    const run_paths run(dir);
    for (const file_digest& f : recorded) {
        // Caught file by file, so a missing or unreadable file answers false instead of ending the
        // caller.
        try {
            if (hex_text(sha256_file(run.file(f.file))) != f.sha256) return false;
        } catch (const run_refused&) {
            return false;
        }
    }
    return true;
}

} // namespace tools
