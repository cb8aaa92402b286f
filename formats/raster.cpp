/*
 * Turns a grid's name from the command line into a filled raster, and words its missing cells for
 * messages. read_raster settles what the name means by asking the file system, then the file's
 * first bytes, and hands it to one of three readers. The order counts: the FILE:VARIABLE form is
 * tried before the plain file, and ESRI ASCII takes whatever the other tests leave.
 */
#include "formats/raster.h"

#include <sys/stat.h>

#include "formats/common.h"
#include "formats/esri_ascii.h"
#include "formats/geotiff.h"
#include "formats/netcdf_grid.h"
#include "io/files.h"

namespace formats {

long long raster::missing_count() const {
    long long count = 0;
    // Summing counts the cells only because each entry is 0 or 1.
    for (std::uint8_t m : missing) count += m;
    return count;
}

std::string raster::describe_missing() const {
    const long long count = missing_count();
    if (count == 0) return "";
    // The count above zero guarantees a marked cell, so the search below needs no bound.
    std::size_t first = 0;
    while (!missing[first]) ++first;
    // With 10 columns, index 23 is column 3, row 2.
    return format_message("%lld cell%s hold%s no value (NODATA), the first at column %zu, row %zu", count,
                          count == 1 ? "" : "s", count == 1 ? "s" : "", first % columns, first / columns);
}

namespace {

bool is_file(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

raster read_raster(const std::string& source) {
    // The last colon splits, so "a:b.nc:height" gives the file "a:b.nc" and the variable "height".
    const auto colon = source.rfind(':');
    // A name that is itself a file wins over the split, so files with a colon in their name stay
    // readable.
    if (colon != std::string::npos && colon > 0 && colon + 1 < source.size() && is_file(source.substr(0, colon)) &&
        !is_file(source)) {
        return read_netcdf_variable(source.substr(0, colon), source.substr(colon + 1));
    }
    if (!is_file(source)) {
        struct stat info;
        if (::stat(source.c_str(), &info) == 0) {
            // Never opened: a pipe or a device would keep the reader waiting or feed it for ever.
            throw formats_error(source + ": " + special_file_kind(info.st_mode) + ", not a grid file");
        }
        throw formats_error("cannot read " + source + ": no such file");
    }
    if (looks_like_netcdf(source)) {
        throw formats_error(source + ": a netCDF file: name the variable to read as " + source + ":VARIABLE");
    }
    if (looks_like_tiff(source)) return read_geotiff(source);
    return read_esri_ascii(source);
}

} // namespace formats
