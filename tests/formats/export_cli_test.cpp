/*
 * Runs the grid exporter inside the test process and reads its output files back, comparing them
 * cell by cell with the landscape they were made from. A test fills its own directory with a run,
 * loose text grids or a snapshot series, passes a command line to export_grids, and checks the
 * status before it looks at messages or files. Results are read through the formats library, and
 * the netCDF attributes through ncdump where that is installed. Refusals are a table of command
 * lines and exact messages, each checked against the directory's contents before and after.
 */
#include <gtest/gtest.h>

#include "app/export/export_cli.h"
#include "formats/esri_ascii.h"
#include "formats/netcdf_grid.h"
#include "formats/snapshot_series.h"
#include "io/run_files.h"
#include "observe/run_record.h"
#include "run/checkpoint.h"
#include "run/sha256.h"
#include "tests/formats/formats_test_support.h"
#include "tests/support/run_dir.h"
#include "tests/support/test_names.h"

namespace {

using namespace formats_test;

// What one call of the exporter left behind. Tests stream err into the status check, so an
// unexpected refusal shows its own reason.
struct outcome {
    int status;
    std::string out;
    std::string err;
};

outcome export_grids(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the call. The first entry takes the
    // place of the program name, as in a real argv.
    std::vector<const char*> argv{"vegdune-export"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    // GoogleTest allows one capture per stream at a time, so both must be collected below before
    // the next call starts. The braced initializer evaluates left to right, after the exporter has
    // returned.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = export_tool::export_main(static_cast<int>(argv.size()), argv.data());
    outcome o{status, testing::internal::GetCapturedStdout(), testing::internal::GetCapturedStderr()};
    return o;
}

// A run directory of 5 x 3 cells; with results when `finished`.
void write_run(const test_support::run_dir& dir, const landscape& land, bool finished) {
    dir.write("scenario_filenames.txt", "scenario.txt\nparameters.txt\nh.txt\nv.txt\nc.txt\n");
    // Twelve triples, then a line whose first number is the total of iterations. The first and
    // third number of a triple come back as wind_dx and wind_iterations: "1 0 10" gives 1 and 10,
    // "-1 2 3" gives -1 and 3.
    dir.write("scenario.txt", "1 0 10  0 1 5  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  0 0 0  -1 2 3\n"
                              "100 20\n");
    // The grid size comes from the landscape, so the parameters always fit the grids written next.
    // The last number, 0.2, is the slab height that the cell size tests divide by.
    dir.write("parameters.txt", format_message("0.3 0.7 3 31 36 14 %d %d 0.2\n", land.size_x, land.size_y));
    write_grids(land, dir.file("h.txt"), dir.file("v.txt"), dir.file("c.txt"));
    if (finished) write_grids(land, dir.file("outputh.txt"), dir.file("outputv.txt"), dir.file("outputc.txt"));
}

// Compares a grid read back with one layer of the landscape; a slab above 0 asks for values scaled
// by that thickness. The size assertions leave this helper before the loops could index past a
// grid of the wrong shape, but the calling test goes on.
void expect_layer(const formats::raster& grid, const landscape& land, formats::layer which, double slab = 0) {
    ASSERT_EQ(grid.columns, land.size_x);
    ASSERT_EQ(grid.rows, land.size_y);
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            // Rounding to three decimals is off by at most 0.0005, and the tolerance adds a hair
            // for floating point. Scaled heights and changes get 1e-6; unscaled ones have
            // tolerance 0 and must match exactly.
            const double expected = formats::cell_value(land.cells[x][y], which, slab);
            // Text grids hold vegetation to three decimals.
            const double tolerance = which == formats::layer::vegetation ? 5.0001e-4 : slab > 0 ? 1e-6 : 0;
            EXPECT_NEAR(grid.at(x, y), expected, tolerance) << formats::variable_name(which) << " " << x << "," << y;
        }
    }
}

TEST(ExportCli, ARunDirectoryGivesItsResultsAsEsriGridsAndAsOneNetcdfFile) {
    test_support::run_dir dir;
    auto land = marked_landscape(5, 3);
    write_run(dir, *land, true);
    outcome o = export_grids({dir.path(), "--to", "asc", "--cell-size", "4"});
    ASSERT_EQ(o.status, 0) << o.err;
    // Without -o the text grids keep their place and base name and change only the extension. The
    // whole output is compared, so the order of height, vegetation and net change counts too.
    EXPECT_EQ(o.out, "wrote " + dir.file("outputh.asc") + "\nwrote " + dir.file("outputv.asc") + "\nwrote " +
                         dir.file("outputc.asc") + "\n");
    expect_layer(formats::read_esri_ascii(dir.file("outputh.asc")), *land, formats::layer::height);
    expect_layer(formats::read_esri_ascii(dir.file("outputv.asc")), *land, formats::layer::vegetation);
    expect_layer(formats::read_esri_ascii(dir.file("outputc.asc")), *land, formats::layer::net_change);
    EXPECT_EQ(formats::read_esri_ascii(dir.file("outputh.asc")).cell_size, 4.0);

    // The netCDF export puts the three layers into one file, output.nc. The thickness applies to
    // height and net change but not to vegetation, which is why the middle check passes no slab.
    o = export_grids({dir.path(), "--to", "nc", "--slab-thickness", "0.5"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string nc = dir.file("output.nc");
    expect_layer(formats::read_netcdf_variable(nc, "height"), *land, formats::layer::height, 0.5);
    expect_layer(formats::read_netcdf_variable(nc, "vegetation"), *land, formats::layer::vegetation);
    expect_layer(formats::read_netcdf_variable(nc, "net_change"), *land, formats::layer::net_change, 0.5);
    if (have_program("/usr/bin/ncdump")) {
        const command_result dump = run_command("/usr/bin/ncdump -h " + quoted(nc));
        // These lines come from the run's own text files and the options, so they show that the
        // exporter carries the scenario and parameters along with the grids. The check is left out
        // where ncdump is missing.
        for (const char* line : {":veg_type = 3 ;", ":slab_height = 0.2f ;", ":wind_dx = 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1 ;",
                                 ":wind_iterations = 10, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3 ;", ":total_iterations = 100 ;",
                                 ":slab_thickness = 0.5 ;", "float height(y, x) ;", "height:units = \"m\" ;"}) {
            EXPECT_NE(dump.out.find(line), std::string::npos) << "no line " << line << " in\n" << dump.out;
        }
    }
}

// A bare DIR is the run's latest state: the input of a run not yet run, its
// results once saved; DIR:input and DIR:results name either whatever the run holds.
TEST(ExportCli, ABareRunDirectoryGivesItsLatestStateAndAPartNamesOne) {
    test_support::run_dir dir;
    auto land = marked_landscape(5, 3);
    write_run(dir, *land, false);
    outcome o = export_grids({dir.path(), "--to", "asc"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "wrote " + dir.file("h.asc") + "\nwrote " + dir.file("v.asc") + "\nwrote " + dir.file("c.asc") + "\n");
    expect_layer(formats::read_esri_ascii(dir.file("h.asc")), *land, formats::layer::height);
    auto later = marked_landscape(5, 3);
    // One changed cell tells results from input; with equal grids the loop below could not notice
    // that the wrong part was exported.
    later->cells[1][2].height = 77;
    write_grids(*later, dir.file("outputh.txt"), dir.file("outputv.txt"), dir.file("outputc.txt"));
    for (const auto& [source, which] : std::vector<std::pair<std::string, const landscape*>>{
             {dir.path(), later.get()}, {dir.path() + ":results", later.get()}, {dir.path() + ":input", land.get()}}) {
        const std::string out = dir.file("part.nc");
        o = export_grids({source, "--to", "nc", "-o", out});
        ASSERT_EQ(o.status, 0) << source << ": " << o.err;
        expect_layer(formats::read_netcdf_variable(out, "height"), *which, formats::layer::height);
        // Removing the file makes sure that the next round reads what its own export wrote and not
        // a leftover.
        std::filesystem::remove(out);
    }
}

// Heights in metres on cells in metres: without --cell-size the side of a
// cell is the slab thickness over the slab height (0.2 in the run, 0.25 in the
// series), or a GIS would take slopes many times too steep from them.
TEST(ExportCli, HeightsInMetresStandOnCellsInMetres) {
    test_support::run_dir dir;
    auto land = marked_landscape(5, 3);
    write_run(dir, *land, true);
    dir.write("p.txt", "0.3 0.7 3 31 36 14 5 3 0.25\n");
    {
        formats::file_metadata meta;
        landscape series_land = *marked_landscape(5, 3);
        series_land.slab_height = 0.25f;
        // The series lives only in this block, so its writer is gone before the exporter opens
        // run.nc.
        auto series = formats::snapshot_series::create(dir.file("run.nc"), series_land, meta);
        series.append(0, series_land);
    }
    // Thickness over slab height: 0.5 / 0.2 = 2.5 for the run, 0.1 / 0.25 = 0.4 for the series,
    // 0.5 / 0.25 = 2 with p.txt. An explicit --cell-size wins, and without a thickness the side
    // stays 1. The last case has a thickness but no slab height to divide by, so it keeps 1 and
    // must print the note.
    const struct {
        std::vector<std::string> args;
        double cell_size;
        bool note;
    } cases[] = {
        {{dir.path(), "--to", "asc", "--slab-thickness", "0.5", "-o", dir.file("a")}, 2.5, false},
        {{dir.path(), "--to", "asc", "--slab-thickness", "0.5", "--cell-size", "4", "-o", dir.file("b")}, 4, false},
        {{dir.path(), "--to", "asc", "-o", dir.file("c")}, 1, false},
        {{dir.file("run.nc"), "--snapshot", "0", "--to", "asc", "--slab-thickness", "0.1", "-o", dir.file("d")}, 0.4, false},
        {{dir.file("outputh.txt"), "--parameters", dir.file("p.txt"), "--to", "asc", "--slab-thickness", "0.5", "-o",
          dir.file("e.asc")},
         2, false},
        {{dir.file("outputh.txt"), "--to", "asc", "--slab-thickness", "0.5", "-o", dir.file("f.asc")}, 1, true},
    };
    for (const auto& c : cases) {
        const outcome o = export_grids(c.args);
        ASSERT_EQ(o.status, 0) << o.err;
        // "wrote " is 6 characters long, so this cuts the path out of the first line; for a run
        // directory that is the height grid.
        const std::string first = o.out.substr(6, o.out.find('\n') - 6); // "wrote FILE"
        // EXPECT_DOUBLE_EQ allows 4 units in the last place. A slab height of 0.2f widened to
        // double would give about 2.49999996, too far from 2.5 to pass.
        EXPECT_DOUBLE_EQ(formats::read_esri_ascii(first).cell_size, c.cell_size) << first;
        EXPECT_EQ(o.err.find("heights in metres on cells of 1") != std::string::npos, c.note) << first << ": " << o.err;
    }
    // The netCDF file's coordinates are metres then as well.
    const outcome o = export_grids({dir.path(), "--to", "nc", "--slab-thickness", "0.5", "-o", dir.file("m.nc")});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_DOUBLE_EQ(formats::read_netcdf_variable(dir.file("m.nc"), "height").cell_size, 2.5);
}

// A run directory's netCDF file says which run made its grids while the run's
// record still vouches for them: the seed and run id, as the run's series do.
TEST(ExportCli, ARunsRecordGivesTheSeedAndRunIdOfTheGridsItStillVouchesFor) {
    test_support::run_dir dir;
    auto land = marked_landscape(5, 3);
    write_run(dir, *land, true);
    const run_names names = read_run_list(dir.path());
    // The id and the seed 42 are the values looked for in the header below. The digests of the
    // input files tie the record to this directory's inputs.
    tools::run_record record = tools::run_record::begin("0123456789abcdef0123456789abcdef", 42, 100, 0,
                                                        digest_inputs(names, dir.path()));
    record.begin_segment({"vegdune-run"}, "", 0, 0);
    std::vector<tools::file_digest> results;
    // The digests are taken from the files as they stand now, and the record is saved only after
    // end_segment has stored them. Rewriting a result after this point breaks the match.
    for (const char* file : {"outputh.txt", "outputv.txt", "outputc.txt"}) {
        results.push_back({file, hex_text(sha256_file(dir.file(file)))});
    }
    record.end_segment(100, 0, "completed", results);
    record.save(dir.path());
    const auto attributes_of = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> args{dir.path(), "--to", "nc", "-o", dir.file("x.nc")};
        args.insert(args.end(), extra.begin(), extra.end());
        const outcome o = export_grids(args);
        // A lambda that returns a value cannot use ASSERT_EQ, so a failed export is recorded here
        // and the checks on the header still run.
        EXPECT_EQ(o.status, 0) << o.err;
        return run_command("/usr/bin/ncdump -h " + quoted(dir.file("x.nc"))).out;
    };
    if (!have_program("/usr/bin/ncdump")) GTEST_SKIP() << "ncdump is missing (scripts/setup.sh installs netcdf-bin)";
    // The same record must vouch for the input grids as well as for the results.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, std::vector<std::string>{"--input"}}) {
        const std::string header = attributes_of(extra);
        EXPECT_NE(header.find(":seed = 42 ;"), std::string::npos) << header;
        EXPECT_NE(header.find(":run_id = \"0123456789abcdef0123456789abcdef\" ;"), std::string::npos) << header;
    }
    // Results no longer those of the record: no run vouches for them.
    dir.write("outputh.txt", dir.read("outputh.txt") + " ");
    // The added space leaves the grid's values alone but changes the file's SHA-256, so the match
    // goes by bytes, not by values.
    const std::string header = attributes_of({});
    EXPECT_EQ(header.find(":run_id"), std::string::npos) << header;
    EXPECT_EQ(header.find(":seed ="), std::string::npos) << header;
}

// The largest grid: its text files run to megabytes, as the loader takes them.
TEST(ExportCli, A701By701RunConvertsWhole) {
    test_support::run_dir dir;
    auto land = marked_landscape(701, 701);
    for (int x = 0; x < 701; ++x) {
        // Different factors for x and y make swapped axes show: cell (1, 0) holds 7 and cell (0,
        // 1) holds 3. The remainder keeps heights within 0 to 96.
        for (int y = 0; y < 701; ++y) land->cells[x][y].height = static_cast<std::int16_t>((x * 7 + y * 3) % 97);
    }
    write_run(dir, *land, true);
    // Guards the point of the test: if the vegetation file did not exceed 1 MiB (1048576 bytes), a
    // reader with a limit of that size would go unnoticed.
    ASSERT_GT(dir.read("outputv.txt").size(), std::size_t{1} << 20);
    const outcome o = export_grids({dir.path(), "--to", "asc"});
    ASSERT_EQ(o.status, 0) << o.err;
    expect_layer(formats::read_esri_ascii(dir.file("outputh.asc")), *land, formats::layer::height);
    expect_layer(formats::read_esri_ascii(dir.file("outputv.asc")), *land, formats::layer::vegetation);
}

TEST(ExportCli, TextGridsGoBesideThemselvesOrIntoTheOutputDirectory) {
    test_support::run_dir dir;
    auto land = marked_landscape(6, 2);
    write_grids(*land, dir.file("heights.txt"), dir.file("vegetation.txt"), dir.file("changes.txt"));
    outcome o = export_grids({dir.file("heights.txt"), "--to", "asc", "--slab-thickness", "0.25"});
    ASSERT_EQ(o.status, 0) << o.err;
    expect_layer(formats::read_esri_ascii(dir.file("heights.asc")), *land, formats::layer::height, 0.25);

    // With two text grids and --to asc, -o names a directory, and each output keeps its source's
    // base name there. The test does not create gis beforehand.
    o = export_grids({dir.file("heights.txt"), dir.file("vegetation.txt"), "--to", "asc", "-o", dir.file("gis")});
    ASSERT_EQ(o.status, 0) << o.err;
    expect_layer(formats::read_esri_ascii(dir.file("gis/heights.asc")), *land, formats::layer::height);
    expect_layer(formats::read_esri_ascii(dir.file("gis/vegetation.asc")), *land, formats::layer::vegetation);

    // The kind of an unnamed grid follows from its values.
    dir.write("a.txt", dir.read("changes.txt"));
    o = export_grids({dir.file("a.txt"), dir.file("vegetation.txt"), "--to", "nc", "-o", dir.file("pair.nc")});
    ASSERT_EQ(o.status, 0) << o.err;
    // The file a.txt holds net changes, but nothing in its name says so and its values pass as
    // heights. The variable is therefore height while the expected numbers are those of the net
    // change layer.
    expect_layer(formats::read_netcdf_variable(dir.file("pair.nc"), "height"), *land, formats::layer::net_change);
    expect_layer(formats::read_netcdf_variable(dir.file("pair.nc"), "vegetation"), *land, formats::layer::vegetation);
}

TEST(ExportCli, ASnapshotComesOutOfASeriesByItsIterationOrAsTheLast) {
    test_support::run_dir dir;
    const std::string path = dir.file("run.nc");
    formats::file_metadata meta;
    meta.cell_size = 3;
    {
        auto series = formats::snapshot_series::create(path, *marked_landscape(4, 3), meta);
        // The third argument makes the landscape differ by iteration, so picking the wrong
        // snapshot shows up in the cell values.
        for (int it : {0, 10, 20}) series.append(it, *marked_landscape(4, 3, it));
    }
    outcome o = export_grids({path, "--snapshot", "10", "--to", "asc"});
    ASSERT_EQ(o.status, 0) << o.err;
    // File names carry the iteration padded to six digits, so 10 becomes 000010.
    for (formats::layer which : formats::ALL_LAYERS) {
        const formats::raster grid =
            formats::read_esri_ascii(dir.file(std::string(formats::grid_word(which)) + "_000010.asc"));
        EXPECT_EQ(grid.cell_size, 3.0); // the series' own
        auto expected = marked_landscape(4, 3, 10);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Both sides are narrowed to float, so digits beyond float precision in the text
                // or in the computed value do not count as a difference.
                EXPECT_EQ(static_cast<float>(grid.at(x, y)),
                          static_cast<float>(formats::cell_value(expected->cells[x][y], which, 0)));
            }
        }
    }
    o = export_grids({path, "--snapshot", "last", "--to", "nc", "-o", dir.file("last.nc")});
    ASSERT_EQ(o.status, 0) << o.err;
    auto last = marked_landscape(4, 3, 20);
    expect_layer(formats::read_netcdf_variable(dir.file("last.nc"), "height"), *last, formats::layer::height);
}

// Bad input: one line naming the file and what is wrong, status 1, nothing written.
struct refusal_case {
    // Becomes the test's name suffix through upper_camel, so two cases must not share one;
    // GoogleTest rejects duplicates.
    const char* name;
    std::vector<std::string> args; // "@" stands for the directory
    const char* message;          // "@" likewise
};

class ExportRefusal : public testing::TestWithParam<refusal_case> {};

// Replaces each "@" by dir and resumes the search behind the inserted text, so a directory whose
// own path contains "@" is not expanded again and the loop ends.
std::string expand(std::string text, const std::string& dir) {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + dir.size())) text.replace(at, 1, dir);
    return text;
}

TEST_P(ExportRefusal, SaysWhyInOneLineAndWritesNothing) {
    const refusal_case& c = GetParam();
    test_support::run_dir dir;
    auto land = marked_landscape(4, 3);
    // No results are written, which the case asking for @:results depends on. Adding them would
    // also change what a bare directory means.
    write_run(dir, *land, false);
    // The bad value is token 7 of a grid 4 wide: (7 - 1) / 4 = 1 and the remainder is 2, hence
    // cell (2, 1) in the message.
    dir.write("bad.txt", "1 2 3 4\n5 6 x 8\n9 10 11 12\n");
    {
        // Snapshots 0 and 5 are the ones the messages list; changing them means changing those
        // texts.
        auto series = formats::snapshot_series::create(dir.file("s.nc"), *land, {});
        series.append(0, *land);
        series.append(5, *land);
    }
    auto contents = [&] {
        std::vector<std::string> files;
        for (const std::string& name : dir.list()) files.push_back(name + ":" + dir.read(name));
        return files;
    };
    // Taken after the last input is written and before the export, so a difference later can come
    // only from the exporter.
    const std::vector<std::string> before = contents();
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(expand(a, dir.path()));
    const outcome o = export_grids(args);
    EXPECT_EQ(o.status, 1);
    // Equality with a single closing line break also rules out a second line or an extra note.
    EXPECT_EQ(o.err, "vegdune-export: " + expand(c.message, dir.path()) + "\n");
    // Catches partial work too: where a good h.txt comes before bad.txt, no h.asc may be left
    // behind. Contents are compared as well as names, so an overwritten input is noticed.
    EXPECT_EQ(contents(), before);
}

// Messages are matched in full, so rewording one in the exporter means changing it here. The 36
// and 2 values of the ragged grid are the twelve triples and the "100 20" line of scenario.txt.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportRefusal,
    testing::Values(
        refusal_case{"no_results_yet", {"@:results", "--to", "asc"},
                     "@ has no results yet (@/outputh.txt is missing); run it first"},
        refusal_case{"the_part_twice", {"@:results", "--input", "--to", "asc"}, "give the part once: @:results or --input"},
        refusal_case{"a_part_unknown", {"@:later", "--to", "asc"},
                     "\"@:later\": after a run directory give :input, :results or :snapshot:K"},
        refusal_case{"bad_value_after_a_good_grid", {"@/h.txt", "@/bad.txt", "--to", "asc", "--kind", "heights"},
                     "Unreadable value in file: @/bad.txt: cell (2, 1) (token 7) is \"x\", not a whole number from "
                     "-2147483648 to 2147483647"},
        refusal_case{"ragged_grid", {"@/h.txt", "@/scenario.txt", "--to", "asc"},
                     "cannot tell the grid size of @/scenario.txt: row 1 holds 36 values but row 2 holds 2; give --size or "
                     "--parameters"},
        refusal_case{"several_grids_to_one_netcdf_unnamed", {"@/h.txt", "@/v.txt", "--to", "nc"},
                     "several grids go into one netCDF file: name it with -o FILE.nc"},
        refusal_case{"two_height_grids_in_one_netcdf", {"@/h.txt", "@/h.txt", "--to", "nc", "-o", "@/x.nc", "--kind", "heights"},
                     "two grids of heights for one netCDF file: export them one at a time, or with --to asc"},
        refusal_case{"snapshot_it_lacks", {"@/s.nc", "--snapshot", "3", "--to", "asc"},
                     "@/s.nc: no snapshot of iteration 3; it holds 2 snapshots: 0, 5"},
        refusal_case{"snapshot_not_a_number", {"@/s.nc", "--snapshot", "5x", "--to", "asc"},
                     "--snapshot 5x is neither an iteration (a whole number) nor last"},
        refusal_case{"snapshot_past_any_iteration", {"@/s.nc", "--snapshot", "99999999999", "--to", "asc"},
                     "--snapshot 99999999999 is neither an iteration (a whole number) nor last"},
        refusal_case{"series_without_snapshot", {"@/s.nc", "--to", "asc"},
                     "@/s.nc is a snapshot series of 2 snapshots: choose one with --snapshot K (an iteration) or --snapshot last"},
        refusal_case{"snapshot_of_text", {"@/h.txt", "--snapshot", "3", "--to", "asc"},
                     "--snapshot takes one snapshot series (a netCDF file written by vegdune-run --netcdf)"},
        refusal_case{"unknown_format", {"@/h.txt", "--to", "shp"}, "--to must be asc, nc or tif, not \"shp\""},
        refusal_case{"output_over_input", {"@/h.txt", "--to", "asc", "-o", "@/h.txt"}, "the output @/h.txt would replace its input"},
        refusal_case{"missing_grid", {"@/none.txt", "--to", "asc"}, "cannot read @/none.txt: no such file or directory"}),
    [](const testing::TestParamInfo<refusal_case>& info) { return test_support::upper_camel(info.param.name); });

} // namespace
