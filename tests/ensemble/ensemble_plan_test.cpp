/*
 * Checks the planning side of ensembles without launching a run: text is parsed into seeds and
 * varied settings, these are expanded into numbered members, and the members are written to and
 * read back from a manifest. The later tests go the other way and derive a member's state from an
 * exit status or from the files a run leaves in its directory. Bad input is expected to throw a
 * refusal, whose text is searched for a telling piece. Tests that touch the disk each make their
 * own scratch directory, and within one test the steps overwrite the same files, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace ensemble;

// Catches only a refusal; another type of exception leaves the function and gtest reports it as a
// failure of the test. Callers search the returned text for a piece of the message, so the wording
// around that piece may change without breaking them.
std::string refusal_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const refusal& refused) {
        return refused.what();
    }
    return "";
}

struct seeds_case {
    const char* text;
    std::vector<int> seeds;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of the type it
// prints. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const seeds_case& c, std::ostream* out) { *out << c.text; }

class SeedLists : public testing::TestWithParam<seeds_case> {};

TEST_P(SeedLists, ReadInTheOrderGiven) { EXPECT_EQ(parse_seeds(GetParam().text), GetParam().seeds); }

// Ranges include both ends and are expanded where they stand, with no sorting: "9,2-3,0" gives 9,
// 2, 3, 0. Spaces around an item are dropped, and a range may hold a single seed, as "5-5" does.
// 30081 is the largest seed accepted.
INSTANTIATE_TEST_SUITE_P(Lists, SeedLists,
                         testing::Values(seeds_case{"7", {7}}, seeds_case{"1-4", {1, 2, 3, 4}},
                                         seeds_case{"1,5,9", {1, 5, 9}}, seeds_case{"9,2-3,0", {9, 2, 3, 0}},
                                         seeds_case{"30081", {30081}}, seeds_case{" 4 , 5-5", {4, 5}}));

struct refused_case {
    const char* text;
    const char* says; // a piece of the one-line refusal
};

void PrintTo(const refused_case& c, std::ostream* out) { *out << c.text; }

class RefusedSeeds : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedSeeds, WithALineNamingTheFault) {
    EXPECT_NE(refusal_of([&] { parse_seeds(GetParam().text); }).find(GetParam().says), std::string::npos)
        << GetParam().text;
}

// 30082 is one past the top of the range, and 99999999999 does not fit a 32-bit int, so it must be
// refused rather than wrapped into a valid seed. Duplicates are looked for after ranges are
// expanded: "1-3,2" holds 2 once in the range and once by itself.
INSTANTIATE_TEST_SUITE_P(Faults, RefusedSeeds,
                         testing::Values(refused_case{"30082", "not a seed from 0 to 30081"},
                                         refused_case{"-1", "not a seed"}, refused_case{"1,,2", "\"\" is not a seed"},
                                         refused_case{"a", "\"a\" is not a seed"}, refused_case{"5-2", "runs backwards"},
                                         refused_case{"1-3,2", "seed 2 is given twice"},
                                         refused_case{"1.5", "not a seed"},
                                         refused_case{"99999999999", "not a seed"}));

// A fixture of its own, though the parameter type is shared: gtest ties a list of cases to the
// fixture's name, so under RefusedSeeds these texts would also be fed to parse_seeds.
class RefusedVary : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedVary, WithALineNamingTheFault) {
    EXPECT_NE(refusal_of([&] { parse_vary(GetParam().text); }).find(GetParam().says), std::string::npos)
        << GetParam().text;
}

// A near miss gets a suggestion, while a name close to nothing gets the list of known ones. One
// wind is itself written with a comma, so "wind=1,0" could be one wind or two values; it is
// refused with a pointer to ';' instead of being guessed at.
INSTANTIATE_TEST_SUITE_P(Faults, RefusedVary,
                         testing::Values(refused_case{"coverage=0.1", "unknown setting \"coverage\""},
                                         refused_case{"p_sandy=0.5,0.6", "\"p_sandy\"; did you mean p_sand?"},
                                         refused_case{"zzzz=1,2", "unknown setting \"zzzz\"; known: "},
                                         refused_case{"cover", "is not NAME=V1,V2"},
                                         refused_case{"=1,2", "is not NAME=V1,V2"},
                                         refused_case{"cover=0.1,,0.2", "an empty value"},
                                         refused_case{"cover=", "an empty value"},
                                         refused_case{"cover=0.1,0.1", "the value 0.1 is given twice"},
                                         refused_case{"seed=1,2", "give the run's seeds with --seeds"},
                                         refused_case{"wind=1,0", "holds a comma; separate the winds with ';'"},
                                         refused_case{"wind=1,0,2,1", "holds a comma; separate the winds with ';'"},
                                         refused_case{"size_z=10", "did you mean size? Known: "}));

// The kind tells where a value goes: an option of the landscape's creation, or a place in the
// parameter or scenario file. Tokens count from 0. "landscape-seed" becomes the creation option
// --seed, which keeps it apart from the run's own seed, a name parse_vary refuses.
TEST(Vary, NamesFindTheirPlaceAndValuesHoldingCommasSplitAtSemicolons) {
    const varied wind = parse_vary("wind=1,0;2,1");
    EXPECT_EQ(wind.values, (std::vector<std::string>{"1,0", "2,1"}));
    EXPECT_EQ(wind.setting.kind, setting_kind::init_option);
    EXPECT_EQ(wind.setting.init_flag, "--wind");
    EXPECT_EQ(parse_vary("landscape-seed=1,2").setting.init_flag, "--seed");
    const varied slab = parse_vary("slab_height=0.1,0.2");
    EXPECT_EQ(slab.setting.kind, setting_kind::parameter_file);
    EXPECT_EQ(slab.setting.token, 8); // the ninth value of the parameter file
    const varied total = parse_vary("total_iterations=10,20");
    EXPECT_EQ(total.setting.kind, setting_kind::scenario_file);
    EXPECT_EQ(total.setting.token, 36); // after the 12 periods of three values
}

// With 2 covers, 3 values of p_bare and 2 seeds, the index is 6 * cover + 2 * p_bare + seed, each
// counted from 0. So member 5 is 0 * 6 + 2 * 2 + 1, which is 0.1/0.5/9. Changing this order would
// give existing member numbers other values.
TEST(Expand, IsTheCartesianProductWithTheSeedsTurningFastest) {
    const std::vector<member_plan> members =
        expand({parse_vary("cover=0.1,0.2"), parse_vary("p_bare=0.3,0.4,0.5")}, {4, 9});
    ASSERT_EQ(members.size(), 12u);
    EXPECT_EQ(member_count({parse_vary("cover=0.1,0.2"), parse_vary("p_bare=0.3,0.4,0.5")}, {4, 9}), 12);
    const auto at = [&](int i) { return members[i].values[0] + "/" + members[i].values[1] + "/" + std::to_string(members[i].seed); };
    EXPECT_EQ(at(0), "0.1/0.3/4");
    EXPECT_EQ(at(1), "0.1/0.3/9");
    EXPECT_EQ(at(2), "0.1/0.4/4");
    EXPECT_EQ(at(5), "0.1/0.5/9");
    EXPECT_EQ(at(6), "0.2/0.3/4");
    EXPECT_EQ(at(11), "0.2/0.5/9");
    // Numbers start at 1 while the vector's index starts at 0.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(members[i].number, i + 1);
    // Every combination once.
    std::set<std::string> seen;
    for (int i = 0; i < 12; ++i) seen.insert(at(i));
    EXPECT_EQ(seen.size(), 12u);
}

// With nothing varied there is still one member for each seed, but an empty list of seeds is
// refused. Giving one setting in two separate entries is refused too, even when the values differ.
TEST(Expand, SeedsAloneAndRefusals) {
    EXPECT_EQ(expand({}, {3, 1}).size(), 2u);
    EXPECT_NE(refusal_of([] { expand({parse_vary("cover=0.1"), parse_vary("cover=0.2")}, {1}); }).find("given twice"),
              std::string::npos);
    EXPECT_NE(refusal_of([] { expand({}, {}); }).find("no seed"), std::string::npos);
    // A product too large to count saturates instead of wrapping.
    std::vector<varied> many(10, parse_vary("cover=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,81,82,83,84,85,86,87,88,89,90,91,92,93,94,95,96,97,98,99,100"));
    // Ten settings of 100 values and two seeds make 2 * 10^20 members, above the 64-bit limit of
    // about 9.2 * 10^18. Counting does not object to the repeated name, which expand refuses.
    EXPECT_EQ(member_count(many, {1, 2}), std::numeric_limits<std::int64_t>::max());
}

// The second argument is the size of the ensemble and sets the padding: member 7 of 12000 gets
// five digits, so that sorting ids as text also sorts them by number.
TEST(MemberIds, SortAsTheyCountAndWidenPastFourDigits) {
    EXPECT_EQ(member_id(1, 12), "m0001");
    EXPECT_EQ(member_id(9999, 9999), "m9999");
    EXPECT_EQ(member_id(7, 12000), "m00007");
    EXPECT_EQ(member_dir("m0003"), "members/m0003");
}

TEST(Manifest, ReadsBackWhatItWroteMessagesWithCommasAndQuotesIncluded) {
    tool_test::scratch s;
    manifest m;
    m.names = {"cover", "wind"};
    m.members.push_back({"m0001", {"0.1", "1,0"}, 4, "members/m0001", member_state::complete, ""});
    // The message holds commas, a colon and double quotes, so it survives only if the writer
    // quotes the field and doubles the inner quotes, and the reader undoes both.
    m.members.push_back({"m0002", {"0.2", "2,1"}, 30081, "members/m0002", member_state::failed,
                         "exit status 1: Bad value in file: p.txt: \"x\", it must lie from 1 to 701"});
    write_manifest(s.dir, m);
    const std::string text = tool_test::read_file(s / "manifest.csv");
    EXPECT_EQ(text.substr(0, text.find('\n')), "member,cover,wind,seed,dir,state,message");
    // Only the field that holds a comma is quoted here, and the empty message still leaves its
    // comma at the end of the row, which keeps the number of fields equal to the header's.
    EXPECT_NE(text.find("m0001,0.1,\"1,0\",4,members/m0001,complete,\n"), std::string::npos);
    const manifest back = read_manifest(s.dir);
    EXPECT_EQ(back.names, m.names);
    ASSERT_EQ(back.members.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.members[i].id, m.members[i].id);
        EXPECT_EQ(back.members[i].values, m.members[i].values);
        EXPECT_EQ(back.members[i].seed, m.members[i].seed);
        EXPECT_EQ(back.members[i].dir, m.members[i].dir);
        EXPECT_EQ(back.members[i].state, m.members[i].state);
        EXPECT_EQ(back.members[i].message, m.members[i].message);
    }
}

TEST(Manifest, MalformedOnesAreRefusedNamingTheLine) {
    tool_test::scratch s;
    EXPECT_NE(refusal_of([&] { read_manifest(s.dir); }).find("not an ensemble"), std::string::npos);
    tool_test::write_file(s / "manifest.csv", "member,seed,dir,state,message\nm0001,1,members/m0001,done,\n");
    EXPECT_NE(refusal_of([&] { read_manifest(s.dir); }).find("line 2: unknown member state \"done\""), std::string::npos);
    tool_test::write_file(s / "manifest.csv", "member,seed,dir,state,message\nm0001,1,members/m0001\n");
    EXPECT_NE(refusal_of([&] { read_manifest(s.dir); }).find("line 2: 3 fields, the header has 5"), std::string::npos);
    tool_test::write_file(s / "manifest.csv", "id,seed\n");
    EXPECT_NE(refusal_of([&] { read_manifest(s.dir); }).find("the header is not"), std::string::npos);
}

// When signalled is true, status is the number of the signal that killed the process; otherwise it
// is the exit code.
struct exit_case {
    int status;
    bool signalled;
    member_state state;
};

void PrintTo(const exit_case& c, std::ostream* out) {
    *out << (c.signalled ? "signal " : "status ") << c.status << " -> " << state_name(c.state);
}

class ExitStates : public testing::TestWithParam<exit_case> {};

// What a run's end means for its member: done, resumable, or failed.
TEST_P(ExitStates, OfARun) {
    // The path names nothing, so the state has to follow from the status alone. Status 0 is
    // therefore complete here, whereas observe_member also asks for the result files.
    EXPECT_EQ(state_of_exit(GetParam().status, GetParam().signalled, "/nonexistent").state, GetParam().state);
}

// A stop shows up in two ways: the program handles the signal and exits with 128 plus its number,
// or the signal kills it outright. SIGINT means stopped in both forms, but death by SIGKILL or
// SIGSEGV counts as failed.
INSTANTIATE_TEST_SUITE_P(Statuses, ExitStates,
                         testing::Values(exit_case{0, false, member_state::complete},
                                         exit_case{2, false, member_state::ended},
                                         exit_case{1, false, member_state::failed},
                                         exit_case{128 + SIGINT, false, member_state::stopped},
                                         exit_case{128 + SIGUSR1, false, member_state::stopped},
                                         exit_case{128 + SIGXCPU, false, member_state::stopped},
                                         exit_case{SIGINT, true, member_state::stopped},
                                         exit_case{SIGKILL, true, member_state::failed},
                                         exit_case{SIGSEGV, true, member_state::failed}));

TEST(ObserveMember, ReadsTheExitStatusAnyMachineLeftAndChecksTheResults) {
    tool_test::scratch s;
    // The last three names are the grids; the results looked for below are those names with
    // "output" in front, so h.txt gives outputh.txt.
    tool_test::write_file(s / "scenario_filenames.txt", "sc.txt p.txt h.txt v.txt c.txt\n");
    EXPECT_EQ(observe_member(s.dir, member_state::pending, "").state, member_state::pending);
    // Text in place of a number means the run has begun but not ended, and it overrides the
    // pending state passed in.
    tool_test::write_file(s / "exit_status.txt", "running on node7, job 12, restart 0\n");
    EXPECT_EQ(observe_member(s.dir, member_state::pending, "").state, member_state::running);
    tool_test::write_file(s / "exit_status.txt", "0\n");
    const observed missing = observe_member(s.dir, member_state::pending, "");
    EXPECT_EQ(missing.state, member_state::failed); // status 0 but no results: not complete
    for (const char* r : {"outputh.txt", "outputv.txt", "outputc.txt"}) tool_test::write_file(s / r, "1 \n");
    EXPECT_EQ(observe_member(s.dir, member_state::pending, "").state, member_state::complete);
    // 138 is 128 + 10, SIGUSR1 on common Linux platforms. The result files from the step above are
    // still there, yet the status decides and the member is not taken for complete.
    tool_test::write_file(s / "exit_status.txt", "138\n");
    EXPECT_EQ(observe_member(s.dir, member_state::running, "").state, member_state::stopped);
}

// A member run outside the ensemble tool leaves only its run record; its counts of
// iterations are shown whoever ran it, and the exit status, when one was left, tells the state.
TEST(ObserveMember, ReadsTheRunRecord) {
    tool_test::scratch s;
    tool_test::write_file(s / "run.json",
                          R"({"run_id": "x", "seed": 3, "status": "stopped", "how_it_ended": "stopped by signal 10",)"
                          R"( "iterations_done": 40, "iterations_asked": 100})");
    observed seen = observe_member(s.dir, member_state::pending, "");
    EXPECT_EQ(seen.state, member_state::stopped);
    EXPECT_EQ(seen.iterations_done, 40);
    EXPECT_EQ(seen.iterations_asked, 100);
    // There is neither an exit status file nor any result file here, so the record's word alone
    // makes the member complete.
    tool_test::write_file(s / "run.json", R"({"status": "completed", "iterations_done": 100, "iterations_asked": 100})");
    EXPECT_EQ(observe_member(s.dir, member_state::pending, "").state, member_state::complete);
    tool_test::write_file(s / "run.json", R"({"how_it_ended": "refused", "message": "Can't find file: h.txt"})");
    seen = observe_member(s.dir, member_state::pending, "");
    EXPECT_EQ(seen.state, member_state::failed);
    EXPECT_NE(seen.message.find("Can't find file"), std::string::npos);
    // As vegdune-run keeps it: how the last segment ended, and its exit status.
    tool_test::write_file(s / "run.json", R"({"run_id": "y", "seed": 4, "iterations_asked": 50, "iterations_done": 20,)"
                                          R"( "ended": "2026-12-23T10:00:00Z", "status": 143,)"
                                          R"( "ended_how": "stopped by signal SIGTERM", "segments": []})");
    seen = observe_member(s.dir, member_state::pending, "");
    EXPECT_EQ(seen.state, member_state::stopped);
    EXPECT_EQ(seen.iterations_done, 20);
    // Exit status 2 has two meanings, told apart by ended_how: a run that can go no further has
    // ended, while one that was asked to stop can be resumed and is stopped.
    tool_test::write_file(s / "run.json", R"({"status": 2, "ended_how": "stopped: Run stopped: no cell can give up a slab"})");
    EXPECT_EQ(observe_member(s.dir, member_state::pending, "").state, member_state::ended);
    tool_test::write_file(s / "run.json", R"({"status": 2, "ended_how": "stopped: asked to stop"})");
    EXPECT_EQ(observe_member(s.dir, member_state::pending, "").state, member_state::stopped);
    tool_test::write_file(s / "run.json", R"({"status": null, "ended": null, "ended_how": "running"})");
    EXPECT_EQ(observe_member(s.dir, member_state::running, "").state, member_state::running);
    tool_test::write_file(s / "run.json", "{\"status\": \"compl"); // being rewritten
    // A record cut off in the middle cannot be parsed, so the message the caller already had is
    // kept rather than lost or replaced by a parse error.
    EXPECT_EQ(observe_member(s.dir, member_state::stopped, "as it was").message, "as it was");

    tool_test::write_file(s / "run.json", R"({"status": "stopped", "iterations_done": 40, "iterations_asked": 100})");
    tool_test::write_file(s / "exit_status.txt", "138\n");
    // With both files present, the counts of iterations still come from the record, since the exit
    // status file holds only the 138.
    seen = observe_member(s.dir, member_state::running, "");
    EXPECT_EQ(seen.state, member_state::stopped);
    EXPECT_EQ(seen.iterations_done, 40);
}

} // namespace
