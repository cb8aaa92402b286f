// Checkpoints: every bit of a run comes back, a damaged or foreign file is
// refused for what it is, a failed write leaves nothing behind, and a run
// stopped anywhere and resumed from its checkpoint ends bit for bit as the
// run left alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <thread>

#include "run/checkpoint.h"
#include "support/same_run.h"
#include "run/run_flow.h"
#include "support/run_dir.h"
#include "support/test_names.h"

namespace {

using test_support::run_dir;

using test_support::same_generator;

bool same_bits(const landscape& a, const landscape& b) { return test_support::same_cells(a, b); }

// All six fields are compared exactly, so a field added to scenario_position has to be added here
// too, or a resume that loses it would still pass.
bool same_position(const scenario_position& a, const scenario_position& b) {
    return a.period_index == b.period_index && a.period_clock == b.period_clock && a.run_clock == b.run_clock &&
           a.season_clock == b.season_clock && a.pick_accumulator == b.pick_accumulator &&
           a.last_reported == b.last_reported;
}

// A run that crosses windy periods, a calm and seasons on a small vegetated
// grid of uneven sides.
void write_crossing_run(const run_dir& dir, int iterations) {
    // The files must agree with each other: the parameters give 23 by 17 cells, the loops below
    // write 17 lines of 23 values, and the resume tests count 23 * 17 cells per iteration. Change
    // one and the others must follow. Unequal sides make a mix-up of x and y show.
    test_support::run_files files;
    files.scenario = "2 0 3\n0 0 2\n0 1 2\n-1 1 3\n1 1 1\n0 0 0\n3 -1 2\n0 0 1\n1 0 2\n0 0 0\n0 0 0\n0 0 0\n" +
                     std::to_string(iterations) + "\n3\n";
    files.parameters = "0.4\n0.6\n1\n30\n35\n15\n23\n17\n0.1\n";
    std::string heights;
    std::string vegetation;
    std::string changes;
    for (int y = 0; y < 17; ++y) {
        for (int x = 0; x < 23; ++x) {
            // Heights run from 3 to 8 slabs in a fixed pattern, e.g. x=1, y=0 gives 3 + 7 % 6 = 4,
            // so every load of the directory starts from the same uneven ground.
            heights += std::to_string(3 + (x * 7 + y * 5) % 6) + " ";
            // The first test wins: x=2, y=1 gives 5 % 5 == 0 and so 0.55; x=1, y=1 fails it (4 %
            // 5) but has 1 % 7 == 1 and gets 0.2; the other cells stay bare.
            vegetation += ((x + 3 * y) % 5 == 0 ? "0.55 " : (x * y) % 7 == 1 ? "0.2 " : "0 ");
            changes += "0 ";
        }
        heights += "\n";
        vegetation += "\n";
        changes += "\n";
    }
    files.heights = heights;
    files.vegetation = vegetation;
    files.changes = changes;
    test_support::write_run(dir, files);
}

// The numbers differ from one another, so two fields swapped in the encoding would show. The
// digests are those of the names, not of files on disk; the resume tests store this same metadata,
// so they rely on reading and restoring without a comparison against the run's real inputs.
checkpoint_metadata some_metadata() {
    checkpoint_metadata meta;
    meta.run_id = "00112233445566778899aabbccddeeff";
    meta.seed = 417;
    meta.snapshot_every = 5;
    meta.snapshot_pictures = true;
    meta.checkpoint_every = 3;
    meta.snapshots_written = 4;
    for (std::size_t k = 0; k < meta.inputs.size(); ++k) {
        meta.inputs[k].name = "file" + std::to_string(k) + ".txt";
        meta.inputs[k].digest = sha256_of(meta.inputs[k].name);
    }
    return meta;
}

TEST(Checkpoint, KeepsEveryBitOfTheRun) {
    // The record lives on the heap because its cell array has room for the largest grid, too much
    // for a stack frame.
    auto record = std::make_unique<model_record>();
    // The values need not make a sensible scenario: k=0 gives -5, -11, -7. The encoding has to
    // carry numbers as they are, negative ones included, without judging them.
    for (int k = 0; k < PERIOD_COUNT; ++k) record->periods[k] = wind_period{k - 5, 2 * k - 11, 100 * k - 7};
    record->total_iterations = 12345;
    record->season_iterations = -3;
    landscape& land = record->land;
    land.p_bare = 0.1f;
    // NaN and, below, negative zero are values that == cannot check: NaN differs from itself and
    // -0.0f equals 0.0f. Hence the isnan and signbit expectations further down.
    land.p_sand = std::numeric_limits<float>::quiet_NaN();
    land.veg_type = 4;
    land.repose_bare = 29.5f;
    land.repose_veg = -0.0f;
    land.shadow_angle = 15.25f;
    // The full width with only three rows reaches the last x index of the array while the encoded
    // text stays small.
    land.size_x = GRID_MAX;
    land.size_y = 3;
    land.slab_height = 1e-30f;
    // A fixed seed makes the cells the same on every platform, since the standard lays down the
    // output of mt19937.
    std::mt19937 bits(5);
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const std::uint32_t raw = bits(); // every float pattern, NaNs and denormals too
            // The bits are copied, not converted: an assignment would turn the integer into the
            // nearest float and never yield a NaN or a denormal.
            std::memcpy(&land.cells[x][y].vegetation, &raw, 4);
            // The cast keeps the low 16 bits, so heights and changes of both signs occur.
            land.cells[x][y].height = static_cast<std::int16_t>(bits());
            land.cells[x][y].net_change = static_cast<std::int16_t>(bits());
        }
    }
    // Two of the clocks exceed 2^32 (4294967296), so a clock narrowed to 32 bits on the way would
    // come back different.
    const scenario_position at{7, 123456789012LL, 987654321098LL, 5555, 490000, 2000000};
    ranmar_state rng{};
    ranmar_init(rng, 1802, 30081);
    // After 1000 draws the lag positions stand 1000 % 97 = 30 steps from where they began and the
    // table has been rewritten, so a decoder that merely seeded the generator afresh would be
    // caught.
    for (int k = 0; k < 1000; ++k) ranmar_next(rng);
    const checkpoint_metadata meta = some_metadata();

    const checkpoint back = decode_checkpoint(encode_checkpoint(*record, at, rng, meta), "test");
    EXPECT_TRUE(same_bits(back.record->land, land));
    // The whole array is compared as raw bytes, which holds only while wind_period has no padding.
    EXPECT_EQ(std::memcmp(back.record->periods, record->periods, sizeof record->periods), 0);
    EXPECT_EQ(back.record->total_iterations, 12345);
    EXPECT_EQ(back.record->season_iterations, -3);
    EXPECT_TRUE(std::isnan(back.record->land.p_sand));
    EXPECT_TRUE(std::signbit(back.record->land.repose_veg));
    EXPECT_EQ(back.record->land.slab_height, 1e-30f);
    EXPECT_TRUE(same_position(back.position, at));
    EXPECT_TRUE(same_generator(back.generator, rng));
    EXPECT_EQ(back.meta.run_id, meta.run_id);
    EXPECT_EQ(back.meta.seed, 417);
    EXPECT_EQ(back.meta.snapshot_every, 5);
    EXPECT_TRUE(back.meta.snapshot_pictures);
    EXPECT_EQ(back.meta.checkpoint_every, 3);
    EXPECT_EQ(back.meta.snapshots_written, 4);
    for (std::size_t k = 0; k < meta.inputs.size(); ++k) {
        EXPECT_EQ(back.meta.inputs[k].name, meta.inputs[k].name);
        EXPECT_EQ(back.meta.inputs[k].digest, meta.inputs[k].digest);
    }
    // The generator goes on with the very same draws.
    ranmar_state a = rng;
    // Both generators are copies, so drawing from them leaves the compared states as they were.
    // 500 draws go round the 97 table entries more than five times, so each entry gets used.
    ranmar_state b = back.generator;
    for (int k = 0; k < 500; ++k) ASSERT_EQ(ranmar_next(a), ranmar_next(b));
}

// A small valid checkpoint to spoil.
std::string small_checkpoint() {
    // The 4 by 3 grid of zero cells keeps the bytes few, yet there must be enough of them that the
    // spot 40 bytes from the end, which the cases below cut or flip, still lies in the grid.
    auto record = std::make_unique<model_record>();
    record->land.size_x = 4;
    record->land.size_y = 3;
    record->total_iterations = 10;
    ranmar_state rng{};
    ranmar_init(rng, 1802, 3);
    return encode_checkpoint(*record, scenario_position{}, rng, some_metadata());
}

// The spoil member is a plain function pointer, so a case's lambda must not capture anything. The
// says member is a fragment looked for in the message, not the whole message.
struct spoilt_case {
    const char* name;
    void (*spoil)(std::string&);
    checkpoint_fault fault;
    const char* says;
};

class SpoiltCheckpoint : public testing::TestWithParam<spoilt_case> {};

TEST_P(SpoiltCheckpoint, IsRefusedForWhatItIs) {
    std::string bytes = small_checkpoint();
    // The untouched bytes must decode first; otherwise a refusal below could come from a bad
    // starting point and not from the spoiling.
    ASSERT_NO_THROW(decode_checkpoint(bytes, "ck"));
    GetParam().spoil(bytes);
    try {
        decode_checkpoint(bytes, "ck");
        // Reached only if decoding did not throw. An exception of another type is not caught here
        // and fails the test as well.
        ADD_FAILURE() << "a spoilt checkpoint was accepted";
    } catch (const run_refused& refusal) {
        EXPECT_EQ(checkpoint_fault_of(refusal), GetParam().fault);
        EXPECT_NE(std::string(refusal.what()).find(GetParam().says), std::string::npos) << refusal.what();
        // The message has to stay on one line, even when the bytes it complains about are
        // arbitrary.
        EXPECT_EQ(std::string(refusal.what()).find('\n'), std::string::npos);
    }
}

// The expected texts also fix which complaint wins. A wrong first byte, a foreign version or an
// extra byte must be named as such, not reported as a checksum mismatch. The version case writes 2
// at index 8, so it spoils something only while valid files carry another number there; if the
// format moves to version 2, this case must move on too.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpoiltCheckpoint,
    testing::Values(
        spoilt_case{"empty", [](std::string& b) { b.clear(); }, checkpoint_fault::damaged, "ends early"},
        spoilt_case{"cut_in_the_header", [](std::string& b) { b.resize(13); }, checkpoint_fault::damaged, "ck"},
        spoilt_case{"cut_in_the_grid", [](std::string& b) { b.resize(b.size() - 40); }, checkpoint_fault::damaged,
                    "ends early"},
        spoilt_case{"cut_in_the_checksum", [](std::string& b) { b.pop_back(); }, checkpoint_fault::damaged,
                    "ends early"},
        spoilt_case{"bytes_added", [](std::string& b) { b += "x"; }, checkpoint_fault::damaged, "length"},
        spoilt_case{"a_cell_flipped", [](std::string& b) { b[b.size() - 40] ^= 1; }, checkpoint_fault::damaged,
                    "checksum"},
        spoilt_case{"the_checksum_flipped", [](std::string& b) { b.back() ^= 0x80; }, checkpoint_fault::damaged,
                    "checksum"},
        spoilt_case{"not_a_checkpoint", [](std::string& b) { b[0] = 'X'; }, checkpoint_fault::damaged,
                    "not a vegdune checkpoint"},
        spoilt_case{"another_version", [](std::string& b) { b[8] = 2; }, checkpoint_fault::version, "version 2"}),
    [](const testing::TestParamInfo<spoilt_case>& info) { return test_support::upper_camel(info.param.name); });

TEST(Checkpoint, AWriteThatFailsLeavesTheOldFileAndNoTemporary) {
    run_dir dir;
    write_crossing_run(dir, 4);
    auto run = simulation::load(dir.path());
    run->seed(seed_source::fixed(3));
    const std::string path = dir.file("ck.vdck");
    write_checkpoint(path, *run, some_metadata());
    const std::string before = dir.read("ck.vdck");
    EXPECT_NO_THROW(read_checkpoint(path));
    // A directory in the way of the rename: the write fails after the data went out.
    dir.make_dir("in_the_way.vdck/x");
    // Both failing writes must end in run_refused: this one at the rename, the next one already
    // when the file is to be created, as its directory does not exist.
    EXPECT_THROW(write_checkpoint(dir.file("in_the_way.vdck"), *run, some_metadata()), run_refused);
    EXPECT_THROW(write_checkpoint(dir.file("no/such/dir/ck.vdck"), *run, some_metadata()), run_refused);
    EXPECT_EQ(dir.read("ck.vdck"), before);
    // A temporary is recognised by the target's name followed by a dot and more, as in
    // ck.vdck.a1B2c3. A finished file ends in .vdck and does not match. If the naming of
    // temporaries changes, this search must change with it, or it finds nothing whatever is left
    // behind.
    for (const std::string& name : dir.list()) EXPECT_EQ(name.find(".vdck."), std::string::npos) << name;
    try {
        read_checkpoint(dir.file("missing.vdck"));
        ADD_FAILURE();
    } catch (const run_refused& refusal) {
        // A file that cannot be opened has a fault of its own, apart from damaged, so a caller can
        // tell a missing checkpoint from a broken one.
        EXPECT_EQ(checkpoint_fault_of(refusal), checkpoint_fault::unreadable);
    }
}

// The run left alone, to the end.
std::unique_ptr<simulation> whole_run(const run_dir& dir, int seed) {
    auto run = simulation::load(dir.path());
    run->seed(seed_source::fixed(seed));
    // The false turns progress printing off; with no observer and no stop flag the run plays to
    // its end.
    run->advance(scenario_hooks{false});
    return run;
}

// Sets the stop flag when an iteration completes: the run stops at the next
// event boundary, with the position standing on an iteration's boundary.
struct flag_at_iteration : scenario_observer {
    // Not owned: the flag must outlive the observer.
    std::atomic<bool>* flag;
    int at;
    flag_at_iteration(std::atomic<bool>* f, int iteration) : flag(f), at(iteration) {}
    void iteration_done(int iteration, const model_record&, const scenario_position&, const ranmar_state&) override {
        if (iteration == at) flag->store(true);
    }
};

// Stops a run as `stop` says, checkpoints it (through the file), resumes a
// freshly loaded run from the file and plays it out.
std::unique_ptr<simulation> stopped_and_resumed(const run_dir& dir, int seed,
                                                const std::function<void(simulation&, std::atomic<bool>&)>& stop,
                                                scenario_position& stopped_at) {
    auto first = simulation::load(dir.path());
    first->seed(seed_source::fixed(seed));
    std::atomic<bool> flag{false};
    stop(*first, flag);
    // The position is taken before the first run is destroyed, so the caller can check where the
    // stop fell.
    stopped_at = first->position();
    const std::string path = dir.file("resume.vdck");
    write_checkpoint(path, *first, some_metadata());
    // Destroying the first run before loading the second leaves the file as the only way for its
    // state to carry over.
    first.reset();
    auto again = simulation::load(dir.path());
    again->seed(seed_source::fixed(seed + 1)); // whatever it is seeded with, the checkpoint's generator rules
    // Restoring must come after seeding; the other way round the new seed would replace the
    // generator read from the file.
    restore_checkpoint(*again, read_checkpoint(path));
    again->advance(scenario_hooks{false});
    return again;
}

TEST(Resume, StoppedOnAnyIterationBoundaryEndsAsTheRunLeftAlone) {
    run_dir dir;
    constexpr int ITERATIONS = 26; // through every period of the scenario, a calm and many seasons
    write_crossing_run(dir, ITERATIONS);
    const auto alone = whole_run(dir, 77);
    // The last k is 25: after iteration 26 the run is complete, and advance would not report a
    // stop.
    for (int k = 1; k < ITERATIONS; ++k) {
        scenario_position at;
        const auto resumed = stopped_and_resumed(
            dir, 77,
            [k](simulation& run, std::atomic<bool>& flag) {
                flag_at_iteration observer(&flag, k);
                scenario_hooks hooks{false, &observer, &flag, 0};
                // ASSERT_EQ leaves only this lambda, not the test, so the resume and the
                // comparisons below still take place.
                ASSERT_EQ(run.advance(hooks), scenario_end::stop_requested);
            },
            at);
        // The run clock counts one unit per cell, 23 * 17 = 391 to an iteration: a stop after
        // iteration 3 must stand at 1173.
        EXPECT_EQ(at.run_clock, static_cast<std::int64_t>(k) * 23 * 17);
        EXPECT_TRUE(same_bits(resumed->land(), alone->land())) << "stopped after iteration " << k;
        EXPECT_TRUE(same_generator(resumed->generator(), alone->generator())) << k;
        EXPECT_TRUE(same_position(resumed->position(), alone->position())) << k;
    }
}

TEST(Resume, StoppedBeforeTheFirstEventEndsAsTheRunLeftAlone) {
    run_dir dir;
    write_crossing_run(dir, 9);
    const auto alone = whole_run(dir, 5);
    scenario_position at;
    const auto resumed = stopped_and_resumed(
        dir, 5,
        [](simulation& run, std::atomic<bool>& flag) {
            // The flag is up before advance is called, so the checkpoint holds a seeded run that
            // has not moved, and the resumed run plays the whole scenario.
            flag = true;
            ASSERT_EQ(run.advance(scenario_hooks{false, nullptr, &flag, 0}), scenario_end::stop_requested);
        },
        at);
    EXPECT_EQ(at.run_clock, 0);
    EXPECT_TRUE(same_bits(resumed->land(), alone->land()));
    EXPECT_TRUE(same_generator(resumed->generator(), alone->generator()));
}

// Stops at moments of the clock, so inside iterations, windy and calm.
TEST(Resume, StoppedAtRandomMomentsEndsAsTheRunLeftAlone) {
    run_dir dir;
    constexpr int ITERATIONS = 400;
    write_crossing_run(dir, ITERATIONS);
    const auto started = std::chrono::steady_clock::now();
    const auto alone = whole_run(dir, 12);
    const auto took = std::chrono::steady_clock::now() - started;
    std::mt19937 pick(2024);
    int inside = 0;
    // Twelve trials are always made; more follow, up to 200, only while no stop has yet fallen
    // inside an iteration.
    for (int trial = 0; trial < 12 || (inside == 0 && trial < 200); ++trial) {
        // Delays are a share of the measured time of a whole run, so they suit slow and fast
        // machines: a run of 100 ms is stopped after about 2 to 90 ms.
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            took * std::uniform_real_distribution<double>(0.02, 0.9)(pick));
        scenario_position at;
        const auto resumed = stopped_and_resumed(
            dir, 12,
            [delay](simulation& run, std::atomic<bool>& flag) {
                std::thread stopper([&flag, delay] {
                    std::this_thread::sleep_for(delay);
                    flag = true;
                });
                // The result is left unchecked because the run may finish before the flag goes up.
                // The checkpoint then holds a finished run, and resuming it must still give the
                // same end.
                run.advance(scenario_hooks{false, nullptr, &flag, 0});
                // The thread writes to a flag owned by the caller, so it must end before that flag
                // goes away; destroying a thread still joinable would also terminate the program.
                stopper.join();
            },
            at);
        const std::int64_t cells = 23 * 17;
        // A stop on an iteration's boundary has an empty accumulator and a clock that is a
        // multiple of 391. Unit 1000 leaves 218, so it counts as inside.
        if (at.pick_accumulator != 0 || at.run_clock % cells != 0) ++inside;
        // The stopping moment depends on timing and does not repeat from run to run, so the
        // message records the clock at which it fell.
        ASSERT_TRUE(same_bits(resumed->land(), alone->land())) << "stopped at unit " << at.run_clock;
        ASSERT_TRUE(same_generator(resumed->generator(), alone->generator())) << at.run_clock;
    }
    // Without this check the test could pass on boundary stops alone, which the tests above
    // already cover.
    EXPECT_GT(inside, 0) << "no stop fell inside an iteration";
}

} // namespace
