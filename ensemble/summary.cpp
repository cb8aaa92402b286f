/*
 * Turns the statistics CSV of an ensemble into a table of keys and figures, and sums the figures
 * up over the seeds. ensemble_figures supplies the text and the varied names, read_figure_table
 * sorts the columns, and summarise pools rows with equal keys for spread_of to reduce. summary_csv
 * has to be given the table its groups came from, because figures are matched by position. NaN
 * stands for a missing number from reading to writing, where it becomes a blank cell. last_rows,
 * figures_of and member_class serve another path, from a member's final row to a class name.
 */
#include "ensemble/summary.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "ensemble/ensemble_stats.h"
#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "rundir/run_directory.h"
#include "model/model.h"

namespace ensemble {

namespace {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// A whole cell that reads as a finite number.
bool read_number(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod stores what it could parse even when the cell is then refused: 12abc leaves 12 in
    // value, so a caller must not use value after false.
    value = std::strtod(text.c_str(), &end);
    // The end pointer has to reach the last character, and isfinite turns away nan, inf and
    // overflowing text, which strtod itself accepts.
    return end == text.c_str() + text.size() && std::isfinite(value);
}

// The regularised incomplete beta I_x(a, b) by its continued fraction (modified Lentz).
double incomplete_beta(double a, double b, double x) {
    // The ends are answered at once, since log(x) at 0 and log1p(-x) at 1 are infinite.
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    // The fraction converges fast only below this bound, so a larger x goes through I_x(a, b) = 1
    // - I_(1-x)(b, a). The swapped call lands below its own bound: a = 2, b = 0.5, x = 0.9 exceeds
    // 3 / 4.5 = 0.667, and the call then has 0.1 against 1.5 / 4.5 = 0.333.
    if (x > (a + 1) / (a + b + 2)) return 1 - incomplete_beta(b, a, 1 - x);
    // Formed from logarithms, because the gamma function itself overflows for large a and b while
    // its logarithm does not.
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    // Keeps c and d away from zero, as c is divided by in the next step and d is inverted in its
    // own.
    constexpr double tiny = 1e-300;
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    if (std::abs(d) < tiny) d = tiny;
    d = 1 / d;
    double f = d;
    for (int m = 1; m <= 500; ++m) {
        // Each m contributes two terms of the fraction, the even one and then the odd one;
        // convergence is tested only after both.
        for (int step = 0; step < 2; ++step) {
            const double numerator = step == 0 ? m * (b - m) * x / ((a + 2 * m - 1) * (a + 2 * m))
                                               : -(a + m) * (a + b + m) * x / ((a + 2 * m) * (a + 2 * m + 1));
            d = 1 + numerator * d;
            if (std::abs(d) < tiny) d = tiny;
            c = 1 + numerator / c;
            if (std::abs(c) < tiny) c = tiny;
            d = 1 / d;
            f *= c * d;
        }
        // c * d is the last factor applied to f, so once it is 1 to within rounding, further terms
        // change nothing.
        if (std::abs(c * d - 1) < 1e-15) break;
    }
    return front * f / a;
}

// Six significant digits: 1234567 becomes 1.23457e+06. NaN and infinity become a blank cell.
std::string number_text(double value) { return std::isfinite(value) ? format_message("%.6g", value) : std::string(); }

} // namespace

figure_table read_figure_table(const std::string& csv, const std::vector<std::string>& names) {
    std::istringstream lines(csv);
    std::string line;
    if (!std::getline(lines, line)) throw refusal("the ensemble's statistics are empty");
    const std::vector<std::string> header = csv_split(line);
    // Gives a column's place in the header and refuses a missing one, so the indexes collected
    // below fit any row of the header's width.
    const auto column = [&](const std::string& name) -> int {
        const auto at = std::find(header.begin(), header.end(), name);
        if (at == header.end()) throw refusal("the ensemble's statistics have no column " + name);
        return static_cast<int>(at - header.begin());
    };
    figure_table table;
    table.names = names;
    std::vector<int> value_columns;
    for (const std::string& name : names) value_columns.push_back(column(name));
    const int member_column = column("member"), seed_column = column("seed"), set_column = column("set"),
              iteration_column = column("iteration");
    std::vector<int> keys = value_columns;
    keys.insert(keys.end(), {member_column, seed_column, set_column, iteration_column});
    // run_id is optional, but where it stands it has to join the keys, or it would be taken for a
    // figure.
    if (std::find(header.begin(), header.end(), "run_id") != header.end()) keys.push_back(column("run_id"));

    std::vector<std::vector<std::string>> cells;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        cells.push_back(csv_split(line));
        // Has to come before cells are indexed by column. The row number counts the header, so the
        // first data row is row 2; blank lines are not counted.
        if (cells.back().size() != header.size()) {
            throw refusal(format_message("row %zu of the ensemble's statistics has %zu fields, not %zu", cells.size() + 1,
                                         cells.back().size(), header.size()));
        }
    }
    // Every column that is not a key is a figure: numeric when all its cells are numbers or blank.
    std::vector<int> numeric, categorical;
    for (int c = 0; c < static_cast<int>(header.size()); ++c) {
        if (std::find(keys.begin(), keys.end(), c) != keys.end()) continue;
        double ignored = 0;
        // A column of blanks alone, or a table without rows, passes as numeric; a single word in
        // one row makes the whole column categorical.
        const bool all_numbers = std::all_of(cells.begin(), cells.end(), [&](const std::vector<std::string>& row) {
            return row[c].empty() || read_number(row[c], ignored);
        });
        (all_numbers ? numeric : categorical).push_back(c);
        (all_numbers ? table.figures : table.categories).push_back(header[c]);
    }
    for (const std::vector<std::string>& fields : cells) {
        figure_table::row row;
        row.member = fields[member_column];
        for (int c : value_columns) row.values.push_back(fields[c]);
        double seed = 0;
        if (!read_number(fields[seed_column], seed)) throw refusal("member " + row.member + " has no seed in the statistics");
        row.seed = static_cast<int>(seed);
        row.set = fields[set_column];
        row.iteration = fields[iteration_column];
        // This loop and the one for the categories push in header order, so numbers[i] belongs to
        // figures[i] and category_of[i] to categories[i].
        for (int c : numeric) {
            double value = NOT_A_NUMBER;
            if (!read_number(fields[c], value)) value = NOT_A_NUMBER;
            row.numbers.push_back(value);
        }
        for (int c : categorical) row.category_of.push_back(fields[c]);
        table.rows.push_back(std::move(row));
    }
    return table;
}

figure_table ensemble_figures(const std::string& dir, bool snapshots, bool given_wind, wind_period wind) {
    const manifest m = read_manifest(dir);
    figure_table table = read_figure_table(ensemble_stats_csv(dir, snapshots, given_wind, wind, true), m.names);
    for (const member& row : m.members) {
        // Rows of results have a blank iteration, and the summary plot places them at this length.
        // It looks them up by the text of the member column, so the manifest's id has to be that
        // same text.
        table.run_length[row.id] = tools::open_run_directory(dir + "/" + row.dir).record->total_iterations;
    }
    return table;
}

double t_quantile_975(int df) {
    if (df < 1) throw std::invalid_argument("Student's t needs at least one degree of freedom");
    // P(T > t) = I_x(df/2, 1/2) / 2 with x = df / (df + t^2): find the t where that is 0.025.
    double low = 0, high = 1000;
    // Bisection: low stays where the tail is above 0.025, high where it is not, and 200 halvings
    // of 0 to 1000 go past the resolution of a double. It settles near 12.706 for df = 1 and near
    // 2.228 for df = 10.
    for (int step = 0; step < 200; ++step) {
        const double t = (low + high) / 2;
        const double upper = incomplete_beta(df / 2.0, 0.5, df / (df + t * t)) / 2;
        (upper > 0.025 ? low : high) = t;
    }
    return (low + high) / 2;
}

spread spread_of(const std::vector<double>& values) {
    spread s;
    // Sums of the differences from the first value: equal values give their
    // value and a spread of exactly 0, and large values keep their digits.
    double first = NOT_A_NUMBER, sum = 0;
    // For 2, 4, 6 the differences 0, 2, 4 sum to 6, so the mean is 2 + 6 / 3 = 4. The squares then
    // sum to 8, sd is sqrt(8 / 2) = 2, and with t about 4.303 the half width is 4.303 * 2 /
    // sqrt(3), about 4.97.
    for (double v : values) {
        if (std::isnan(v)) continue;
        if (s.n++ == 0) first = v;
        sum += v - first;
    }
    if (s.n == 0) return {0, NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER, NOT_A_NUMBER};
    s.mean = first + sum / s.n;
    // One value leaves no degree of freedom: the variance would divide by zero and
    // t_quantile_975(0) throws.
    if (s.n == 1) {
        s.sd = s.ci_low = s.ci_high = NOT_A_NUMBER;
        return s;
    }
    double squares = 0;
    for (double v : values) {
        if (!std::isnan(v)) squares += (v - s.mean) * (v - s.mean);
    }
    s.sd = std::sqrt(squares / (s.n - 1));
    const double half = t_quantile_975(s.n - 1) * s.sd / std::sqrt(static_cast<double>(s.n));
    s.ci_low = s.mean - half;
    s.ci_high = s.mean + half;
    return s;
}

std::vector<summary_group> summarise(const figure_table& table) {
    std::vector<summary_group> groups;
    std::vector<std::vector<std::vector<double>>> samples; // group, figure, member
    std::map<std::vector<std::string>, std::size_t> index;
    for (const figure_table::row& row : table.rows) {
        // Values are compared as text, so 1 and 1.0 fall into separate groups.
        std::vector<std::string> key = row.values;
        key.push_back(row.set);
        key.push_back(row.iteration);
        // The size is taken before the push, so a new key maps to the place its group is about to
        // fill; samples grows in step and shares that index.
        const auto [at, fresh] = index.emplace(key, groups.size());
        if (fresh) {
            groups.push_back({row.values, row.set, row.iteration, {}});
            samples.emplace_back(table.figures.size());
        }
        // NaN goes in as well and is dropped by spread_of, so n can differ between the figures of
        // one group.
        for (std::size_t f = 0; f < table.figures.size(); ++f) samples[at->second][f].push_back(row.numbers[f]);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const std::vector<double>& values : samples[g]) groups[g].figures.push_back(spread_of(values));
    }
    return groups;
}

std::string summary_csv(const figure_table& table, const std::vector<summary_group>& groups) {
    std::string csv;
    for (const std::string& name : table.names) csv += csv_field(name) + ",";
    csv += "set,iteration,figure,n,mean,sd,ci95_low,ci95_high\n";
    for (const summary_group& g : groups) {
        std::string key;
        for (const std::string& value : g.values) key += csv_field(value) + ",";
        key += csv_field(g.set) + "," + csv_field(g.iteration) + ",";
        for (std::size_t f = 0; f < table.figures.size(); ++f) {
            const spread& s = g.figures[f];
            // A figure with one seed and mean 4.2 ends in 1,4.2,,, with the sd and both limits
            // blank.
            csv += key + csv_field(table.figures[f]) + "," + std::to_string(s.n) + "," + number_text(s.mean) + "," +
                   number_text(s.sd) + "," + number_text(s.ci_low) + "," + number_text(s.ci_high) + "\n";
        }
    }
    return csv;
}

std::vector<const figure_table::row*> last_rows(const figure_table& table) {
    std::vector<const figure_table::row*> last;
    for (const figure_table::row& row : table.rows) {
        // Only the row taken last is compared, so a member's rows have to stand together; split
        // up, the member would appear twice. The pointers lead into table.rows and hold only while
        // the table lives unchanged.
        if (!last.empty() && last.back()->member == row.member) {
            last.back() = &row;
        } else {
            last.push_back(&row);
        }
    }
    return last;
}

std::map<std::string, std::string> figures_of(const figure_table& table, const figure_table::row& row) {
    std::map<std::string, std::string> figures;
    // Numbers pass through six-digit text, and member_class reads that text back: a fraction of
    // 0.29999996 arrives as 0.3 and meets a threshold of 0.3.
    for (std::size_t f = 0; f < table.figures.size(); ++f) figures[table.figures[f]] = number_text(row.numbers[f]);
    for (std::size_t c = 0; c < table.categories.size(); ++c) figures[table.categories[c]] = row.category_of[c];
    return figures;
}

std::string member_class(const std::map<std::string, std::string>& figures) {
    const auto given = figures.find(CLASS_COLUMN);
    if (given != figures.end() && !given->second.empty()) return given->second;
    // STAND-IN until the dune analysis classifies landscapes: a rough reading of
    // the plain figures, not a classification of dunes. Plants on a third of the
    // cells or more make a vegetated form: nebkhas where much ground is bare
    // between them, parabolic dunes where it is not; without plants, much bare
    // ground means sand-starved barchans and a covered floor with a crest
    // spacing transverse ridges; level ground (relief under half a slab) and
    // anything unread is unclassified.
    const auto number = [&](const char* name) {
        // A missing column and a blank cell both give NaN, so the rules below need not tell them
        // apart.
        const auto at = figures.find(name);
        double value = NOT_A_NUMBER;
        if (at == figures.end() || !read_number(at->second, value)) return NOT_A_NUMBER;
        return value;
    };
    const double relief = number("height_sd"), bare = number("bare_fraction"), plants = number("vegetated_fraction"),
                 spacing = number("crest_spacing");
    // Has to run first, because comparisons with NaN are false and would let an unread figure fall
    // through to a later class. With relief 2, bare 0.5 and plants 0.4 the result is nebkha; with
    // plants 0.1 it is barchan.
    if (std::isnan(relief) || std::isnan(bare) || std::isnan(plants) || relief < 0.5) return "unclassified";
    if (plants >= 0.3) return bare >= 0.3 ? "nebkha" : "parabolic";
    if (bare >= 0.3) return "barchan";
    // Spacing is left out of the NaN test above since only this line uses it; NaN > 0 is false,
    // which gives unclassified.
    return spacing > 0 ? "transverse" : "unclassified";
}

} // namespace ensemble
