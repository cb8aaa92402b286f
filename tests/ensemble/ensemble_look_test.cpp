#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "ensemble/contact_sheet.h"
#include "ensemble/ensemble_stats.h"
#include "ensemble/plan.h"
#include "picture/render.h"
#include "rundir/run_directory.h"
#include "tests/app/tool_test_support.h"
#include "tests/ensemble/ensemble_test_support.h"

namespace {

using namespace ensemble;
using namespace ensemble_test;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

struct ran_ensemble {
    tool_test::scratch s;
    std::string dir = s / "ens";
    ran_ensemble() {
        create_settings c = small(dir);
        c.vary = {parse_vary("cover=0.05,0.3"), parse_vary("wind=1,0;1,1")};
        c.seeds = {2, 9};
        make(c);
        local_settings l;
        l.dir = dir;
        l.jobs = 4;
        l.program = probe_run_program(tool("vegdune-run"));
        std::ostringstream progress;
        run_locally(l, progress);
    }
};

// Each member's rows are vegdune-stats' rows of that member (with its run id),
// keyed by the member, its values and its seed.
TEST(EnsembleStats, IsEveryMembersTableKeyedByItsValues) {
    ran_ensemble e;
    const std::vector<std::string> table = lines_of(ensemble_stats_csv(e.dir, true, false, {1, 0, 0}));
    const std::vector<std::string> one = lines_of(run_captured({tool("vegdune-stats"), e.dir + "/members/m0001"}).output);
    // The seed moves forward to stand with the values: member, values, seed, set, iteration, figures, run id,
    // and the named fractions and the lee geometry stay last.
    const std::string named = ",sandless_fraction,unvegetated_fraction,lee_geometry";
    ASSERT_EQ(one[0].substr(one[0].size() - named.size()), named);
    const std::string before_named = one[0].substr(0, one[0].size() - named.size());
    const std::string run_columns = before_named.substr(0, before_named.size() - std::string(",seed").size());
    ASSERT_EQ(before_named.substr(run_columns.size()), ",seed");
    EXPECT_EQ(table[0], "member,cover,wind,seed," + run_columns + named);
    std::size_t at = 1;
    for (const member& m : read_manifest(e.dir).members) {
        const captured alone = run_captured({tool("vegdune-stats"), e.dir + "/" + m.dir + ":all"});
        ASSERT_EQ(alone.status, 0) << alone.output;
        const std::vector<std::string> rows = lines_of(alone.output);
        ASSERT_EQ(rows.size(), 3u); // header, input, output
        const std::string key = m.id + "," + m.values[0] + ",\"" + m.values[1] + "\"," + std::to_string(m.seed) + ",";
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::string seed_field = "," + std::to_string(m.seed);
            // the two named fractions and the lee geometry
            const std::size_t tail = rows[r].rfind(',', rows[r].rfind(',', rows[r].rfind(',') - 1) - 1);
            const std::string head = rows[r].substr(0, tail), fractions = rows[r].substr(tail);
            ASSERT_EQ(head.substr(head.size() - seed_field.size()), seed_field) << rows[r];
            ASSERT_LT(at, table.size());
            EXPECT_EQ(table[at++], key + head.substr(0, head.size() - seed_field.size()) + fractions);
        }
    }
    EXPECT_EQ(at, table.size());
    // And the program gives that table for the ensemble.
    const captured program = run_captured({tool("vegdune-stats"), e.dir});
    ASSERT_EQ(program.status, 0) << program.output;
    EXPECT_EQ(lines_of(program.output), table);
}

// An ensemble's plot is that of its members given one by one, each named by
// its values and seed; a member that has not run is left out.
// With the dunes, each row gains the field figures of vegdune-dunes and the
// landscape's dominant class, which the studies read: the rows are otherwise
// those of the table without them.
TEST(EnsembleStats, DuneFiguresFollowEachRowWithItsDominantClass) {
    ran_ensemble e;
    const std::vector<std::string> plain = lines_of(ensemble_stats_csv(e.dir, true, false, {1, 0, 0}));
    const std::vector<std::string> with = lines_of(ensemble_stats_csv(e.dir, true, false, {1, 0, 0}, true));
    ASSERT_EQ(with.size(), plain.size());
    ASSERT_EQ(with[0].rfind(plain[0] + ",dunes,dunes_density,dunes_spacing_along,", 0), 0u) << with[0];
    EXPECT_EQ(with[0].substr(with[0].size() - std::string(",dunes_relief,dune_class").size()), ",dunes_relief,dune_class");
    const std::string classes[] = {"barchan", "transverse_ridge", "parabolic", "nebkha", "dome", "unclassified", "none"};
    for (std::size_t r = 1; r < with.size(); ++r) {
        ASSERT_EQ(with[r].rfind(plain[r] + ",", 0), 0u) << with[r];
        const std::string last = with[r].substr(with[r].rfind(',') + 1);
        EXPECT_NE(std::find(std::begin(classes), std::end(classes), last), std::end(classes)) << with[r];
    }
}

TEST(EnsembleStats, PlotIsThatOfTheMembersNamedByValuesAndSeed) {
    ran_ensemble e;
    const manifest m = read_manifest(e.dir);
    const auto members_plot = [&](const std::string& file, std::size_t count) {
        std::vector<std::string> args{tool("vegdune-stats")};
        for (std::size_t k = 0; k < count; ++k) args.push_back(e.dir + "/" + m.members[k].dir);
        for (std::size_t k = 0; k < count; ++k) {
            const member& row = m.members[k];
            args.insert(args.end(), {"--label", "cover=" + row.values[0] + ", wind=" + row.values[1] + ", seed " +
                                                    std::to_string(row.seed)});
        }
        args.insert(args.end(), {"--plot", file});
        const captured drawn = run_captured(args);
        ASSERT_EQ(drawn.status, 0) << drawn.output;
    };
    const auto ensemble_plot = [&](const std::string& file) {
        const captured drawn = run_captured({tool("vegdune-stats"), e.dir, "--plot", file});
        EXPECT_EQ(drawn.status, 0) << drawn.output;
        return drawn.output;
    };
    members_plot(e.s / "members.png", m.members.size());
    ensemble_plot(e.s / "ensemble.png");
    EXPECT_EQ(tool_test::read_file(e.s / "ensemble.png"), tool_test::read_file(e.s / "members.png"));

    // The last member as if it had never run.
    const std::string last = e.dir + "/" + m.members.back().dir;
    for (const char* result : RESULTS) std::filesystem::remove(last + "/" + result);
    members_plot(e.s / "fewer.png", m.members.size() - 1);
    ensemble_plot(e.s / "ensemble_fewer.png");
    EXPECT_EQ(tool_test::read_file(e.s / "ensemble_fewer.png"), tool_test::read_file(e.s / "fewer.png"));

    const captured labelled = run_captured({tool("vegdune-stats"), e.dir, "--plot", e.s / "x.png", "--label", "a"});
    EXPECT_NE(labelled.status, 0);
    EXPECT_NE(labelled.output.find("an ensemble's lines are named by their members"), std::string::npos) << labelled.output;
}

// Panels drawn one by one on a given span of heights are those of one picture
// of them side by side: the contact sheet's panels share one scale.
TEST(Render, PanelsDrawnApartOnOneSpanAreThoseDrawnTogether) {
    ran_ensemble e;
    auto a = tools::new_landscape();
    auto b = tools::new_landscape();
    for (auto [land, member] : {std::pair{a.get(), "m0001"}, std::pair{b.get(), "m0008"}}) {
        tools::run_directory run = tools::open_run_directory(e.dir + "/members/" + member);
        *land = run.record->land;
        tools::read_heights(*land, run.output.heights);
        tools::read_vegetation(*land, run.output.vegetation);
    }
    tools::render_options o;
    o.scale = 2;
    const tools::rgb_image together = tools::render_landscapes({a.get(), b.get()}, o);
    const tools::height_span span = tools::height_span_of({a.get(), b.get()});
    ASSERT_LT(span.low, span.high);
    const tools::rgb_image second = tools::render_cells(*b, o, span, 2);
    const int offset = a->size_x * 2 + tools::PANEL_GAP;
    ASSERT_EQ(second.height, together.height);
    for (int y = 0; y < second.height; ++y) {
        for (int x = 0; x < second.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(second.pixels[(y * second.width + x) * 3 + c],
                          together.pixels[(y * together.width + offset + x) * 3 + c])
                    << x << "," << y;
            }
        }
    }
}

// A row for each combination of values, a column for each seed: each member's
// panel is found once on the sheet, in its row and its column.
TEST(ContactSheet, RefusesDuneMarksInOneLineAndTakesDunesWithoutAValue) {
    tool_test::scratch s;
    make(small(s / "ens"));
    const tool_test::outcome o = tool_test::render({s / "ens", "--dunes", "-o", s / "sheet.png"});
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.err.find("--dunes draws over a figure, not a contact sheet"), std::string::npos) << o.err;
    EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    EXPECT_FALSE(tools::is_file(s / "sheet.png"));
}

TEST(ContactSheet, LaysMembersOutByValuesAndSeed) {
    ran_ensemble e;
    sheet_options o;
    o.render.scale = 3;
    const tools::rgb_image sheet = contact_sheet(e.dir, o);
    // Find where the panel of a member is by drawing it alone on the sheet's scale.
    const manifest m = read_manifest(e.dir);
    int low = 32767, high = -32768;
    std::vector<std::unique_ptr<landscape>> lands;
    for (const member& row : m.members) {
        tools::run_directory run = tools::open_run_directory(e.dir + "/" + row.dir);
        auto land = tools::new_landscape();
        *land = run.record->land;
        tools::read_heights(*land, run.output.heights);
        tools::read_vegetation(*land, run.output.vegetation);
        for (int x = 0; x < land->size_x; ++x) {
            for (int y = 0; y < land->size_y; ++y) {
                low = std::min<int>(low, land->cells[x][y].height);
                high = std::max<int>(high, land->cells[x][y].height);
            }
        }
        lands.push_back(std::move(land));
    }
    tools::height_span span;
    span.low = low;
    span.high = high;
    const auto found_at = [&](const tools::rgb_image& panel) {
        std::vector<std::pair<int, int>> where;
        for (int py = 0; py + panel.height <= sheet.height; ++py) {
            for (int px = 0; px + panel.width <= sheet.width; ++px) {
                bool same = true;
                for (int y = 0; y < panel.height && same; ++y) {
                    same = std::equal(panel.pixels.begin() + y * panel.width * 3,
                                      panel.pixels.begin() + (y + 1) * panel.width * 3,
                                      sheet.pixels.begin() + ((py + y) * sheet.width + px) * 3);
                }
                if (same) where.emplace_back(px, py);
            }
        }
        return where;
    };
    std::vector<std::pair<int, int>> corners;
    for (const auto& land : lands) {
        const auto where = found_at(tools::render_cells(*land, o.render, span, 3));
        ASSERT_EQ(where.size(), 1u);
        corners.push_back(where.front());
    }
    // Members 1..8: cover x wind rows (4), seeds 2 and 9 columns (2).
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const std::size_t row = i / 2, column = i % 2;
        EXPECT_EQ(corners[i].first, corners[column].first) << m.members[i].id;
        EXPECT_EQ(corners[i].second, corners[row * 2].second) << m.members[i].id;
        if (column == 1) {
            EXPECT_GT(corners[i].first, corners[i - 1].first);
        }
        if (row > 0) {
            EXPECT_GT(corners[i].second, corners[i - 2].second);
        }
    }
    // And the program writes it.
    const captured drawn = run_captured({tool("vegdune-render"), e.dir, "-o", e.s / "sheet.png"});
    ASSERT_EQ(drawn.status, 0) << drawn.output;
    tools::rgb_image back;
    std::string reason;
    ASSERT_TRUE(tools::read_png(e.s / "sheet.png", back, reason)) << reason;
    EXPECT_GT(back.width, 2 * 16 * 3);
}

} // namespace
