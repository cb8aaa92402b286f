// Running an ensemble's members on this machine, N at a time, each as its own
// process of the run program.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "ensemble/manifest.h"

namespace ensemble {

// What the run program offers (read from its --help): checkpoints and resuming.
// probe_run_program refuses (refusal) a program that cannot be started or
// whose --help fails.
struct run_program {
    std::string path;
    bool resumes = false; // --resume and --checkpoint-every
};
run_program probe_run_program(const std::string& path);

// The snapshots each member writes as it runs (the run program's --every,
// --netcdf and --no-pictures).
struct member_snapshots {
    int every = 0;        // iterations between snapshots; 0: none
    bool netcdf = false;  // the snapshots' grids in one series, snapshots/series.nc
    bool pictures = true; // a picture with each snapshot
};
// Refuses (refusal) a negative --every, and --netcdf or --no-pictures without
// --every, as the run program would refuse each member.
void check_snapshots(const member_snapshots& snapshots);

// What follows the member's seed on its command line: [--resume
// --checkpoint-every N] [--every N [--netcdf] [--no-pictures]] --progress none.
// These two refuse nothing; the settings are checked before.
std::vector<std::string> member_options(const run_program& program, int checkpoint_every,
                                        const member_snapshots& snapshots);
// The command that runs one member: PROGRAM MEMBER_DIR --seed K and its options.
std::vector<std::string> member_command(const run_program& program, const std::string& member_path, int seed,
                                        int checkpoint_every, const member_snapshots& snapshots = {});

// A stopped member goes on with the snapshots it began with, and the run
// program refuses another interval: refuses it (refusal) once, for the
// members in `rows` of the manifest, before any of them runs, naming the
// member and the interval it began with.
void refuse_changed_snapshots(const std::string& ensemble_dir, const manifest& m, const std::vector<std::size_t>& rows,
                              const member_snapshots& snapshots, const run_program& program);

struct local_settings {
    std::string dir;          // the ensemble
    int jobs = 0;             // members at a time; 0: one per core
    int checkpoint_every = 50; // iterations between checkpoints
    member_snapshots snapshots;
    run_program program;
    bool terminal = false;    // redraw one progress line instead of printing one per member
};

struct local_summary {
    int done = 0;      // complete or ended, including those skipped as done already
    int failed = 0;
    int stopped = 0;   // stopped by the signal, resumable
    int ran = 0;       // members started by this call
    int signal = 0;    // the signal that stopped the ensemble, 0 when none
};

// Runs every member that is not done; one member's failure does not stop the
// others. SIGINT, SIGTERM or SIGHUP is passed to every member (each checkpoints
// and stops), the ensemble waits for them all and returns. The manifest is kept
// up to date as members end. Refuses (refusal), before any member starts: a
// directory whose manifest read_manifest refuses, one that another process
// runs already, a --checkpoint-every below 1, the snapshots check_snapshots
// refuses, and what refuse_changed_snapshots refuses. A member that cannot
// start fails alone (said, and counted in `failed`).
local_summary run_locally(const local_settings& settings, std::ostream& progress);

// "12:05", "1:02:03"; "--:--" when unknown (refuses nothing).
std::string clock_text(double seconds);

} // namespace ensemble
