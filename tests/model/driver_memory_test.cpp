// A run file too large for the memory the process may have is refused with a
// message and status 1, not ended by an uncaught allocation failure.
#include <gtest/gtest.h>

#include "tests/support/run_dir.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UNDER_ADDRESS_SANITIZER = true;
#else
constexpr bool UNDER_ADDRESS_SANITIZER = false;
#endif

TEST(DriverMemory, AGridFileTooLargeToReadIsRefusedWithAMessage) {
    // The address sanitizer reserves far more address space than any limit
    // small enough for this test allows.
    if (UNDER_ADDRESS_SANITIZER) GTEST_SKIP() << "an address-space limit cannot be set under the address sanitizer";
    test_support::run_dir dir;
    test_support::write_run(dir, {});
    // A sparse file of 30 MiB (no disk used, within the bound of a grid file)
    // under an address-space limit of 32 MiB.
    const auto result = test_support::run_shell(
        dir, "rm -f heights.txt && truncate -s 30M heights.txt && ulimit -v 32768 && exec \"$VEGDUNE\"");
    EXPECT_EQ(result.output, "\n\n\nstart loading  .....  \nNot enough memory to read the run files\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(dir.exists("outputheights.txt"));
}

TEST(DriverMemory, AGridFileLargerThanAnyGridNeedsIsRefusedBeforeItIsRead) {
    // 5 GiB, past what an 8192 x 8192 grid can hold: refused by its size, whatever the memory.
    test_support::run_dir dir;
    test_support::write_run(dir, {});
    const auto result =
        test_support::run_shell(dir, "rm -f heights.txt && truncate -s 5G heights.txt && exec \"$VEGDUNE\"");
    EXPECT_EQ(result.output, "\n\n\nstart loading  .....  \nFile too large: heights.txt: more than 4296015872 bytes, "
                             "more than a run file of its kind can need\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(dir.exists("outputheights.txt"));
}

} // namespace
