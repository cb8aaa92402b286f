// What each member of an ensemble writes as it runs: the snapshots a user asks
// of vegdune-ensemble run and submit reach every member's command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ensemble/contact_sheet.h"
#include "ensemble/ensemble_stats.h"
#include "ensemble/local_run.h"
#include "ensemble/manifest.h"
#include "ensemble/slurm.h"
#include "rundir/run_directory.h"
#include "tests/app/tool_test_support.h"
#include "tests/ensemble/ensemble_test_support.h"

namespace {

using namespace ensemble;
using namespace ensemble_test;
namespace fs = std::filesystem;
using words = std::vector<std::string>;

struct command_case {
    bool resumes;
    member_snapshots snapshots;
    words options;
};

class MemberOptions : public testing::TestWithParam<command_case> {};

TEST_P(MemberOptions, FollowTheSeedInTheOrderTheRunProgramTakes) {
    const command_case& c = GetParam();
    const run_program program{"/opt/vegdune-run", c.resumes};
    EXPECT_EQ(member_options(program, 7, c.snapshots), c.options);
    words command{"/opt/vegdune-run", "members/m0003", "--seed", "42"};
    command.insert(command.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(member_command(program, "members/m0003", 42, 7, c.snapshots), command);
}

INSTANTIATE_TEST_SUITE_P(
    OfAMember, MemberOptions,
    testing::Values(
        command_case{true, {}, {"--resume", "--checkpoint-every", "7", "--progress", "none"}},
        command_case{false, {}, {"--progress", "none"}},
        command_case{true, {5, false, true}, {"--resume", "--checkpoint-every", "7", "--every", "5", "--progress", "none"}},
        command_case{true, {5, true, false},
                     {"--resume", "--checkpoint-every", "7", "--every", "5", "--netcdf", "--no-pictures", "--progress",
                      "none"}},
        command_case{false, {1, true, true}, {"--every", "1", "--netcdf", "--progress", "none"}}));

TEST(MemberSnapshots, AFormWithoutASnapshotIntervalIsRefusedBeforeAnyMemberRuns) {
    const struct {
        member_snapshots snapshots;
        const char* refusal; // empty: taken
    } cases[] = {
        {{0, false, true}, ""},
        {{3, true, false}, ""},
        {{0, true, true}, "--netcdf records the snapshots of --every N in a series: give --every"},
        {{0, false, false}, "--no-pictures leaves the pictures out of the snapshots of --every N: give --every"},
        {{-2, false, true}, "--every must be 1 or more iterations"},
    };
    for (const auto& c : cases) {
        std::string said;
        try {
            check_snapshots(c.snapshots);
        } catch (const refusal& refused) {
            said = refused.what();
        }
        EXPECT_EQ(said, c.refusal) << "every " << c.snapshots.every;
    }
}

// Members run with snapshots write them, in either form, and end with the
// results of members run without: snapshots only read the landscape.
TEST(MemberSnapshots, EveryMemberWritesThemAndEndsAsWithout) {
    tool_test::scratch s;
    std::ostringstream log;
    for (const char* name : {"plain", "text", "series"}) {
        create_settings c = small(s / name, 4);
        c.seeds = {3, 8};
        make(c);
    }
    const auto run = [&](const char* name, member_snapshots snapshots) {
        local_settings settings;
        settings.dir = s / name;
        settings.jobs = 2;
        settings.checkpoint_every = 2;
        settings.snapshots = snapshots;
        settings.program = probe_run_program(tool("vegdune-run"));
        const local_summary summary = run_locally(settings, log);
        EXPECT_EQ(summary.done, 2) << name << ": " << log.str();
    };
    run("plain", {});
    run("text", {2, false, false});
    run("series", {2, true, true});
    // Complete members are not run again: snapshots asked of them now come to
    // nothing, and the run says so.
    log.str("");
    run("plain", {2, false, true});
    EXPECT_NE(log.str().find("the 2 members done already keep what they have"), std::string::npos) << log.str();
    for (const member& m : read_manifest(s / "plain").members) {
        const std::string text = s / "text/" + m.dir + "/snapshots";
        const std::string series = s / "series/" + m.dir + "/snapshots";
        for (const char* iteration : {"000000", "000002", "000004"}) {
            EXPECT_TRUE(fs::exists(text + "/heights_" + std::string(iteration) + ".txt")) << m.id << " " << iteration;
            EXPECT_FALSE(fs::exists(text + "/landscape_" + std::string(iteration) + ".png")) << m.id;
            EXPECT_TRUE(fs::exists(series + "/landscape_" + std::string(iteration) + ".png")) << m.id;
        }
        EXPECT_TRUE(fs::exists(series + "/series.nc")) << m.id;
        EXPECT_FALSE(fs::exists(series + "/heights_000002.txt")) << m.id;
        EXPECT_FALSE(fs::exists(s / "plain/" + m.dir + "/snapshots")) << m.id;
        for (const char* result : RESULTS) {
            const std::string plain = tool_test::read_file(s / "plain/" + m.dir + "/" + result);
            EXPECT_EQ(tool_test::read_file(s / "text/" + m.dir + "/" + result), plain) << m.id << " " << result;
            EXPECT_EQ(tool_test::read_file(s / "series/" + m.dir + "/" + result), plain) << m.id << " " << result;
        }
    }
}

// A member left part-way goes on with the snapshots it began with: another
// interval is refused once, locally and for the job array alike, before
// anything runs or is written.
TEST(MemberSnapshots, AnotherIntervalForAMemberLeftPartWayIsRefusedBeforeAnythingRuns) {
    tool_test::scratch s;
    create_settings c = small(s / "ens", 4);
    c.seeds = {5};
    make(c);
    std::ostringstream log;
    local_settings settings;
    settings.dir = s / "ens";
    settings.checkpoint_every = 1;
    settings.snapshots = {2, false, false};
    settings.program = probe_run_program(tool("vegdune-run"));
    if (!settings.program.resumes) GTEST_SKIP() << "vegdune-run cannot resume";
    run_locally(settings, log);
    // The member's results gone: it is not done, and goes on from its checkpoints.
    const std::string member_dir = s / ("ens/" + read_manifest(settings.dir).members[0].dir);
    ASSERT_FALSE(tools::find_checkpoints(member_dir).empty());
    for (const char* result : RESULTS) fs::remove(member_dir + "/" + result);
    const std::string refusal_text =
        "goes on from its checkpoint with snapshots every 2 iterations, as it began: run again with --every 2 or "
        "without --every; nothing was started";
    settings.snapshots = {3, false, false};
    const auto refused = [](const std::function<void()>& action) {
        try {
            action();
        } catch (const refusal& r) {
            return std::string(r.what());
        }
        return std::string();
    };
    EXPECT_NE(refused([&] { run_locally(settings, log); }).find(refusal_text), std::string::npos);
    slurm_settings cluster;
    cluster.dir = settings.dir;
    cluster.snapshots = settings.snapshots;
    cluster.program = settings.program;
    EXPECT_NE(refused([&] { write_array_script(cluster, read_manifest(cluster.dir)); }).find(refusal_text),
              std::string::npos);
    EXPECT_FALSE(fs::exists(s / "ens/slurm/array.sbatch"));
    // The interval it began with is taken.
    cluster.snapshots = {2, false, false};
    EXPECT_EQ(refused([&] { write_array_script(cluster, read_manifest(cluster.dir)); }), "");
}

// A task of the job array runs its member with the same options as a local run.
TEST(MemberSnapshots, TheBatchScriptRunsEachMemberWithThem) {
    tool_test::scratch s;
    create_settings c = small(s / "ens");
    c.seeds = {1, 2};
    make(c);
    slurm_settings settings;
    settings.dir = s / "ens";
    settings.checkpoint_every = 9;
    settings.snapshots = {4, true, false};
    settings.program = {"/opt/vegdune-run", true};
    const slurm_array array = write_array_script(settings, read_manifest(settings.dir));
    EXPECT_NE(array.script.find("\"$run_program\" \"$dir\" --seed \"$seed\" --resume --checkpoint-every 9 --every 4 "
                                "--netcdf --no-pictures --progress none >>"),
              std::string::npos)
        << array.script;
    settings.snapshots = {0, true, true};
    EXPECT_THROW(write_array_script(settings, read_manifest(settings.dir)), refusal);
}

// The ensemble's table and contact sheet read the members' snapshots in
// either form alike: members run with a series give the table of members run
// with text snapshots, and, their results gone, the same sheet of their last
// snapshots.
TEST(MemberSnapshots, TheTableAndTheSheetReadEitherFormAlike) {
    tool_test::scratch s;
    std::ostringstream log;
    for (const char* name : {"text", "series"}) {
        create_settings c = small(s / name, 5);
        c.vary = {parse_vary("cover=0.05,0.3")};
        c.seeds = {3, 8};
        make(c);
        local_settings settings;
        settings.dir = s / name;
        settings.jobs = 2;
        settings.snapshots = {2, std::string(name) == "series", false};
        settings.program = probe_run_program(tool("vegdune-run"));
        ASSERT_EQ(run_locally(settings, log).done, 4) << name << ": " << log.str();
    }
    // Each member's run id, which differs between the two ensembles, put as RUN.
    const auto table = [&](const std::string& dir) {
        std::string csv = ensemble_stats_csv(dir, true, false, {1, 0, 0});
        for (const member& m : read_manifest(dir).members) {
            const std::string id = nlohmann::json::parse(tool_test::read_file(dir + "/" + m.dir + "/run.json"))["run_id"];
            for (std::size_t at; (at = csv.find(id)) != std::string::npos;) csv.replace(at, id.size(), "RUN");
        }
        return csv;
    };
    const std::string from_text = table(s / "text");
    EXPECT_NE(from_text.find(",snapshot,4,"), std::string::npos) << from_text;
    EXPECT_EQ(table(s / "series"), from_text);
    // The sheet names its ensemble: each is drawn at the same path in turn.
    for (const char* name : {"text", "series"}) {
        for (const member& m : read_manifest(s / name).members) {
            for (const char* result : RESULTS) fs::remove(s / name + "/" + m.dir + "/" + result);
        }
    }
    sheet_options o;
    o.render.scale = 2;
    std::vector<unsigned char> sheets[2];
    for (int k = 0; k < 2; ++k) {
        const std::string dir = s / (k == 0 ? "text" : "series");
        fs::rename(dir, s / "ens");
        sheets[k] = contact_sheet(s / "ens", o).pixels;
        fs::rename(s / "ens", dir);
    }
    EXPECT_FALSE(sheets[0].empty());
    EXPECT_TRUE(sheets[1] == sheets[0]);
}

} // namespace
