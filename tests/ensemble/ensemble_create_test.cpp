/*
 * Builds ensembles in scratch folders and checks what lands on disk: the manifest, each member's
 * run files and the init.txt record. Most tests start from the settings small() returns, alter a
 * few fields and pass them to make(), then read the result back through read_manifest or as plain
 * text. Refusals run as one parameterised test whose cases each spoil the settings in one way and
 * name the text the message must hold. The last test drives the vegdune-ensemble program itself
 * instead of calling make().
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "ensemble/plan.h"
#include "tests/app/tool_test_support.h"
#include "tests/ensemble/ensemble_test_support.h"
#include "tests/support/test_names.h"

namespace {

using namespace ensemble;
using namespace ensemble_test;
namespace fs = std::filesystem;

// Splits on any whitespace, newlines included, so an index into the result counts values through
// the whole file and not within a line.
std::vector<std::string> tokens_of(const std::string& path) {
    std::istringstream in(tool_test::read_file(path));
    std::vector<std::string> t;
    std::string w;
    while (in >> w) t.push_back(w);
    return t;
}

TEST(Create, WritesOneRunPerMemberWithItsValuesAndTheManifest) {
    tool_test::scratch s;
    create_settings c = small(s / "ens");
    // Two values for each of three names and two seeds give 2 * 2 * 2 * 2 = 16 members.
    c.vary = {parse_vary("cover=0.1,0.3"), parse_vary("p_bare=0.25,0.5"), parse_vary("total_iterations=4,5")};
    c.seeds = {3, 8};
    const create_report report = make(c);
    ASSERT_EQ(report.made.members.size(), 16u);
    EXPECT_GT(report.estimated_bytes, 0u);
    const manifest back = read_manifest(s / "ens");
    EXPECT_EQ(back.names, (std::vector<std::string>{"cover", "p_bare", "total_iterations"}));
    for (const member& m : back.members) {
        const std::string dir = s / ("ens/" + m.dir);
        EXPECT_EQ(m.state, member_state::pending);
        const std::vector<std::string> p = tokens_of(dir + "/parameters.txt");
        // A member's values stand in the order of the manifest's names, so values[0] is cover,
        // values[1] is p_bare and values[2] is total_iterations. Comparing as text also shows that
        // the value was written as typed.
        EXPECT_EQ(p[0], m.values[1]);
        EXPECT_EQ(tokens_of(dir + "/scenario.txt")[36], m.values[2]);
        // The cover went through vegdune-init: the same directory as vegdune-init makes with it.
        const std::string twin = s / ("twin_" + m.id);
        // The twin has to repeat the fixed options of small(), or the files below would differ for
        // a reason other than cover. It is given no seed, yet members of both seeds must match it:
        // the run's seed does not touch the starting landscape.
        ASSERT_EQ(run_captured({tool("vegdune-init"), twin, "--preset", "nebkha", "--size", "16x12", "--iterations", "6",
                                "--season", "2", "--cover", m.values[0]})
                      .status,
                  0);
        EXPECT_EQ(tool_test::read_file(dir + "/vegetation.txt"), tool_test::read_file(twin + "/vegetation.txt"));
        EXPECT_EQ(tool_test::read_file(dir + "/heights.txt"), tool_test::read_file(twin + "/heights.txt"));
    }
    // The seed turns fastest: the first two members share their values and differ only in seed.
    EXPECT_EQ(back.members[0].seed, 3);
    EXPECT_EQ(back.members[1].seed, 8);
    // Nothing of the staging folder is left beside the ensemble.
    int entries = 0;
    // rfind with position 0 can match only at the start, so this counts names that begin with
    // ".ens".
    for (const auto& e : fs::directory_iterator(s.dir)) entries += e.path().filename().string().rfind(".ens", 0) == 0;
    EXPECT_EQ(entries, 0);
}

TEST(Create, FromARunDirectoryCopiesItAndEditsItsValues) {
    tool_test::scratch s;
    ASSERT_EQ(run_captured({tool("vegdune-init"), s / "base", "--preset", "barchan", "--size", "10"}).status, 0);
    create_settings c;
    c.dir = s / "ens";
    c.from = s / "base";
    // With no seeds set, each value makes one member. Ids count from 1, so m0002 holds the second
    // value, 3.
    c.vary = {parse_vary("veg_type=1,3")};
    make(c);
    const manifest back = read_manifest(s / "ens");
    ASSERT_EQ(back.members.size(), 2u);
    EXPECT_EQ(tokens_of(s / "ens/members/m0002/parameters.txt")[2], "3");
    EXPECT_EQ(tool_test::read_file(s / "ens/members/m0002/heights.txt"), tool_test::read_file(s / "base/heights.txt"));
}

// The set function receives the settings of small() and the path of a finished run directory, and
// changes the settings into ones that make() must refuse. The says text needs to be only a part of
// the message.
struct refusal_case {
    const char* name;
    std::function<void(create_settings&, const std::string& base)> set;
    const char* says;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// refusal_case. Without it a failing case would be shown as raw bytes instead of its name.
void PrintTo(const refusal_case& c, std::ostream* out) { *out << c.name; }

class Refused : public testing::TestWithParam<refusal_case> {};

// Each refusal is one line, and nothing is left behind.
TEST_P(Refused, WithOneLineAndNothingWritten) {
    tool_test::scratch s;
    ASSERT_EQ(run_captured({tool("vegdune-init"), s / "base", "--size", "10"}).status, 0);
    create_settings c = small(s / "ens");
    // Runs outside the try block, so an exception from the setup itself fails the test and is not
    // taken for the expected refusal.
    GetParam().set(c, s / "base");
    // Stays empty if make() throws nothing, and the search for the expected text then fails.
    std::string message;
    try {
        make(c);
    } catch (const refusal& r) {
        message = r.what();
    }
    EXPECT_NE(message.find(GetParam().says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    // The "existing" case builds the ensemble in its own setup, so there the folder is rightly
    // present.
    if (std::string(GetParam().name) != "existing") {
        EXPECT_FALSE(fs::exists(s / "ens")) << "the ensemble was written";
    }
    for (const auto& e : fs::directory_iterator(s.dir)) {
        EXPECT_NE(e.path().filename().string().rfind(".ens", 0), 0u) << "staging left: " << e.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    testing::Values(
        // The run's own loader refuses the angle: too low for the slab height.
        refusal_case{"repose", [](create_settings& c, const std::string&) { c.vary = {parse_vary("repose_bare=30,3")}; },
                     "member m0002 (repose_bare=3): a run would refuse it: Bad value in file:"},
        // Made side by side, the members are still refused in order: the first bad one is named.
        refusal_case{"first in order", [](create_settings& c, const std::string&) {
                         // Eight values with five seeds make 40 members, the seed turning fastest.
                         // The value 3 is sixth, so its first member is 5 * 5 + 1 = 26; the value
                         // 2, also bad, starts only at 36.
                         c.vary = {parse_vary("repose_bare=30,31,32,33,34,3,35,2")};
                         c.seeds = parse_seeds("1-5");
                     },
                     "member m0026 (repose_bare=3): a run would refuse it"},
        refusal_case{"unreadable",
                     [](create_settings& c, const std::string&) { c.vary = {parse_vary("veg_type=2,abc")}; },
                     "member m0002 (veg_type=abc): a run would refuse it: Unreadable value in file:"},
        refusal_case{"scenario value",
                     [](create_settings& c, const std::string&) { c.vary = {parse_vary("total_iterations=1.5")}; },
                     "member m0001 (total_iterations=1.5): a run would refuse it: Unreadable value in file:"},
        refusal_case{"init", [](create_settings& c, const std::string&) { c.vary = {parse_vary("cover=0.2,7")}; },
                     "member m0002 (cover=7): vegdune-init refused it:"},
        refusal_case{"init size", [](create_settings& c, const std::string&) {
                         // An option that is both fixed and varied is refused for that alone, so
                         // the fixed size must go first. The index relies on the order in which
                         // small() lists its options.
                         c.init_options.erase(c.init_options.begin() + 1);
                         c.vary = {parse_vary("size=20,8193")};
                     },
                     "vegdune-init refused it:"},
        refusal_case{"size_x", [](create_settings& c, const std::string&) { c.vary = {parse_vary("size_x=10,20")}; },
                     "vary size instead"},
        refusal_case{"fixed and varied",
                     [](create_settings& c, const std::string&) { c.vary = {parse_vary("iterations=3,4")}; },
                     "iterations is both fixed (--iterations 6) and varied"},
        refusal_case{"init option from a base", [](create_settings& c, const std::string& base) {
                         // A base run with no init options is accepted when a run parameter is
                         // varied, so clearing them leaves cover as the only cause for refusal.
                         c.init_options.clear();
                         c.from = base;
                         c.vary = {parse_vary("cover=0.1,0.2")};
                     },
                     "is an option of vegdune-init"},
        refusal_case{"base missing", [](create_settings& c, const std::string& base) {
                         c.init_options.clear();
                         c.from = base + "/nowhere";
                     },
                     "is not a run directory"},
        refusal_case{"too many", [](create_settings& c, const std::string&) {
                         // Ten values by 1001 seeds is 10010, one seed past the limit; 1000 seeds
                         // would give exactly 10000, which is not more than it.
                         c.vary = {parse_vary("p_bare=0.1,0.2,0.3,0.4,0.5,0.6,0.7,0.8,0.9,1")};
                         c.seeds = parse_seeds("1-1001");
                     },
                     "10010 members is more than 10000; give --yes"},
        refusal_case{"too large", [](create_settings& c, const std::string&) {
                         c.seeds = parse_seeds("1-20");
                         // The message counts in decimal units, so 100000 bytes reads as 100.0 kB.
                         c.max_bytes = 100000;
                     },
                     "is more than 100.0 kB; give --yes"},
        refusal_case{"existing", [](create_settings& c, const std::string&) {
                         // The first make() must succeed; the refusal under test comes from the
                         // second, made by the test body with force unset.
                         make(c);
                         c.vary = {parse_vary("cover=0.5")};
                     },
                     "is an ensemble already; give --force"}),
    [](const testing::TestParamInfo<refusal_case>& info) { return test_support::upper_camel(info.param.name); });

TEST(Create, ForceReplacesAnEnsembleButNeverAFolderOfOtherFiles) {
    tool_test::scratch s;
    create_settings c = small(s / "ens");
    c.seeds = {1, 2, 3};
    make(c);
    c.seeds = {5};
    c.force = true;
    make(c);
    EXPECT_EQ(read_manifest(s / "ens").members.size(), 1u);
    // The old ensemble had three members. That m0002 is gone shows the folder was replaced and not
    // written over file by file.
    EXPECT_FALSE(fs::exists(s / "ens/members/m0002"));
    fs::create_directories(s / "other");
    tool_test::write_file(s / "other/notes.txt", "keep me");
    // force is still set here, so it is the folder's contents that cause the refusal.
    c.dir = s / "other";
    EXPECT_THROW(make(c), refusal);
    EXPECT_EQ(tool_test::read_file(s / "other/notes.txt"), "keep me");
}

TEST(Create, ARefusedReplacementKeepsTheOldEnsemble) {
    tool_test::scratch s;
    create_settings c = small(s / "ens");
    c.seeds = {1, 2};
    make(c);
    // With force set, the existing ensemble is no obstacle, and the refusal comes from the bad
    // angle. The old manifest must still be readable afterwards.
    c.force = true;
    c.vary = {parse_vary("repose_bare=2")};
    EXPECT_THROW(make(c), refusal);
    EXPECT_EQ(read_manifest(s / "ens").members.size(), 2u);
}

// The command line hands vegdune-init the options it was given, and only those,
// in vegdune-init's own order whatever the order typed: --preset first (an empty
// one is none), then the others as --vary names them, then each --period.
TEST(CreateProgram, HandsOnTheGivenInitOptionsInVegduneInitsOrder) {
    struct order_case {
        std::vector<std::string> typed;
        const char* handed_on;
    };
    // The first case also shows a renaming: --landscape-seed is handed on as --seed. Repeated
    // --period options keep the order in which they were typed.
    const order_case cases[] = {
        {{"--size", "16x12", "--landscape-seed", "5", "--period", "1,0,3", "--period", "0,1,2", "--preset", "nebkha",
          "--cover", "0.2"},
         "--preset nebkha --size 16x12 --cover 0.2 --seed 5 --period 1,0,3 --period 0,1,2"},
        {{"--iterations", "6", "--preset", "", "--size", "10"}, "--size 10 --iterations 6"},
    };
    for (const order_case& c : cases) {
        tool_test::scratch s;
        std::vector<std::string> argv{tool("vegdune-ensemble"), "create", s / "ens"};
        argv.insert(argv.end(), c.typed.begin(), c.typed.end());
        const captured made = run_captured(argv);
        ASSERT_EQ(made.status, 0) << made.output;
        const std::string init = tool_test::read_file(s / "ens/members/m0001/init.txt");
        // The member directory in front and the newline behind pin both ends of the option list,
        // so an extra, missing or reordered option breaks the match. The recorded path is the
        // member's final place, not one in a staging folder.
        EXPECT_NE(init.find("vegdune-init " + s / "ens/members/m0001 " + c.handed_on + "\n"), std::string::npos) << init;
    }
}

} // namespace
