#include "ensemble/ensemble_stats.h"

#include <memory>

#include "analysis/dunes.h"
#include "analysis/stats.h"
#include "ensemble/manifest.h"
#include "formats/run_snapshots.h"
#include "model/scenario_rules.h"
#include "observe/run_record.h"
#include "rundir/run_directory.h"

namespace ensemble {

namespace {

// The field figures' header: "dunes_" before each name, as several (mean_height,
// vegetated_fraction) are also the whole grid's figures; the count stays "dunes".
std::string dune_header() {
    std::string header;
    for (const auto& column : tools::field_columns()) {
        const std::string name = column.name;
        header.append(1, ',').append(name == "dunes" ? name : "dunes_" + name);
    }
    return header.append(",dune_class");
}

std::string dune_figures(const landscape& land, wind_period wind) {
    const tools::dune_grid grid = tools::grid_of(land);
    const tools::crest_map crests = tools::find_crests(grid, wind);
    const tools::dune_map dunes = tools::find_dunes(grid, wind, crests);
    const tools::field_figures field = tools::measure_field(grid, wind, dunes, crests);
    std::string text;
    for (const auto& column : tools::field_columns()) text.append(1, ',').append(tools::column_text(column, field));
    int most = -1;
    for (int c = 0; c < tools::DUNE_CLASS_COUNT; ++c) {
        if (field.class_fraction[c] > 0 && (most < 0 || field.class_fraction[c] > field.class_fraction[most])) most = c;
    }
    return text.append(1, ',').append(most < 0 ? "none" : tools::class_name(static_cast<tools::dune_class>(most)));
}

} // namespace

std::string ensemble_stats_csv(const std::string& dir, bool snapshots, bool given_wind, wind_period wind, bool dunes) {
    const manifest m = read_manifest(dir);
    std::string csv = "member";
    for (const std::string& name : m.names) csv.append(1, ',').append(csv_field(name));
    // The seed stands with the member's values, before the figures; the run's own
    // columns keep the run id, and their seed column (the same number) is left out.
    std::string header = tools::stats_header();
    const std::string seed_column = ",seed";
    if (header.size() >= seed_column.size() &&
        header.compare(header.size() - seed_column.size(), seed_column.size(), seed_column) == 0) {
        header.erase(header.size() - seed_column.size());
    }
    csv.append(",seed,").append(header).append(1, ',').append(tools::named_fractions_header());
    if (dunes) csv.append(dune_header());
    csv.append(1, '\n');
    // One landscape for every grid set of every member: an ensemble may be large.
    auto land = tools::new_landscape();
    for (const member& row : m.members) {
        std::string key = csv_field(row.id);
        for (const std::string& value : row.values) key.append(1, ',').append(csv_field(value));
        key.append(1, ',').append(std::to_string(row.seed));
        const std::string member_path = dir + "/" + row.dir;
        // The run id from the member's record (blank before it first ran); the seed is in the key.
        tools::run_label label{"", -1};
        try {
            if (const auto record = tools::run_record::read(member_path)) label.id = record->run_id();
        } catch (const tools::tool_error&) {
            // A record that cannot be read leaves the id blank; the figures stand.
        }
        tools::run_directory run = tools::open_run_directory(member_path);
        const wind_period member_wind = given_wind ? wind : prevailing_wind(*run.record);
        std::vector<tools::grid_set> sets{run.input};
        if (snapshots) {
            const std::vector<tools::grid_set> found = formats::run_snapshots(member_path);
            formats::refuse_twin_snapshots(found);
            sets.insert(sets.end(), found.begin(), found.end());
        }
        if (tools::is_file(run.output.heights) && tools::is_file(run.output.vegetation)) sets.push_back(run.output);
        *land = run.record->land;
        for (const tools::grid_set& set : sets) {
            formats::read_grid_set(set, *land);
            const tools::landscape_stats measured = tools::measure(*land, member_wind);
            std::string figures = tools::stats_row(set.label, set.iteration, measured, label);
            if (header.size() < tools::stats_header().size() && !figures.empty() && figures.back() == ',') {
                figures.pop_back(); // the blank seed column
            }
            csv.append(key).append(1, ',').append(figures).append(1, ',').append(tools::named_fractions(measured));
            if (dunes) csv.append(dune_figures(*land, member_wind));
            csv.append(1, '\n');
        }
    }
    return csv;
}

} // namespace ensemble
