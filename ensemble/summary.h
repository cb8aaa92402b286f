// What a sweep says across its values: the members grouped by their varied
// values, and every figure of their statistics summed up over the seeds (mean,
// standard deviation, 95 % confidence interval of the mean from Student's t).
//
// The figures are whatever columns the members' statistics have beyond the
// keys (member, the varied values, seed, set, iteration, run_id): a column
// whose every cell is a number (or blank) is a numeric figure, any other a
// categorical one. New columns in vegdune-stats come through with no change here.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/model.h"

namespace ensemble {

// The members' statistics as ensemble_stats_csv gives them, split into keys and figures.
struct figure_table {
    std::vector<std::string> names;      // the varied settings, in --vary order
    std::vector<std::string> figures;    // numeric figure columns, in the table's order
    std::vector<std::string> categories; // categorical figure columns
    struct row {
        std::string member;
        std::vector<std::string> values; // one for each name
        int seed = 0;
        std::string set;       // input, snapshot, output (the results)
        std::string iteration; // blank for results
        std::vector<double> numbers;           // one for each figure; NaN where blank
        std::vector<std::string> category_of; // one for each category
    };
    std::vector<row> rows; // manifest order; each member's rows input, snapshots, results
    std::map<std::string, long long> run_length; // member -> its scenario's iterations (where results stand)
};

// The members' statistics of the ensemble in `dir`, read as ensemble_stats_csv
// gives them (same arguments); refuses what it refuses.
figure_table ensemble_figures(const std::string& dir, bool snapshots, bool given_wind, wind_period wind);

// Reads the CSV of ensemble_stats_csv (header first). Refuses (refusal) a
// table without the key columns, a ragged row, or a seed that is not a number.
figure_table read_figure_table(const std::string& csv, const std::vector<std::string>& names);

// Mean, standard deviation (n - 1) and the 95 % confidence interval of the
// mean, mean -+ t(0.975, n - 1) sd / sqrt(n). With one value sd and the
// interval are NaN; with none the mean is too.
struct spread {
    int n = 0;
    double mean = 0, sd = 0, ci_low = 0, ci_high = 0;
};
spread spread_of(const std::vector<double>& values); // NaN values are left out

// The 0.975 quantile of Student's t with `df` degrees of freedom (df >= 1;
// refuses less with std::invalid_argument).
double t_quantile_975(int df);

// One group: a combination of varied values at one set and iteration, with
// every numeric figure summed up over the members (seeds) in it.
struct summary_group {
    std::vector<std::string> values;
    std::string set;
    std::string iteration;
    std::vector<spread> figures; // one for each figure_table::figures
};
// Groups in the order they first appear (manifest order, then set order).
std::vector<summary_group> summarise(const figure_table& table);

// Tidy CSV, one row for each group and figure:
// NAMES..., set, iteration, figure, n, mean, sd, ci95_low, ci95_high (blank where not defined).
std::string summary_csv(const figure_table& table, const std::vector<summary_group>& groups);

// The member's last row: its results, else its last snapshot, else its input.
// One for each member, in manifest order.
std::vector<const figure_table::row*> last_rows(const figure_table& table);

// ---- The seam for the dune class -------------------------------------------------
// The categorical figure a member's class is read from when its statistics have it.
constexpr const char* CLASS_COLUMN = "dune_class";
// The dune class of a member's landscape, from its row of figures (column name
// -> text as the statistics give it). When the row has a non-blank CLASS_COLUMN,
// that is the class. Otherwise a STAND-IN rule from the plain figures gives one
// (see summary.cpp), until the dune analysis gives each landscape its class:
// replace the stand-in there, nothing else.
std::string member_class(const std::map<std::string, std::string>& figures);
// The row as member_class takes it.
std::map<std::string, std::string> figures_of(const figure_table& table, const figure_table::row& row);

} // namespace ensemble
