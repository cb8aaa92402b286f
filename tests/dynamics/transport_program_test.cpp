// The program meets a transport event that could never end: it says why, saves
// the landscape as it stood and ends with status 2.
#include <gtest/gtest.h>

#include <string>

#include "support/run_dir.h"

namespace {

using test_support::run_dir;
using test_support::run_files;

bool starts_with(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(TransportProgram, EndlessEventStopsTheRunAndSavesTheLandscapeAsItStood) {
    const struct {
        const char* what;
        const char* parameters;
        const char* heights;
        const char* vegetation;
        const char* stop; // the reason, up to where the seeded source would be named
        const char* stop_tail;
    } cases[] = {
        {"every cell bare", "0.4\n0.6\n1\n30\n35\n15\n3\n2\n0.1\n", "0 0 0\n0 -1 0\n", "0.25 0.5 0.125\n0 1 0.75\n",
         "no cell can give up a slab to the wind (1, 0): every cell is bare, in the wind shadow or unerodible",
         ""},
        // Level ground: whichever cell the clock's stream erodes, no step of one
        // slab makes a lee, so no landing can ever take the slab.
        {"no landing can take the slab", "-0.5\n-0.5\n1\n30\n35\n15\n3\n2\n0.1\n", "2 2 2\n2 2 2\n",
         "0 0 0\n0 0 0\n", "no cell on the hop cycle of the wind (1, 0) from cell (", ", where it was lifted"},
    };
    for (const auto& c : cases) {
        run_files files;
        files.parameters = c.parameters;
        files.heights = c.heights;
        files.vegetation = c.vegetation;
        // As saved by a run of length 0: the landscape exactly as loaded.
        run_dir plain;
        write_run(plain, files);
        ASSERT_EQ(test_support::run_vegdune(plain).status, 0) << c.what;

        files.scenario = "1 0 5\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n"
                         "0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n3\n100\n";
        run_dir dir;
        write_run(dir, files);
        const test_support::run_result result = test_support::run_vegdune(dir);
        EXPECT_EQ(result.status, 2) << c.what;
        const std::string head = "\n\n\nstart loading  .....  loading complete\n\nstart scenario execution\n\n"
                                 "\nRun stopped: " + std::string(c.stop);
        const std::string tail = std::string(c.stop_tail) +
                                 "\n\n\nstart saving  .....  saving complete"
                                 "\n\nThe run did not complete: the landscape was saved as it stood when it "
                                 "stopped.\n\n\n\n";
        EXPECT_TRUE(starts_with(result.output, head)) << c.what << ":\n" << result.output;
        EXPECT_TRUE(ends_with(result.output, tail)) << c.what << ":\n" << result.output;
        for (const char* saved : {"outputheights.txt", "outputvegetation.txt", "outputchanges.txt"}) {
            EXPECT_EQ(dir.read(saved), plain.read(saved)) << c.what << ": " << saved;
        }
    }
}

} // namespace
