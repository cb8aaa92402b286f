// Checkpoints: everything a run needs to go on bit for bit, in a versioned
// binary file with a checksum (the layout is in docs/checkpoint.md). Pure
// (de)serialisation of a simulation and what its programs keep beside it;
// where checkpoints live and which to keep is the caller's business.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dynamics/scenario.h"
#include "model/model.h"
#include "random/ranmar.h"
#include "run/run_flow.h"
#include "run/sha256.h"

// Version 2 is version 1 followed by tagged sections (the lee geometry, ...);
// version 1 still reads, as the legacy geometry.
constexpr std::uint32_t CHECKPOINT_VERSION = 2;
constexpr std::uint32_t CHECKPOINT_OLDEST_VERSION = 1;
constexpr const char* CHECKPOINT_EXTENSION = ".vdck";

// One of the five input files of the run, as the run-file list names it, and
// the digest of its bytes when the run began.
struct input_digest {
    std::string name;
    sha256_digest digest{};
};

// The five files in the order of the run-file list: scenario, parameters,
// heights, vegetation, net change.
using input_digests = std::array<input_digest, 5>;
// The digests of the five files `run` names, read now; run_refused ("Can't
// read file: NAME: reason") for one that cannot be read.
input_digests digest_inputs(const run_paths& run);
input_digests digest_inputs(const run_names& names, const std::string& dir); // of run_paths(dir, names)

// What a run's program keeps beside the simulation.
struct checkpoint_metadata {
    std::string run_id;
    std::int32_t seed = -1;         // the second seed of ranmar_init(1802, seed); -1 from the clock
    input_digests inputs{};
    std::int32_t snapshot_every = 0;    // 0: no snapshots
    bool snapshot_pictures = false;
    std::int32_t checkpoint_every = 0;  // 0: checkpoints only when asked to stop
    std::int32_t snapshots_written = 0; // so far
};

// A checkpoint read back.
struct checkpoint {
    checkpoint_metadata meta;
    std::unique_ptr<model_record> record; // scenario, parameters and the three grids, exact
    scenario_position position;
    ranmar_state generator{};
    // Completed iterations at the checkpoint.
    std::int64_t iteration() const;
};

// Why a checkpoint cannot be used: the fault code of its refusal.
enum class checkpoint_fault {
    unreadable = 1, // missing or an I/O error
    damaged,        // truncated, not a checkpoint, or its checksum fails
    version,        // a format version this program does not read
    other_run,      // sound, but not of the run it is to go on with
};

// The refusal of a checkpoint, its fault in the refusal's code.
inline run_refused checkpoint_refused(checkpoint_fault f, const std::string& message) {
    return run_refused(message, EXIT_REFUSED, static_cast<int>(f));
}
// The fault of a checkpoint's refusal; 0 (none) for any other refusal.
inline checkpoint_fault checkpoint_fault_of(const run_refused& refusal) {
    return static_cast<checkpoint_fault>(refusal.fault);
}

// The bytes of a checkpoint, and back. `name` only labels messages. Decoding
// refuses (checkpoint_refused) bytes that are not a whole, sound checkpoint
// (damaged: "Damaged checkpoint: NAME: why") and a format version or section
// this program does not read (version: "Checkpoint of another format: ...").
std::string encode_checkpoint(const model_record& record, const scenario_position& position,
                              const ranmar_state& generator, const checkpoint_metadata& meta);
checkpoint decode_checkpoint(const std::string& bytes, const std::string& name);

// Writes a checkpoint atomically: a temporary file beside `path`, synced,
// renamed into place and the directory synced. run_refused ("Can't write
// file: PATH: reason") when it cannot; `path` is then as it was.
void write_checkpoint(const std::string& path, const simulation& run, const checkpoint_metadata& meta);
// Reads and checks one, check_checkpoint included. Refuses (checkpoint_refused)
// a file that cannot be read (unreadable: "Can't read file: PATH: reason"),
// one that is not a regular file or is larger than any checkpoint (damaged),
// and whatever decode_checkpoint refuses.
checkpoint read_checkpoint(const std::string& path);
// Refuses (checkpoint_refused, damaged) a well-formed checkpoint whose values a
// run could not have written: the loader's own refusals of its sizes,
// parameters, scenario and vegetation (named as in the file `name`), a
// position off its scenario (a period or season clock past the run clock, an
// iteration's draws past a whole iteration, a report behind the run clock, a
// run clock past 2^31 iterations), a generator state the generator cannot
// reach, and a seed, run id or count off its range. read_checkpoint applies it
// (decode_checkpoint is the bare codec, exact for any bits).
void check_checkpoint(const checkpoint& saved, const std::string& name);
// Refuses (checkpoint_refused, other_run: "Checkpoint of another run: NAME
// holds ...") a checkpoint whose grid size, parameters or scenario are not
// those of `loaded`, the run loaded from the directory's inputs, or that
// stands past that run's end.
void check_checkpoint_fits(const checkpoint& saved, const model_record& loaded, const std::string& name);

// Puts the checkpoint's record, position and generator into `run`; refuses nothing.
void restore_checkpoint(simulation& run, const checkpoint& saved);

// Refuses (run_refused, one line: "The lee geometry changed since the run
// began: ...; resume refused, nothing was changed ...") to go on from the
// checkpoint at `path` in the run directory `dir` when the lee geometry the
// directory states (`stated`) is not the one the run was made under.
void check_checkpoint_lee(const checkpoint& saved, lee_geometry stated, const std::string& path,
                          const std::string& dir);

// Writes `bytes` to `path` as write_checkpoint does, refusing as it does.
void write_file_durably(const std::string& path, const std::string& bytes);
