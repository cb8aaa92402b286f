// Shared test helpers: a throw-away run directory and running the real
// vegdune program in it.
//
//   test_support::run_dir dir;                  // fresh empty directory, removed afterwards
//   test_support::write_run(dir, {});           // a complete 3 x 2 run that changes nothing
//   test_support::run_result r = test_support::run_vegdune(dir);
//   EXPECT_EQ(r.status, 0);
//   EXPECT_EQ(dir.read("outputheights.txt"), "1 2 3 \n4 5 6 \n");
//
// Everything here is deliberately small and synchronous; failures to set up
// (a directory that cannot be made, a file that cannot be written) throw
// std::runtime_error, which GoogleTest reports as a test failure.
#pragma once

#include <string>
#include <vector>

namespace test_support {

// A fresh, empty directory under $TMPDIR (or /tmp), removed with everything
// in it when the object goes. Names passed to the members are relative to it
// and may hold directory parts (missing parent directories are made).
class run_dir {
public:
    run_dir();
    ~run_dir();
    run_dir(const run_dir&) = delete;
    run_dir& operator=(const run_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const; // whole file, byte for byte
    bool exists(const std::string& name) const;
    void remove(const std::string& name) const;      // a file; no error if absent
    void make_dir(const std::string& name) const;    // with its parents
    // Names of the entries of the directory (or of its subdirectory `sub`), sorted.
    std::vector<std::string> list(const std::string& sub = "") const;

private:
    std::string path_;
};

// The five run files of a run. Defaults: a 3 x 2 grid with heights 1..6, a
// calm scenario of length 0 (so the results equal the input grids) and the
// list naming the files under the names below.
struct run_files {
    std::string scenario_name = "scenario.txt";
    std::string parameter_name = "parameters.txt";
    std::string height_name = "heights.txt";
    std::string vegetation_name = "vegetation.txt";
    std::string change_name = "changes.txt";

    // 12 periods as dx dy iterations, then total_iterations season_iterations.
    std::string scenario = "0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n"
                           "0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0 0 1\n0\n100\n";
    // p_bare p_sand veg_type repose_bare repose_veg shadow_angle size_x size_y slab_height
    std::string parameters = "0.4\n0.6\n1\n30\n35\n15\n3\n2\n0.1\n";
    std::string heights = "1 2 3\n4 5 6\n";
    std::string vegetation = "0.25 0.5 0.125\n0 1 0.75\n";
    std::string changes = "0 -1 2\n3 0 -4\n";
};

// Writes the list scenario_filenames.txt (the five names on one line) and the
// five files it names.
void write_run(const run_dir& dir, const run_files& files);

// The expected console of a run that loads, runs and saves with nothing
// printed by the scenario in between (`scenario_output` goes in the middle).
std::string good_transcript(const std::string& scenario_output = "");

struct run_result {
    std::string output; // everything written to standard output
    int status = -1;    // exit status; 128 + signal number when killed by a signal
};

// Runs `argv` (argv[0] is the program path, looked up in PATH if it has no
// slash) with `dir` as working directory and captures its standard output.
// Standard error is passed through to the test's own.
run_result run_command(const std::string& dir, const std::vector<std::string>& argv);

// Runs the vegdune program built with the tests, with optional arguments.
run_result run_vegdune(const run_dir& dir, const std::vector<std::string>& args = {});

// Runs a /bin/sh script in `dir`; the program's path is in $VEGDUNE there.
run_result run_shell(const run_dir& dir, const std::string& script);

// Path of the vegdune program built with the tests.
const char* vegdune_binary();

} // namespace test_support
