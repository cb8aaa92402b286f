// A wind record from a reanalysis-style netCDF file: the 10 m wind components
// u10 (toward the east) and v10 (toward the north) in m/s, along a time
// coordinate, at one point of a latitude-longitude grid.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "analysis/wind_record.h"

namespace formats {

// Reads u10 and v10 (packed values unpacked, fill and missing values and NaN
// taken as missing) at the grid point nearest to `at` (latitude, longitude),
// or at the file's only point. The time coordinate is the dimension named
// time or valid_time (or one with units "UNIT since DATE"), in seconds,
// minutes, hours or days, in the standard calendar. Refuses (formats_error) a
// file without u10 or v10, without a readable time, with other dimensions than
// time, latitude and longitude (those of length 1 aside), several points and
// no `at`, and another calendar.
tools::wind_record read_wind_netcdf(const std::string& path, std::optional<std::pair<double, double>> at);

// Any record: a netCDF file (by its first bytes) as above, else a CSV export
// (tools::read_wind_csv_file). Refuses what those refuse.
tools::wind_record read_wind_file(const std::string& path, const tools::csv_columns& columns,
                                  std::optional<std::pair<double, double>> at);

} // namespace formats
