/*
 * Answers one request about a sweep: it refuses option combinations that cannot make a picture,
 * reads the ensemble's figures once, then draws the picture and builds the summary from that one
 * table. The option checks come before the table is read, so a mistaken command fails without the
 * cost of opening the runs.
 */
#include "ensemble/study.h"

#include "ensemble/phase_diagram.h"
#include "ensemble/plan.h"
#include "ensemble/summary.h"
#include "ensemble/summary_plot.h"

namespace ensemble {

// A figure counts on its own, so that --figure without --phase reaches its refusal in run_study.
bool is_study(const study_request& r) { return r.summary || !r.group_by.empty() || !r.phase.empty() || !r.figure.empty(); }

std::string run_study(const study_request& r) {
    if (!r.figure.empty() && r.phase.empty()) throw refusal("--figure names the heat map of a --phase diagram; give --phase X,Y");
    if ((!r.group_by.empty() || !r.phase.empty()) && r.plot.empty()) {
        throw refusal(std::string(r.phase.empty() ? "--group-by" : "--phase") + " draws a picture: give --plot FILE");
    }
    if (!r.group_by.empty() && !r.phase.empty()) throw refusal("give --group-by or --phase, not both: they are two pictures");
    if (r.summary && !r.plot.empty() && r.group_by.empty() && r.phase.empty()) {
        throw refusal("--summary is a table; with --plot give --group-by NAME (or --phase X,Y) to draw it");
    }
    const figure_table table = ensemble_figures(r.dir, r.snapshots, r.given_wind, r.wind);
    if (!r.phase.empty()) {
        // "rate,depth" gives x rate and y depth; a lone "rate" leaves y empty, and a second comma
        // stays inside y.
        const auto comma = r.phase.find(',');
        const std::string x = r.phase.substr(0, comma);
        const std::string y = comma == std::string::npos ? std::string() : r.phase.substr(comma + 1);
        write_phase_diagram(r.plot, phase_of(table, x, y, r.figure), r.title);
    } else if (!r.group_by.empty()) {
        summary_plot_options o;
        o.group_by = r.group_by;
        o.title = r.title;
        write_summary_plot(r.plot, table, o);
    }
    return r.summary ? summary_csv(table, summarise(table)) : std::string();
}

} // namespace ensemble
