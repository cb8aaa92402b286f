#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "analysis/dunes.h"
#include "ensemble/phase_diagram.h"
#include "ensemble/plan.h"
#include "ensemble/summary.h"
#include "ensemble/summary_plot.h"
#include "picture/plot.h"
#include "picture/dune_overlay.h"
#include "picture/render.h"
#include "tests/app/tool_test_support.h"
#include "tests/ensemble/ensemble_test_support.h"

namespace {

using namespace ensemble;
using namespace ensemble_test;

// Student's t quantiles as tables give them (0.975, two-sided 95 %).
TEST(Summary, TQuantileIsStudentsT) {
    const std::pair<int, double> table[] = {{1, 12.7062047}, {2, 4.3026527}, {3, 3.1824463}, {5, 2.5705818},
                                            {10, 2.2281389}, {30, 2.0422725}, {1000, 1.9623391}};
    for (const auto& [df, t] : table) EXPECT_NEAR(t_quantile_975(df), t, 2e-7) << df;
    EXPECT_THROW(t_quantile_975(0), std::invalid_argument);
}

TEST(Summary, SpreadOverSeeds) {
    const spread three = spread_of({1, 2, 3});
    EXPECT_EQ(three.n, 3);
    EXPECT_DOUBLE_EQ(three.mean, 2);
    EXPECT_DOUBLE_EQ(three.sd, 1); // n - 1 in the variance
    EXPECT_NEAR(three.ci_high - three.mean, 4.3026527 / std::sqrt(3.0), 1e-7);
    EXPECT_DOUBLE_EQ(three.mean - three.ci_low, three.ci_high - three.mean);
    // Equal values have no spread at all, not a rounding's worth.
    const spread same = spread_of({0.05, 0.05, 0.05});
    EXPECT_EQ(same.mean, 0.05);
    EXPECT_EQ(same.sd, 0.0);
    EXPECT_EQ(same.ci_low, 0.05);
    // Blank cells are left out; one value has a mean and nothing more; none has nothing.
    const spread one = spread_of({std::nan(""), 7});
    EXPECT_EQ(one.n, 1);
    EXPECT_EQ(one.mean, 7);
    EXPECT_TRUE(std::isnan(one.sd) && std::isnan(one.ci_low) && std::isnan(one.ci_high));
    const spread none = spread_of({std::nan("")});
    EXPECT_EQ(none.n, 0);
    EXPECT_TRUE(std::isnan(none.mean));
}

// Statistics with columns the summary has never heard of: a numeric one is a
// figure like the rest, a text one is a category (here the dune class).
const char* const TABLE =
    "member,cover,seed,set,iteration,sand_volume,dunes,dune_class,run_id\n"
    "m0001,0.1,1,input,0,100,0,,\n"
    "m0001,0.1,1,results,,90,2,barchan,r1\n"
    "m0002,0.1,2,input,0,100,0,,\n"
    "m0002,0.1,2,results,,80,4,nebkha,r2\n"
    "m0003,0.1,3,input,0,100,0,,\n"
    "m0003,0.1,3,results,,70,3,barchan,r3\n"
    "m0004,\"0.5\",1,input,0,100,0,,\n"
    "m0004,\"0.5\",1,results,,,5,nebkha,r4\n";

TEST(Summary, EveryFigureColumnIsSummedUpWhateverItsName) {
    const figure_table t = read_figure_table(TABLE, {"cover"});
    EXPECT_EQ(t.figures, (std::vector<std::string>{"sand_volume", "dunes"}));
    EXPECT_EQ(t.categories, (std::vector<std::string>{"dune_class"}));
    const std::vector<summary_group> groups = summarise(t);
    ASSERT_EQ(groups.size(), 4u); // each cover at input and results
    EXPECT_EQ(groups[1].values, std::vector<std::string>{"0.1"});
    EXPECT_EQ(groups[1].set, "results");
    EXPECT_EQ(groups[1].figures[1].n, 3);
    EXPECT_DOUBLE_EQ(groups[1].figures[1].mean, 3);
    EXPECT_EQ(groups[3].figures[0].n, 0); // a blank figure counts no member
    const std::string csv = summary_csv(t, groups);
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "cover,set,iteration,figure,n,mean,sd,ci95_low,ci95_high");
    EXPECT_NE(csv.find("\n0.1,results,,sand_volume,3,80,10,55.1586,104.841\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n0.1,results,,dunes,3,3,1,0.515862,5.48414\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n0.5,results,,dunes,1,5,,,\n"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\n0.5,results,,sand_volume,0,,,,\n"), std::string::npos) << csv;
}

TEST(Summary, RefusesATableItCannotRead) {
    EXPECT_THROW(read_figure_table("member,seed,set,iteration,x\nm1,1,input,0,1\n", {"cover"}), refusal);
    EXPECT_THROW(read_figure_table("member,seed,set,iteration,x\nm1,1,input,0\n", {}), refusal);
    EXPECT_THROW(read_figure_table("member,seed,set,iteration,x\nm1,,input,0,1\n", {}), refusal);
}

// The class is the statistics' own dune_class when they give one; until then the stand-in reads the figures.
TEST(Summary, MemberClassIsTheStatisticsClassElseTheStandIn) {
    EXPECT_EQ(member_class({{"dune_class", "dome"}, {"height_sd", "0"}}), "dome");
    struct reading {
        const char *relief, *bare, *plants, *spacing, *expected;
    };
    const reading cases[] = {
        {"0.2", "0.9", "0", "10", "unclassified"}, // level ground
        {"3", "0.5", "0.4", "10", "nebkha"},       {"3", "0.1", "0.4", "10", "parabolic"},
        {"3", "0.5", "0.1", "10", "barchan"},      {"3", "0.1", "0.1", "12", "transverse_ridge"},
        {"3", "0.1", "0.1", "0", "unclassified"},  {"3", "", "0.1", "12", "unclassified"},
    };
    for (const reading& r : cases) {
        EXPECT_EQ(member_class({{"height_sd", r.relief}, {"bare_fraction", r.bare}, {"vegetated_fraction", r.plants},
                                {"crest_spacing", r.spacing}, {"dune_class", ""}}),
                  r.expected)
            << r.relief << " " << r.bare << " " << r.plants;
    }
}

// The grouped plot captions its panels as the run plot does: every figure it draws by default
// has the run plot's title and unit; a figure without one is drawn under its column's name.
TEST(SummaryPlot, DefaultFiguresCarryTheRunPlotsCaptions) {
    figure_table t;
    t.figures = {"sand_volume", "mean_height", "height_sd", "bare_fraction", "vegetated_fraction",
                 "shadow_fraction", "crest_spacing", "dunes", "dunes_spacing_along"};
    const std::vector<std::string> drawn = default_plot_figures(t);
    ASSERT_EQ(drawn.size(), 5u);
    for (const std::string& name : drawn) EXPECT_NE(tools::caption_of(name), nullptr) << name;
    ASSERT_NE(tools::caption_of("height_sd"), nullptr);
    EXPECT_STREQ(tools::caption_of("height_sd")->title, "relief");
    EXPECT_STREQ(tools::caption_of("dunes_spacing_along")->title, "dune spacing");
    EXPECT_EQ(tools::caption_of("mean_height"), nullptr);
}

TEST(PhaseDiagram, DominantClassAndItsShareByLastLandscape) {
    const std::string csv = std::string(TABLE) +
                            "m0005,\"0.5\",2,input,0,100,0,,\n"
                            "m0005,\"0.5\",2,results,,60,1,barchan,r5\n";
    const figure_table t = read_figure_table(csv, {"cover"});
    const phase_grid classes = phase_of(t, "cover", "", "");
    ASSERT_EQ(classes.x_values, (std::vector<std::string>{"0.1", "0.5"}));
    ASSERT_EQ(classes.y_values.size(), 1u);
    EXPECT_FALSE(classes.stand_in);
    EXPECT_EQ(classes.at(0, 0).dominant, "barchan");
    EXPECT_EQ(classes.at(0, 0).agreeing, 2);
    EXPECT_EQ(classes.at(0, 0).members, 3);
    // A tie goes to the class listed first.
    EXPECT_EQ(classes.at(1, 0).dominant, "barchan");
    EXPECT_EQ(classes.at(1, 0).agreeing, 1);
    const phase_grid heat = phase_of(t, "cover", "", "dunes");
    EXPECT_DOUBLE_EQ(heat.at(0, 0).figure.mean, 3);
    EXPECT_DOUBLE_EQ(heat.at(1, 0).figure.mean, 3);
    EXPECT_THROW(phase_of(t, "wind", "", ""), refusal);
    EXPECT_THROW(phase_of(t, "cover", "cover", ""), refusal);
    EXPECT_THROW(phase_of(t, "cover", "", "dune_class"), refusal); // not a number
    EXPECT_THROW(phase_of(t, "cover", "", "nothing"), refusal);
}

// The diagram's classes are the dune analysis' own names, listed in its order and drawn in
// the overlays' colours; a tie of transverse_ridge and parabolic goes to the ridge, listed first.
TEST(PhaseDiagram, ClassesAreTheDuneAnalysisNamesInItsOrderAndPalette) {
    std::vector<std::string> names;
    for (int k = 0; k < tools::DUNE_CLASS_COUNT; ++k) {
        const auto kind = static_cast<tools::dune_class>(k);
        names.push_back(tools::class_name(kind));
        const tools::colour named = tools::class_colour(names.back()), own = tools::class_colour(kind);
        EXPECT_TRUE(named.r == own.r && named.g == own.g && named.b == own.b) << names.back();
    }
    names.push_back("none");
    EXPECT_EQ(class_order(), names);
    const tools::colour none = tools::class_colour("none"), other = tools::class_colour("unclassified");
    EXPECT_FALSE(none.r == other.r && none.g == other.g && none.b == other.b);
    const std::string csv = "member,cover,seed,set,iteration,dunes,dune_class,run_id\n"
                            "m1,0.1,1,results,,1,parabolic,r1\n"
                            "m2,0.1,2,results,,1,transverse_ridge,r2\n"
                            "m3,0.5,1,results,,0,none,r3\n";
    const phase_grid g = phase_of(read_figure_table(csv, {"cover"}), "cover", "", "");
    EXPECT_EQ(g.at(0, 0).dominant, "transverse_ridge");
    EXPECT_EQ(g.at(1, 0).dominant, "none");
}

TEST(Plan, CreateSaysHowTheLandscapesDiffer) {
    EXPECT_NE(landscapes_note(std::vector<std::string>{"cover"}, false).find("one for all seeds"), std::string::npos);
    EXPECT_NE(landscapes_note(std::vector<std::string>{"cover"}, false).find("--vary landscape-seed="), std::string::npos);
    EXPECT_NE(landscapes_note(std::vector<std::string>{"landscape-seed"}, false).find("one for each value of landscape-seed"),
              std::string::npos);
    EXPECT_NE(landscapes_note(std::vector<std::string>{}, true).find("run directory it copies"), std::string::npos);
}

struct ran_sweep {
    tool_test::scratch s;
    std::string dir = s / "ens";
    ran_sweep() {
        create_settings c = small(dir, 8);
        c.vary = {parse_vary("cover=0.05,0.3"), parse_vary("p_bare=0.3,0.6")};
        c.seeds = {1, 2, 3};
        std::ostringstream log;
        create_ensemble(c, log);
        landscapes = log.str();
        local_settings l;
        l.dir = dir;
        l.jobs = 4;
        l.snapshots.every = 4;
        l.program = probe_run_program(tool("vegdune-run"));
        std::ostringstream progress;
        run_locally(l, progress);
    }
    std::string landscapes;
};

// The program's summary of a real sweep: a group for each combination, set and
// iteration, each over the three seeds, with the mean of the members' own rows.
TEST(Summary, OfARealSweepByTheProgram) {
    ran_sweep e;
    EXPECT_NE(e.landscapes.find("landscapes: one for all seeds"), std::string::npos) << e.landscapes;
    const captured summary = run_captured({tool("vegdune-stats"), e.dir, "--summary"});
    ASSERT_EQ(summary.status, 0) << summary.output;
    const figure_table members = ensemble_figures(e.dir, true, false, {1, 0, 0});
    const std::vector<summary_group> groups = summarise(members);
    // Input, snapshots 0, 4, 8 and results for each of 4 combinations.
    EXPECT_EQ(groups.size(), 4u * 5u);
    for (const summary_group& g : groups) EXPECT_EQ(g.figures[0].n, 3);
    EXPECT_EQ(summary.output, summary_csv(members, groups));
    const std::size_t relief = figure_index(members, "height_sd");
    double sum = 0;
    for (const figure_table::row& r : members.rows) {
        if (r.values == groups.back().values && r.set == "output") sum += r.numbers[relief];
    }
    EXPECT_NEAR(groups.back().figures[relief].mean, sum / 3, 1e-12);
    // The pictures, and what is refused.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--plot", e.s / "by_cover.png", "--group-by", "cover"},
             {"--plot", e.s / "phase.svg", "--phase", "cover,p_bare"},
             {"--plot", e.s / "heat.png", "--phase", "p_bare,cover", "--figure", "bare_fraction"}}) {
        std::vector<std::string> argv{tool("vegdune-stats"), e.dir};
        argv.insert(argv.end(), args.begin(), args.end());
        const captured drawn = run_captured(argv);
        EXPECT_EQ(drawn.status, 0) << drawn.output;
        EXPECT_TRUE(tools::is_file(args[1])) << args[1];
    }
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--group-by", "cover"}, "--group-by draws a picture: give --plot FILE"},
        {{"--plot", e.s / "x.png", "--group-by", "wind"}, "--group-by wind is not varied in this ensemble; give one of cover, p_bare"},
        {{"--plot", e.s / "x.png", "--phase", "cover", "--figure", "nothing"}, "the statistics have no figure nothing"},
        {{"--figure", "height_sd"}, "--figure names the heat map of a --phase diagram"},
    };
    for (const auto& [args, message] : refused) {
        std::vector<std::string> argv{tool("vegdune-stats"), e.dir};
        argv.insert(argv.end(), args.begin(), args.end());
        const captured out = run_captured(argv);
        EXPECT_EQ(out.status, 1);
        EXPECT_NE(out.output.find("vegdune-stats: " + message), std::string::npos) << out.output;
    }
}

// The report: a page that names only the files beside it, each of which is there.
TEST(Report, PageNamesOnlyPicturesItWrote) {
    ran_sweep e;
    const std::string out = e.s / "report";
    const captured made = run_captured({tool("vegdune-ensemble"), "report", e.dir, "-o", out});
    ASSERT_EQ(made.status, 0) << made.output;
    std::ifstream in(out + "/index.html");
    std::stringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    int images = 0;
    for (std::size_t at = html.find("src=\""); at != std::string::npos; at = html.find("src=\"", at + 1)) {
        const std::size_t end = html.find('"', at + 5);
        const std::string src = html.substr(at + 5, end - at - 5);
        tools::rgb_image image;
        std::string reason;
        if (src.size() > 4 && src.substr(src.size() - 4) == ".png") {
            EXPECT_TRUE(tools::read_png(out + "/" + src, image, reason)) << src << ": " << reason;
        } else {
            EXPECT_TRUE(tools::is_file(out + "/" + src)) << src;
        }
        ++images;
    }
    EXPECT_EQ(images, 12 + 4); // each member's animation; phase diagram, heat map, summary plot, contact sheet
    for (const char* state : {"complete", "m0012", "p_bare", "summary.csv"}) EXPECT_NE(html.find(state), std::string::npos);
    // The studies measure every landscape's dunes: the note says so, not the stand-in.
    EXPECT_NE(html.find("as vegdune-dunes finds and classifies them"), std::string::npos);
    EXPECT_EQ(html.find("stand-in"), std::string::npos);
    // A file in the way is refused, and nothing is written.
    const captured refused = run_captured({tool("vegdune-ensemble"), "report", e.dir, "-o", e.dir + "/manifest.csv"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("is a file, not a folder for the report"), std::string::npos) << refused.output;
}

} // namespace
