// A run's grid takes its memory only once its files can hold its values: the
// largest grid declared beside grid files of a few bytes is refused with the
// loader's own message, and the program never grows to the grid's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "model/model.h"
#include "support/run_dir.h"
#include "tests/app/tool_test_support.h"

namespace {

using namespace tool_test;

TEST(GridMemory, TheLargestGridDeclaredBesideTinyFilesIsRefusedWithoutTakingItsMemory) {
    test_support::run_dir dir;
    test_support::run_files files;
    files.parameters = "0.4\n0.6\n1\n30\n35\n15\n" + std::to_string(GRID_MAX) + "\n" + std::to_string(GRID_MAX) + "\n0.1\n";
    files.heights = "1 2 3\n";
    test_support::write_run(dir, files);
    const std::string out = dir.file("console.txt");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || ::dup2(o, 1) < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(126);
        ::execl(VEGDUNE_BINARY, VEGDUNE_BINARY, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ASSERT_EQ(::wait4(pid, &status, 0, &usage), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EXIT_REFUSED);
    EXPECT_EQ(read_file(out), "\n\n\nstart loading  .....  \nFile ends too early: heights.txt: no value for cell (3, 0) "
                              "(token 4)\n");
    // A grid of GRID_MAX x GRID_MAX cells would take 12 bytes a cell.
    const long grid_kib = static_cast<long>(12.0 * GRID_MAX * GRID_MAX / 1024);
    EXPECT_LT(usage.ru_maxrss, std::min(grid_kib / 4 + 65536, 200L * 1024)) << "KiB";
}

} // namespace
