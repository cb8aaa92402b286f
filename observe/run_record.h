// The record of a run beside its results, run.json: who ran it (run id,
// version, command line, seed), on what (the digest of each input file as
// read), how far and how it ended, and the digest of each result it wrote. A
// resumed run adds a segment rather than starting a new record. Reading and
// saving refuse as each says; nothing else here refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/run_paths.h"
#include "io/run_settings.h"
#include "run/checkpoint.h"

namespace tools {

constexpr const char* RECORD_NAME = RUN_RECORD_NAME;
// The record's path in `run_dir`: run_paths(run_dir).run_record().
std::string record_path(const std::string& run_dir);

// 32 hex digits from /dev/urandom.
std::string new_run_id();
// Now, as ISO 8601 UTC to the second ("2026-01-02T03:04:05Z").
std::string utc_now_text();

// A file and the hex SHA-256 of its bytes.
struct file_digest {
    std::string file;
    std::string sha256;
};
bool operator==(const file_digest& a, const file_digest& b);

class run_record {
public:
    // The record in `run_dir`; nothing when there is none; tool_error when it
    // cannot be read or is not a run record.
    static std::optional<run_record> read(const std::string& run_dir);

    // A record for a run beginning now.
    static run_record begin(const std::string& run_id, int seed, std::int64_t iterations_asked, int snapshot_every,
                            const input_digests& inputs);

    // The run directory's declarations the run stands on: its units and
    // georeference, recorded as run_settings.json holds them (nothing when it
    // declares neither).
    void declare(const run_settings& settings);

    std::string run_id() const;
    int seed() const;
    int snapshot_every() const;
    std::int64_t iterations_asked() const;
    std::vector<file_digest> inputs() const;  // in the order of the run-file list
    std::vector<file_digest> results() const; // as last written; empty while none
    // How the last segment ended: "completed", "running", "stopped by signal SIGTERM", ...
    std::string ended_how() const;
    std::size_t segments() const;
    // The lee geometry the run is made under: "legacy" or "mirrored" (a record
    // that says none is of the legacy geometry).
    std::string lee_geometry() const;
    void set_lee_geometry(::lee_geometry lee);
    // What the events moved, by period of `record`'s scenario: "transport" with
    // partial, slabs, hops and for each period dx, dy, slabs, hops and
    // hop_histogram (slabs of 1 ... 63 hops, then 64 or more).
    void set_transport(const transport_counts& counts, const model_record& record);

    // A segment beginning now: the command line, the checkpoint it resumes
    // from (empty: none) and the iteration it starts at.
    void begin_segment(const std::vector<std::string>& command_line, const std::string& resumed_from,
                       std::int64_t iteration_start, int checkpoint_every);
    // The end of the current segment.
    void end_segment(std::int64_t iterations_done, int status, const std::string& how,
                     const std::vector<file_digest>& results);

    // Written atomically (run_refused when it cannot be).
    void save(const std::string& run_dir) const;

    const nlohmann::ordered_json& json() const { return doc_; }

private:
    explicit run_record(nlohmann::ordered_json doc) : doc_(std::move(doc)) {}
    nlohmann::ordered_json doc_;
};

std::vector<file_digest> hex_digests(const input_digests& inputs);

// Whether every recorded file in `dir` still has its recorded digest (false
// for none recorded, or one that cannot be read): the files are the record's.
// Refuses nothing.
bool files_unchanged(const std::vector<file_digest>& recorded, const std::string& dir);

} // namespace tools
