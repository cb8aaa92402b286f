/*
 * Scales a run's slab heights and volume and its cell spacing to metres, as one piece of a CSV
 * row.
 */
#include "analysis/stats_in_metres.h"

#include "model/model.h"

namespace tools {

std::string metre_columns_header() { return ",sand_volume_m3,mean_height_m,max_height_m,height_sd_m,crest_spacing_m"; }

std::string metre_columns(const landscape_stats& s, const std::optional<run_units>& units) {
    // Five commas leave five empty fields, so a row without units still lines up with the header's
    // five columns.
    if (!units) return ",,,,,";
    const double t = units->slab_thickness_m;
    const double c = units->cell_size_m;
    return format_message(",%.6g,%.4f,%.4f,%.4f,%.4f", static_cast<double>(s.sand_volume) * t * c * c,
                          s.mean_height * t, s.max_height * t, s.height_sd * t, s.crest_spacing * c);
}

} // namespace tools
