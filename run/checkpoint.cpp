/*
 * Turns the state of a run into one string of bytes and back, and moves such strings to and from
 * disk. The layout is a 20-byte header, a body and a 32-byte SHA-256 digest of the body.
 * encode_body and decode_body walk the same fields in the same order through the little-endian
 * encoder and decoder, so a change in one needs its match in the other. Reading works from the
 * outside in: file size, magic, version, length and checksum are tested before the body is
 * decoded, and check_checkpoint judges the values last. Refusals leave as exceptions.
 */
#include "run/checkpoint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/run_files.h"
#include "io/run_paths.h"
#include "io/run_settings.h"
#include "io/run_writers.h"
#include "model/parameters.h"
namespace {

// Eight characters without a closing zero, so sizeof MAGIC is exactly the 8 bytes in the file and
// the comparison has to be memcmp, not a string one.
constexpr char MAGIC[8] = {'V', 'E', 'G', 'D', 'U', 'N', 'C', 'K'};
constexpr std::size_t HEADER_BYTES = 8 + 4 + 8; // magic, version, body length
constexpr std::size_t DIGEST_BYTES = 32;
// The largest body a checkpoint of this version can have: a 701 x 701 grid and
// generous room for names.
constexpr std::uint64_t BODY_MAX = 8ULL * GRID_MAX * GRID_MAX + (1ULL << 20);

// Little-endian writer.
class encoder {
public:
    // Appends to the caller's string and keeps only a reference to it, so the string must outlive
    // the encoder.
    explicit encoder(std::string& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void u16(std::uint16_t v) {
        // The cast to char keeps the low 8 bits: 0x1234 goes out as 34 12, whatever the byte order
        // of the machine.
        char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
        out_.append(b, 2);
    }
    void u32(std::uint32_t v) {
        char b[4];
        for (int k = 0; k < 4; ++k) b[k] = static_cast<char>(v >> (8 * k));
        out_.append(b, 4);
    }
    void u64(std::uint64_t v) {
        char b[8];
        for (int k = 0; k < 8; ++k) b[k] = static_cast<char>(v >> (8 * k));
        out_.append(b, 8);
    }
    // Negative numbers go out as their value modulo 2^32, so -1 becomes FF FF FF FF, and the
    // decoder's cast brings -1 back.
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void i64(std::int64_t v) { u64(static_cast<std::uint64_t>(v)); }
    void f32(float v) {
        // The bits are copied, not the number converted or printed, so the value read back is
        // exact to the last bit.
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void f64(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, 8);
        u64(bits);
    }
    void text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out_ += s;
    }
    void bytes(const std::uint8_t* p, std::size_t n) { out_.append(reinterpret_cast<const char*>(p), n); }

private:
    std::string& out_;
};

// Little-endian reader over the body; running off its end means a damaged file.
class decoder {
public:
    // The bytes are read as unsigned char because a plain char may be signed, and a byte of 0x80
    // or more would then spill ones into the higher bits when shifted and joined. Neither the
    // buffer nor the name is copied; both must outlive the decoder.
    decoder(const char* p, std::size_t n, const std::string& name) : p_(reinterpret_cast<const unsigned char*>(p)),
                                                                    left_(n), name_(name) {}
    std::uint8_t u8() { return take(1)[0]; }
    std::uint16_t u16() {
        const unsigned char* b = take(2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    std::uint32_t u32() {
        const unsigned char* b = take(4);
        std::uint32_t v = 0;
        // Starts from the highest byte, the last in the file: 78 56 34 12 builds 0x12, 0x1234,
        // 0x123456, then 0x12345678.
        for (int k = 3; k >= 0; --k) v = v << 8 | b[k];
        return v;
    }
    std::uint64_t u64() {
        const unsigned char* b = take(8);
        std::uint64_t v = 0;
        for (int k = 7; k >= 0; --k) v = v << 8 | b[k];
        return v;
    }
    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
    std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    double f64() {
        const std::uint64_t bits = u64();
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    std::string text() {
        const std::uint32_t n = u32();
        // Tested before the bytes are taken, so a nonsense length is reported as such and not as a
        // file that ends early.
        if (n > 65536) damaged("a name longer than 65536 bytes");
        const unsigned char* b = take(n);
        return std::string(reinterpret_cast<const char*>(b), n);
    }
    void bytes(std::uint8_t* out, std::size_t n) { std::memcpy(out, take(n), n); }
    std::size_t left() const { return left_; }
    [[noreturn]] void damaged(const std::string& why) const {
        throw checkpoint_refused(checkpoint_fault::damaged,
                                 format_message("Damaged checkpoint: %s: %s", name_.c_str(), why.c_str()));
    }

private:
    // The other readers get their bytes here, so this one test bounds them all. Comparing before
    // subtracting matters: left_ is unsigned and would wrap to a huge count. The pointer returned
    // points into the caller's buffer.
    const unsigned char* take(std::size_t n) {
        if (n > left_) damaged("it ends early");
        const unsigned char* at = p_;
        p_ += n;
        left_ -= n;
        return at;
    }
    const unsigned char* p_;
    std::size_t left_;
    const std::string& name_;
};

// The tagged sections after the cells (version 2 on): u32 tag, u32 length, bytes.
enum section_tag : std::uint32_t { LEE_SECTION = 1, COUNTS_SECTION = 2 };

// The transport counts: u8 partial, then for each period i64 slabs, i64 hops
// and the i64 bins of the hop histogram.
constexpr std::uint32_t COUNTS_BYTES = 1 + PERIOD_COUNT * (2 + HOP_HISTOGRAM_BINS) * 8;

// The lengths written here must equal the bytes that follow, because the reader accepts a known
// tag only with its exact length. Another bin or period changes COUNTS_BYTES, and files with the
// old length are then refused.
void encode_sections(encoder& e, const model_record& record, const transport_counts& counts) {
    e.u32(LEE_SECTION);
    e.u32(1);
    e.u8(record.land.lee == lee_geometry::mirrored ? 1 : 0);
    e.u32(COUNTS_SECTION);
    e.u32(COUNTS_BYTES);
    e.u8(counts.partial ? 1 : 0);
    for (const transport_tally& t : counts.periods) {
        e.i64(t.slabs);
        e.i64(t.hops);
        for (const std::int64_t n : t.hop_histogram) e.i64(n);
    }
}

void decode_counts(decoder& d, transport_counts& counts) {
    counts.partial = d.u8() != 0;
    for (transport_tally& t : counts.periods) {
        t.slabs = d.i64();
        t.hops = d.i64();
        for (std::int64_t& n : t.hop_histogram) n = d.i64();
        // Fewer hops than slabs is refused, as are negative slabs: 10 slabs with 9 hops fails,
        // while an empty tally of 0 and 0 passes. The histogram is not compared with either.
        if (t.slabs < 0 || t.hops < t.slabs) d.damaged("transport counts no run can have");
    }
}

// Reads sections until the body is used up, in whatever order they come. An absent section leaves
// the default that decode_body set beforehand.
void decode_sections(decoder& d, checkpoint& out, const std::string& name) {
    while (d.left() > 0) {
        const std::uint32_t tag = d.u32();
        const std::uint32_t length = d.u32();
        if (length > d.left()) d.damaged("a section runs past its end");
        if (tag == LEE_SECTION && length == 1) {
            const std::uint8_t lee = d.u8();
            if (lee > 1) d.damaged("a lee geometry it does not name");
            out.record->land.lee = lee == 1 ? lee_geometry::mirrored : lee_geometry::legacy;
        } else if (tag == COUNTS_SECTION && length == COUNTS_BYTES) {
            decode_counts(d, out.position.counts);
        } else {
            // A known tag with an unexpected length ends here too, for example LEE_SECTION with 2
            // bytes. Unknown sections are refused instead of skipped, since going on without their
            // content could change the run unnoticed.
            throw checkpoint_refused(checkpoint_fault::version,
                                     format_message("Checkpoint of another format: %s holds a section (tag %u, %u "
                                                    "bytes) that this program does not read",
                                                    name.c_str(), tag, length));
        }
    }
}

// The body holds no field names or types, so position alone gives each value its meaning. A new
// item belongs in a tagged section; inserted here, it would shift everything behind it.
void encode_body(encoder& e, const model_record& record, const scenario_position& at, const ranmar_state& rng,
                 const checkpoint_metadata& meta) {
    e.text(meta.run_id);
    e.i32(meta.seed);
    e.i32(meta.snapshot_every);
    e.u8(meta.snapshot_pictures ? 1 : 0);
    e.i32(meta.checkpoint_every);
    e.i32(meta.snapshots_written);
    // No count is stored for the inputs, nor for the periods below; the reader relies on the same
    // fixed array sizes.
    for (const input_digest& input : meta.inputs) {
        e.text(input.name);
        e.bytes(input.digest.data(), input.digest.size());
    }
    for (const wind_period& p : record.periods) {
        e.i32(p.dx);
        e.i32(p.dy);
        e.i32(p.iterations);
    }
    e.i32(record.total_iterations);
    e.i32(record.season_iterations);
    const landscape& land = record.land;
    // The table decides the layout: one 4-byte value per row, in row order. Adding, removing or
    // reordering rows, or turning a whole one into a real one, changes the meaning of existing
    // files.
    for (const parameter_row& row : PARAMETERS) {
        // A row points at either a float member or an integer one; a null real pointer selects the
        // integer.
        if (row.real) {
            e.f32(land.*row.real);
        } else {
            e.i32(land.*row.whole);
        }
    }
    e.i32(at.period_index);
    e.i64(at.period_clock);
    e.i64(at.run_clock);
    e.i64(at.season_clock);
    e.i64(at.pick_accumulator);
    e.i64(at.last_reported);
    for (const double u : rng.u) e.f64(u);
    e.f64(rng.c);
    e.f64(rng.cd);
    e.f64(rng.cm);
    e.i32(rng.i97);
    e.i32(rng.j97);
    e.i32(rng.seeded);
    // Each cell takes 2 + 4 + 2 = 8 bytes, with y running fastest. The decoder's size test and
    // BODY_MAX both count on that 8.
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell& c = land.cells[x][y];
            // Signed 16-bit values pass through unsigned: a height of -2 is stored as 0xFFFE and
            // cast back to -2 on reading.
            e.u16(static_cast<std::uint16_t>(c.height));
            e.f32(c.vegetation);
            e.u16(static_cast<std::uint16_t>(c.net_change));
        }
    }
    encode_sections(e, record, at.counts);
}

void decode_body(decoder& d, checkpoint& out, std::uint32_t version, const std::string& name) {
    checkpoint_metadata& meta = out.meta;
    meta.run_id = d.text();
    meta.seed = d.i32();
    meta.snapshot_every = d.i32();
    meta.snapshot_pictures = d.u8() != 0;
    meta.checkpoint_every = d.i32();
    meta.snapshots_written = d.i32();
    for (input_digest& input : meta.inputs) {
        input.name = d.text();
        d.bytes(input.digest.data(), input.digest.size());
    }
    model_record& record = *out.record;
    for (wind_period& p : record.periods) {
        p.dx = d.i32();
        p.dy = d.i32();
        p.iterations = d.i32();
    }
    record.total_iterations = d.i32();
    record.season_iterations = d.i32();
    landscape& land = record.land;
    for (const parameter_row& row : PARAMETERS) {
        if (row.real) {
            land.*row.real = d.f32();
        } else {
            land.*row.whole = d.i32();
        }
    }
    // The sizes arrived with the parameter rows just read. They must be checked before the grid
    // loops use them as bounds, or cells outside the grid would be written.
    if (land.size_x < 1 || land.size_x > GRID_MAX || land.size_y < 1 || land.size_y > GRID_MAX) {
        d.damaged(format_message("a grid of %d x %d cells", land.size_x, land.size_y));
    }
    scenario_position& at = out.position;
    at.period_index = d.i32();
    at.period_clock = d.i64();
    at.run_clock = d.i64();
    at.season_clock = d.i64();
    at.pick_accumulator = d.i64();
    at.last_reported = d.i64();
    // period_index selects one of PERIOD_COUNT periods, so its largest value is PERIOD_COUNT - 1.
    // How the clocks relate to each other is left to check_checkpoint.
    if (at.period_index < 0 || at.period_index >= PERIOD_COUNT || at.period_clock < 0 || at.run_clock < 0 ||
        at.season_clock < 0 || at.pick_accumulator < 0 || at.last_reported < 0) {
        d.damaged("a scenario position off the scenario");
    }
    ranmar_state& rng = out.generator;
    for (double& u : rng.u) u = d.f64();
    rng.c = d.f64();
    rng.cd = d.f64();
    rng.cm = d.f64();
    rng.i97 = d.i32();
    rng.j97 = d.i32();
    rng.seeded = d.i32();
    // The two table indices count from 1 to 97. They are tested only for a seeded generator; an
    // unseeded state keeps whatever indices it was saved with.
    if (rng.seeded != 0 && (rng.i97 < 1 || rng.i97 > 97 || rng.j97 < 1 || rng.j97 > 97)) {
        d.damaged("a generator state off its table");
    }
    const std::size_t cells = static_cast<std::size_t>(land.size_x) * static_cast<std::size_t>(land.size_y);
    // Version 1 ends with the grids, so the remainder must match exactly; version 2 may have
    // sections after them. A 100 x 50 grid needs 5000 * 8 = 40000 bytes.
    if (version == 1 ? d.left() != cells * 8 : d.left() < cells * 8) d.damaged("its grids are not of the size it gives");
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            cell_ref c = land.cells[x][y];
            c.height = static_cast<std::int16_t>(d.u16());
            c.vegetation = d.f32();
            c.net_change = static_cast<std::int16_t>(d.u16());
        }
    }
    // These defaults have to be set before decode_sections runs, which overwrites them with what
    // the file holds. Set afterwards, they would wipe it out.
    land.lee = lee_geometry::legacy; // what a run without the section was made under
    at.counts = transport_counts{};
    at.counts.partial = true; // a run without them counts on from here
    if (version >= 2) decode_sections(d, out, name);
}


} // namespace

input_digests digest_inputs(const run_paths& run) {
    const run_names& names = run.names;
    // The order fixes which digest belongs to which input, and the loop below runs to
    // digests.size(), so this list must have as many entries as input_digests.
    const std::string* files[] = {&names.scenario_file, &names.parameter_file, &names.height_grid,
                                  &names.vegetation_grid, &names.change_grid};
    input_digests digests;
    for (std::size_t k = 0; k < digests.size(); ++k) {
        digests[k].name = *files[k];
        digests[k].digest = sha256_file(run.file(*files[k]));
    }
    return digests;
}

input_digests digest_inputs(const run_names& names, const std::string& dir) {
    return digest_inputs(run_paths(dir, names));
}

// The run clock advances by one whole grid of cells per iteration, and the division drops an
// unfinished one: on 100 x 50 cells, a clock of 12500 gives 2. An empty grid gives 0. The record
// must be present.
std::int64_t checkpoint::iteration() const {
    const std::int64_t cells = static_cast<std::int64_t>(record->land.size_x) * record->land.size_y;
    return cells > 0 ? position.run_clock / cells : 0;
}

std::string encode_checkpoint(const model_record& record, const scenario_position& position,
                              const ranmar_state& generator, const checkpoint_metadata& meta) {
    std::string bytes;
    const std::size_t cells = static_cast<std::size_t>(record.land.size_x) * static_cast<std::size_t>(record.land.size_y);
    // Only a size hint that saves regrowing the string; a longer body still fits.
    bytes.reserve(HEADER_BYTES + 2048 + 8 * cells + DIGEST_BYTES);
    bytes.append(MAGIC, sizeof MAGIC);
    encoder e(bytes);
    e.u32(CHECKPOINT_VERSION);
    e.u64(0); // body length, set below
    encode_body(e, record, position, generator, meta);
    // Taken before the digest is appended, which would otherwise be counted as body.
    const std::uint64_t body = bytes.size() - HEADER_BYTES;
    // The length field starts at byte 12, behind 8 bytes of magic and 4 of version, and is written
    // low byte first as u64 does.
    for (int k = 0; k < 8; ++k) bytes[12 + k] = static_cast<char>(body >> (8 * k));
    sha256 hash;
    hash.update(bytes.data() + HEADER_BYTES, body);
    const sha256_digest digest = hash.finish();
    e.bytes(digest.data(), digest.size());
    return bytes;
}

checkpoint decode_checkpoint(const std::string& bytes, const std::string& name) {
    const auto damaged = [&name](const std::string& why) {
        throw checkpoint_refused(checkpoint_fault::damaged,
                                 format_message("Damaged checkpoint: %s: %s", name.c_str(), why.c_str()));
    };
    // The size test comes first so that memcmp and the header reads below stay inside the string.
    if (bytes.size() < HEADER_BYTES || std::memcmp(bytes.data(), MAGIC, sizeof MAGIC) != 0) {
        damaged(bytes.size() < sizeof MAGIC ? "it ends early" : "it is not a vegdune checkpoint");
    }
    decoder header(bytes.data() + sizeof MAGIC, HEADER_BYTES - sizeof MAGIC, name);
    const std::uint32_t version = header.u32();
    // Judged before length and checksum, so a file of another format is reported as a version
    // fault and not as damage.
    if (version < CHECKPOINT_OLDEST_VERSION || version > CHECKPOINT_VERSION) {
        throw checkpoint_refused(checkpoint_fault::version,
                                 format_message("Checkpoint of another format: %s is of format version %u; this "
                                                "program reads versions %u to %u",
                                                name.c_str(), version, CHECKPOINT_OLDEST_VERSION, CHECKPOINT_VERSION));
    }
    const std::uint64_t body = header.u64();
    // Bounding body first keeps the sum from overflowing. The total must then match exactly: a
    // body of 1000 bytes needs a file of 20 + 1000 + 32 = 1052.
    if (body > BODY_MAX || bytes.size() != HEADER_BYTES + body + DIGEST_BYTES) {
        damaged(bytes.size() < HEADER_BYTES + body + DIGEST_BYTES ? "it ends early" : "its length is not the one it gives");
    }
    sha256 hash;
    hash.update(bytes.data() + HEADER_BYTES, body);
    const sha256_digest digest = hash.finish();
    if (std::memcmp(digest.data(), bytes.data() + HEADER_BYTES + body, DIGEST_BYTES) != 0) {
        damaged("its checksum fails");
    }
    checkpoint out;
    out.record = std::make_unique<model_record>();
    // The decoder sees the body without the digest, so its left() reaches 0 where the body ends.
    // The exact test for version 1 and the section loop both depend on this.
    decoder d(bytes.data() + HEADER_BYTES, body, name);
    decode_body(d, out, version, name);
    return out;
}

// Adds nothing of its own: how the file is replaced and synced is decided in write_text_file, so a
// change there reaches checkpoints too.
void write_file_durably(const std::string& path, const std::string& bytes) { write_text_file(path, bytes); }

void write_checkpoint(const std::string& path, const simulation& run, const checkpoint_metadata& meta) {
    // The bytes are complete before the write begins, so a failure while encoding leaves the file
    // at path untouched.
    write_file_durably(path, encode_checkpoint(run.record(), run.position(), run.generator(), meta));
}

checkpoint read_checkpoint(const std::string& path) {
    // Takes the error as an argument because the close calls below may overwrite errno before the
    // message is built.
    const auto unreadable = [&path](int error) {
        throw checkpoint_refused(checkpoint_fault::unreadable,
                                 format_message("Can't read file: %s: %s", path.c_str(), std::strerror(error)));
    };
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) unreadable(errno);
    struct stat info;
    // Asks about the open descriptor, not the path, so the file measured is the one read even if
    // another is renamed into its place meanwhile.
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        unreadable(error);
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > HEADER_BYTES + BODY_MAX + DIGEST_BYTES) {
        ::close(fd);
        throw checkpoint_refused(checkpoint_fault::damaged,
                                 format_message("Damaged checkpoint: %s: %s", path.c_str(),
                                                S_ISREG(info.st_mode) ? "larger than any checkpoint" : "not a file"));
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // A single read may return less than asked, so this goes on until the buffer is full. An
    // interrupted call is simply repeated.
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            unreadable(error);
        }
        // The file became shorter after it was measured. The resize below cuts the buffer to what
        // was really read, so decoding sees the true length and not trailing zeros.
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    checkpoint saved = decode_checkpoint(bytes, path);
    check_checkpoint(saved, path);
    return saved;
}

// The three parts belong together: the position says how far the record's scenario has come, and
// the generator supplies the draws that follow. saved.record must not be null. The metadata is not
// applied here and stays with the caller.
void restore_checkpoint(simulation& run, const checkpoint& saved) {
    run.record() = *saved.record;
    run.position() = saved.position;
    run.generator() = saved.generator;
}

// A version 1 checkpoint counts as legacy, so resuming one in a directory that states mirrored is
// refused. This throws a plain run_refused, without a checkpoint_fault, because the checkpoint
// itself is sound.
void check_checkpoint_lee(const checkpoint& saved, lee_geometry stated, const std::string& path,
                          const std::string& dir) {
    const lee_geometry then = saved.record->land.lee;
    if (then == stated) return;
    throw run_refused(format_message(
        "The lee geometry changed since the run began: %s states %s, the run of %s was made under %s; resume "
        "refused, nothing was changed (state %s there again, or start the run afresh)",
        run_paths(dir).settings_file().c_str(), lee_geometry_name(stated), path.c_str(), lee_geometry_name(then),
        lee_geometry_name(then)));
}
