// The transport a run counts: every slab once, in the period that moved it,
// with its hops; a resumed run ends with the totals of the run left alone.
#include <filesystem>
#include <numeric>

#include <nlohmann/json.hpp>

#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

TEST(TransportCounts, AddUpAndAResumedRunEndsWithTheSameTotals) {
    scratch s;
    const std::string dir = s / "run";
    ASSERT_EQ(init({dir, "--size", "14x11", "--relief", "2", "--period", "2,1,3", "--period", "0,0,1", "--period",
                    "-1,0,2", "--iterations", "8"})
                  .status,
              0);
    const outcome first = run({dir, "--seed", "6", "--checkpoint-every", "3", "--every", "4", "--progress", "none",
                               "--no-pictures"});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto whole = nlohmann::json::parse(read_file(dir + "/run.json"))["transport"];
    EXPECT_EQ(whole["partial"], false);
    std::int64_t slabs = 0;
    for (const auto& p : whole["periods"]) {
        const auto histogram = p["hop_histogram"].get<std::vector<std::int64_t>>();
        ASSERT_EQ(histogram.size(), 64u);
        EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), std::int64_t{0}), p["slabs"]);
        EXPECT_GE(p["hops"], p["slabs"]);
        slabs += p["slabs"].get<std::int64_t>();
    }
    EXPECT_EQ(whole["slabs"], slabs);
    EXPECT_GT(whole["periods"][0]["slabs"], 0);
    EXPECT_EQ(whole["periods"][1]["slabs"], 0); // a calm moves nothing
    EXPECT_GT(whole["periods"][2]["slabs"], 0);
    EXPECT_EQ(whole["periods"][3]["slabs"], 0); // never played
    EXPECT_EQ(whole["periods"][0]["dx"], 2);
    // The snapshots' stats carry the totals so far: the last is the run's.
    const std::string csv = read_file(dir + "/snapshots/stats.csv");
    const std::string last = csv.substr(csv.rfind('\n', csv.size() - 2) + 1);
    EXPECT_NE(last.find("," + std::to_string(slabs) + "," + std::to_string(whole["hops"].get<std::int64_t>()) + "\n"),
              std::string::npos)
        << last;
    // Results put away: the run is not complete, and goes on from its newest checkpoint.
    for (const char* r : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
        std::filesystem::rename(dir + "/" + r, dir + "/kept_" + r);
    }
    const outcome resumed = run({dir, "--resume", "--progress", "none"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_NE(resumed.out.find("resuming"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(read_file(dir + "/run.json"))["transport"], whole);
    EXPECT_EQ(read_file(dir + "/snapshots/stats.csv"), csv);
}

} // namespace
