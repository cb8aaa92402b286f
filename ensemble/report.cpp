/*
 * Builds a web page about an ensemble, together with the pictures it shows. The manifest is read
 * first, then the study plots, the contact sheet and one animation a member are written, and the
 * page naming them comes last. The member table and the gallery of animations meet through the
 * member ids, which serve as link targets, and through a list of animation names in manifest
 * order. Text from the ensemble passes through the escaping function before it enters the page.
 */
#include "ensemble/report.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <sstream>

#include "ensemble/contact_sheet.h"
#include "ensemble/manifest.h"
#include "ensemble/phase_diagram.h"
#include "ensemble/plan.h"
#include "ensemble/summary.h"
#include "ensemble/summary_plot.h"
#include "formats/run_snapshots.h"
#include "picture/animation.h"
#include "picture/figure.h"
#include "rundir/run_directory.h"

namespace ensemble {

namespace fs = std::filesystem;

namespace {

// The td.state- classes have to match the state names that members_html puts in its class
// attributes; a state without a rule here is shown in the plain cell style.
constexpr const char* STYLE =
    "body{font-family:'DejaVu Sans',sans-serif;margin:24px;color:#1e1e1e;max-width:1900px}"
    "h1{font-size:22px}h2{font-size:18px;margin-top:32px;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #ccc;padding:3px 8px;text-align:left}"
    "th{background:#f0f0f0}td.state-complete{color:#006b3c}td.state-failed{color:#b00020}"
    "td.state-ended{color:#8a5a00}td.state-pending,td.state-stopped{color:#666}"
    "img{max-width:100%;border:1px solid #ddd}figure{display:inline-block;margin:6px;vertical-align:top}"
    "figcaption{font-size:12px;color:#555}p.note{color:#444;font-size:13px}";

// The source is relative to the page, not to the working directory. The caption serves as the
// alternative text as well.
std::string image_html(const std::string& src, const std::string& caption) {
    return "<figure><img src=\"" + html_text(src) + "\" alt=\"" + html_text(caption) + "\"><figcaption>" +
           html_text(caption) + "</figcaption></figure>\n";
}

// The members and their states as the status command reads them, with a link to each animation.
std::string members_html(const std::string& dir, const manifest& m, const std::vector<std::string>& animations) {
    std::string html = "<table>\n<tr><th>member</th>";
    for (const std::string& name : m.names) html += "<th>" + html_text(name) + "</th>";
    html += "<th>seed</th><th>state</th><th>iterations</th><th>message</th><th>animation</th></tr>\n";
    for (std::size_t i = 0; i < m.members.size(); ++i) {
        const member& row = m.members[i];
        // The state shown is the one observed in the member's directory; the manifest's state and
        // message are handed in with it.
        const observed seen = observe_member(dir + "/" + row.dir, row.state, row.message);
        const std::string state = state_name(seen.state);
        html += "<tr><td>" + html_text(row.id) + "</td>";
        for (const std::string& value : row.values) html += "<td>" + html_text(value) + "</td>";
        std::string iterations;
        // Negative counts mean unknown: 500 done of 1000 asked gives "500/1000", 500 with an
        // unknown total gives "500", and an unknown count leaves the cell empty.
        if (seen.iterations_done >= 0) {
            iterations = std::to_string(seen.iterations_done) +
                         (seen.iterations_asked >= 0 ? "/" + std::to_string(seen.iterations_asked) : "");
        }
        // animations needs one entry a member, in manifest order. The link leads to the anchor of
        // the same id that write_report puts before each animation in the gallery.
        html += "<td>" + std::to_string(row.seed) + "</td><td class=\"state-" + state + "\">" + state + "</td><td>" +
                iterations + "</td><td>" + html_text(seen.message) + "</td><td>" +
                (animations[i].empty() ? "" : "<a href=\"#" + html_text(row.id) + "\">" + html_text(row.id) + "</a>") +
                "</td></tr>\n";
    }
    return html + "</table>\n";
}

// The study's part of the page and the number of pictures it shows, which write_report adds to its
// total.
struct study_pictures {
    std::string html;
    int count = 0;
};

// The phase diagram, the heat map and the summary plots of the members that have statistics.
study_pictures study_html(const report_settings& s, const manifest& m) {
    study_pictures made;
    const figure_table table = ensemble_figures(s.dir, true, false, wind_period{1, 0, 0});
    write_text(s.out + "/summary.csv", summary_csv(table, summarise(table)));
    // The settings not given: the first varied ones that are not the other axis.
    std::string x = s.x, y = s.y;
    // Returns the first varied setting other than the one taken, or an empty string when there is
    // none.
    const auto other_than = [&](const std::string& taken) {
        for (const std::string& name : m.names) {
            if (name != taken) return name;
        }
        return std::string();
    };
    // x is settled before y, so y avoids the x just chosen. With settings a, b and c and neither
    // axis given, x becomes a and y becomes b; with only y = a given, x becomes b. With a alone
    // and neither given, y stays empty and the diagram has one axis.
    if (x.empty()) x = other_than(y);
    if (y.empty()) y = other_than(x);
    made.html += "<h2>Phase diagram</h2>\n";
    if (x.empty()) {
        made.html += "<p class=\"note\">Nothing is varied: there is no grid of values to draw.</p>\n";
    } else {
        // The empty figure name asks for the dune classes; the heat map below passes the chosen
        // figure over the same axes.
        const phase_grid classes = phase_of(table, x, y, "");
        write_phase_diagram(s.out + "/phase.png", classes, "");
        write_phase_diagram(s.out + "/heat_map.png", phase_of(table, x, y, s.figure), "");
        const char* note = classes.stand_in
                               ? "Some members' statistics have no dune class: for them a rough stand-in reading of "
                                 "relief, bare and vegetated ground gives it (not a classification of dunes)."
                               : "The dune class of each member is the class most of its last landscape's dunes "
                                 "have, as vegdune-dunes finds and classifies them (none: no dunes).";
        made.html += "<p class=\"note\">";
        made.html += note;
        made.html += "</p>\n" + image_html("phase.png", "dominant class by " + x + (y.empty() ? "" : " and " + y)) +
                     image_html("heat_map.png", s.figure + " by " + x + (y.empty() ? "" : " and " + y));
        made.count += 2;
    }
    made.html += "<h2>Figures over the seeds</h2>\n<p class=\"note\">The mean, standard deviation and 95 % "
                 "confidence interval of every figure for each combination of values and iteration: "
                 "<a href=\"summary.csv\">summary.csv</a>.</p>\n";
    summary_plot_options plot;
    // An empty x leaves the plot ungrouped, so it is drawn even when there is no phase diagram.
    plot.group_by = x;
    write_summary_plot(s.out + "/summary.png", table, plot);
    made.html += image_html("summary.png", "figures against iteration" + (x.empty() ? "" : ", by " + x));
    ++made.count;
    return made;
}

} // namespace

// Each input character is looked at once, so the ampersands of the entities it writes are not
// escaped again. Single quotes pass unchanged, so attributes filled from it must be in double
// quotes, as they are here.
std::string html_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Goes through the landscapes twice: first to find the common height range and whether plants
// occur, then to draw. The options must be complete before the first frame is drawn, since all
// frames share them.
int write_member_animation(const std::string& member_path, const std::string& label, const std::string& file) {
    tools::run_directory run = tools::open_run_directory(member_path);
    std::vector<tools::grid_set> frames = formats::run_snapshots(member_path);
    formats::refuse_twin_snapshots(frames);
    // A lone snapshot is dropped in favour of the input at iteration 0 and, when both its files
    // exist, the result at the run's total iterations. There is thus always at least one frame.
    if (frames.size() < 2) {
        frames = {run.input};
        frames.front().iteration = 0;
        if (tools::is_file(run.output.heights) && tools::is_file(run.output.vegetation)) {
            frames.push_back(run.output);
            frames.back().iteration = run.record->total_iterations;
        }
    }
    // One landscape is reused for every frame: each read overwrites the last, so a frame has to be
    // measured or drawn before the next is read.
    landscape& land = run.record->land;
    // Starts inside out, so that the first landscape's range replaces it and later ones can only
    // widen it.
    tools::height_span span{32767, -32768};
    bool plants = false;
    for (const tools::grid_set& f : frames) {
        formats::read_grid_set(f, land);
        span = tools::widened(span, tools::height_span_of({&land}));
        // The search ends at the first plant found in any frame; the legend then appears on all of
        // them instead of coming and going.
        for (int x = 0; x < land.size_x && !plants; ++x) {
            for (int y = 0; y < land.size_y && !plants; ++y) plants = land.cells[x][y].vegetation > 0.0f;
        }
    }
    tools::figure_options options;
    options.span = span;
    options.vegetation_legend = plants;
    const auto frame = [&](std::size_t k) {
        formats::read_grid_set(frames[k], land);
        const int iteration = frames[k].iteration;
        return tools::figure_image({{&land, label + ", iteration " + std::to_string(iteration),
                                     tools::wind_at(*run.record, iteration)}},
                                   options);
    };
    // One palette for every frame, from the first, middle and last.
    const std::size_t count = frames.size();
    // With 5 frames these are 0, 2 and 4; with 2 they are 0, 1 and 1; with a single one it is
    // drawn three times. The braces draw them from left to right, which matters because they share
    // the landscape.
    std::vector<tools::rgb_image> samples{frame(0), frame(count / 2), frame(count - 1)};
    tools::animation_writer writer(file, samples[0].width, samples[0].height,
                                   tools::frame_palette({&samples[0], &samples[1], &samples[2]}));
    for (std::size_t k = 0; k < count; ++k) {
        // The sampled frames are reused rather than drawn again: of 5 frames only 1 and 3 are
        // drawn here.
        const tools::rgb_image image = k == 0 ? samples[0] : k == count / 2 ? samples[1] : k + 1 == count ? samples[2] : frame(k);
        // The last frame stays five times as long as the others, so the final state can be seen
        // before the animation starts over.
        writer.add_frame(image, k + 1 == count ? 150 : 30);
    }
    writer.close();
    return static_cast<int>(count);
}

report_made write_report(const report_settings& s, std::ostream& log) {
    // Read before any folder is made, so a directory refused here leaves nothing behind at the
    // output path.
    const manifest m = read_manifest(s.dir);
    std::error_code error;
    if (fs::exists(s.out, error) && !fs::is_directory(s.out, error)) {
        throw refusal(s.out + " is a file, not a folder for the report");
    }
    // Makes the output folder and its members folder in one call; folders that already exist are
    // no error.
    fs::create_directories(s.out + "/members", error);
    if (error) throw refusal("cannot create " + s.out + "/members: " + error.message());
    // The pictures of the whole first: what they refuse is refused before the members' animations are drawn.
    const study_pictures studies = study_html(s, m);
    tools::write_png(contact_sheet(s.dir, sheet_options{}), s.out + "/contact_sheet.png");
    report_made made;
    made.index = s.out + "/index.html";
    std::vector<std::string> animations(m.members.size());
    std::string gallery;
    for (std::size_t i = 0; i < m.members.size(); ++i) {
        const member& row = m.members[i];
        std::string caption = row.id;
        // Names and values are paired by position, so each member needs a value for every varied
        // setting.
        for (std::size_t k = 0; k < m.names.size(); ++k) caption += ", " + m.names[k] + "=" + row.values[k];
        caption += ", seed " + std::to_string(row.seed);
        // Kept relative to the page for its links; the output folder is put in front only when the
        // file is written.
        animations[i] = "members/" + row.id + ".gif";
        const int frames = write_member_animation(s.dir + "/" + row.dir, row.id, s.out + "/" + animations[i]);
        gallery += "<a id=\"" + html_text(row.id) + "\"></a>" +
                   image_html(animations[i], caption + " (" + std::to_string(frames) + (frames == 1 ? " frame)" : " frames)"));
        ++made.animations;
    }
    // The 1 is the contact sheet. Three members with a varied setting give 3 + 1 + 3 = 7 pictures.
    made.pictures = studies.count + 1 + made.animations;
    const std::string name = fs::path(fs::absolute(s.dir).lexically_normal()).filename().string();
    std::string made_by = read_text(s.dir + "/ensemble.txt");
    // Drops the heading, which is 10 characters with its line break, and only when the text begins
    // with it.
    if (made_by.rfind("# made by\n", 0) == 0) made_by.erase(0, 10);
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Ensemble " +
                       html_text(name) + "</title>\n<style>" + STYLE + "</style>\n</head>\n<body>\n<h1>Ensemble " +
                       html_text(name) + "</h1>\n<p class=\"note\">" + std::to_string(m.members.size()) +
                       " members. Made by: <code>" + html_text(made_by) + "</code></p>\n<p class=\"note\">Landscapes: " +
                       html_text(landscapes_note(m.names, made_by.find("--from") != std::string::npos)) + ".</p>\n";
    html += "<h2>Members</h2>\n" + members_html(s.dir, m, animations) + studies.html;
    html += "<h2>Contact sheet</h2>\n" + image_html("contact_sheet.png", "each member's last landscape");
    html += "<h2>Members over time</h2>\n" + gallery + "</body>\n</html>\n";
    // Written after everything it links to, so a failure on the way leaves no new page that names
    // absent pictures.
    write_text(made.index, html);
    log << "wrote " << made.index << ": " << m.members.size() << " members, " << made.pictures
        << " pictures; open it in a browser: file://"
        << fs::absolute(made.index).lexically_normal().string() << std::endl;
    return made;
}

} // namespace ensemble
