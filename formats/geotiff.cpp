/*
 * Turns one layer of a landscape into a single-band GeoTIFF and reads a single-band GeoTIFF back
 * as a raster, both through GDAL's C interface. On the way out the cells become one flat array,
 * north row first, which is checked against the grid's size, written with its place and tags to a
 * temporary file, closed, and only then committed under the wanted name. On the way in the band is
 * checked before its values are loaded, then gaps are marked and rows put north first. Both
 * directions register the drivers first and hold a GDAL error catcher for as long as the dataset
 * is open.
 */
#include "formats/geotiff.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <charconv>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <variant>

#include "formats/common.h"

namespace formats {

namespace {

// The bound itself is accepted: a grid of 8192 x 8192 is exactly 67108864 cells and is read, one
// more row is refused.
constexpr long long MAX_CELLS = 1LL << 26; // as the ESRI reader: about 600 MB of values

// GDAL's drivers are registered once a process; registering is idempotent but
// not safe to race, hence the once.
void register_drivers() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

// GDAL's messages are caught on this thread while it lives, and the last one
// given to the caller's refusal.
class caught_errors {
public:
    // Handlers form a stack on each thread, so this push must be matched by the one pop in the
    // destructor; a copy would pop twice, hence the deleted copies. The reset keeps a message from
    // before this object from being reported as the reason for a new failure.
    caught_errors() { CPLPushErrorHandler(CPLQuietErrorHandler); CPLErrorReset(); }
    ~caught_errors() { CPLPopErrorHandler(); }
    caught_errors(const caught_errors&) = delete;
    caught_errors& operator=(const caught_errors&) = delete;
    std::string last() const {
        const char* message = CPLGetLastErrorMsg();
        return message != nullptr && *message ? message : "GDAL gives no reason";
    }
};

struct dataset_closer {
    // A failure while closing goes unreported here, which suits a read or a write already being
    // refused. write_geotiff takes the handle back and closes it itself when the outcome matters.
    void operator()(GDALDatasetH dataset) const {
        if (dataset != nullptr) GDALClose(dataset);
    }
};
using dataset = std::unique_ptr<void, dataset_closer>;

void set_crs(GDALDatasetH ds, const std::string& wkt, const std::string& path, const caught_errors& errors) {
    if (wkt.empty()) return;
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    // The second call runs only when the text was understood. The result is kept in a flag so that
    // the reference is destroyed before the throw and does not leak.
    const bool ok = OSRSetFromUserInput(srs, wkt.c_str()) == OGRERR_NONE && GDALSetSpatialRef(ds, srs) == CE_None;
    OSRDestroySpatialReference(srs);
    if (!ok) throw formats_error("cannot write " + path + ": its coordinate system: " + errors.last());
}

void write_band(GDALRasterBandH band, const geotiff_band& grid, const std::string& path, const caught_errors& errors) {
    const bool whole = !grid.whole.empty();
    // GDALRasterIO takes one non-const buffer type for reading and writing; with GF_Write it only
    // reads from the buffer, so casting the const away changes nothing in the grid.
    void* data = whole ? static_cast<void*>(const_cast<std::int16_t*>(grid.whole.data()))
                       : static_cast<void*>(const_cast<float*>(grid.real.data()));
    // Only real bands declare a NODATA value; in a band of whole slabs each 16-bit number is a
    // value.
    if (!whole) GDALSetRasterNoDataValue(band, std::numeric_limits<double>::quiet_NaN());
    // The buffer has the size of the band, so nothing is resampled, and the two closing zeros mean
    // packed values: row after row with no gaps, as the size check in write_geotiff assures.
    if (GDALRasterIO(band, GF_Write, 0, 0, grid.columns, grid.rows, data, grid.columns, grid.rows,
                     whole ? GDT_Int16 : GDT_Float32, 0, 0) != CE_None) {
        throw formats_error("cannot write " + path + ": " + errors.last());
    }
    if (!grid.description.empty()) GDALSetDescription(band, grid.description.c_str());
    if (!grid.unit.empty()) GDALSetRasterUnitType(band, grid.unit.c_str());
}

} // namespace

void write_geotiff(const std::string& path, const geotiff_band& grid, const grid_place& place) {
    const std::size_t cells = static_cast<std::size_t>(grid.columns) * static_cast<std::size_t>(grid.rows);
    const std::size_t given = grid.whole.empty() ? grid.real.size() : grid.whole.size();
    // GDAL reads columns x rows values straight from the vector, so a shorter one would be read
    // past its end. A band with both vectors filled is refused as well, since write_band would
    // pick the whole values and drop the real ones.
    if (grid.columns < 1 || grid.rows < 1 || given != cells || (!grid.whole.empty() && !grid.real.empty())) {
        throw formats_error(format_message("cannot write %s: %zu values for a grid of %d x %d cells", path.c_str(),
                                           given, grid.columns, grid.rows));
    }
    // Written as a negated comparison so that NaN is refused too: NaN > 0 is false. Infinity
    // passes that test and is caught by the second.
    if (!(place.cell_size > 0) || !std::isfinite(place.cell_size)) {
        throw formats_error(format_message("cannot write %s: the cell size %g is not a positive length", path.c_str(),
                                           place.cell_size));
    }
    register_drivers();
    // Declared before the dataset and so destroyed after it: messages from a close during
    // unwinding are still caught.
    const caught_errors errors;
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    if (driver == nullptr) throw formats_error("cannot write " + path + ": GDAL has no GeoTIFF driver");
    atomic_output output(path);
    // One long side is enough: 600 x 100 is tiled, 511 x 511 is stored in strips.
    const bool tiled = grid.columns >= 512 || grid.rows >= 512;
    // Predictor 2 stores differences between neighbours in a row, which deflate packs better for
    // slowly changing whole numbers; floats go without a predictor. The null ends the list for
    // GDAL.
    const char* options[] = {"COMPRESS=DEFLATE", tiled ? "TILED=YES" : "TILED=NO",
                             grid.whole.empty() ? "PREDICTOR=1" : "PREDICTOR=2", nullptr};
    {
        dataset ds(GDALCreate(driver, output.temporary().c_str(), grid.columns, grid.rows, 1,
                              grid.whole.empty() ? GDT_Float32 : GDT_Int16, const_cast<char**>(options)));
        if (!ds) throw formats_error("cannot write " + path + ": " + errors.last());
        std::array<double, 6> transform = geotransform_of(place, grid.rows);
        if (GDALSetGeoTransform(ds.get(), transform.data()) != CE_None) {
            throw formats_error("cannot write " + path + ": " + errors.last());
        }
        set_crs(ds.get(), place.georef.crs_wkt, path, errors);
        for (const auto& [key, value] : grid.metadata) GDALSetMetadataItem(ds.get(), key.c_str(), value.c_str(), nullptr);
        write_band(GDALGetRasterBand(ds.get(), 1), grid, path, errors);
        // Released so that the smart pointer does not close it a second time. The reset drops
        // earlier messages, so that the error type read after GDALClose speaks of the close alone.
        GDALDatasetH raw = ds.release();
        // Closing writes the rest of the file; a failure there is a failed write.
        CPLErrorReset();
        GDALClose(raw);
        if (CPLGetLastErrorType() >= CE_Failure) throw formats_error("cannot write " + path + ": " + errors.last());
    }
    // Reached only after the dataset is closed without failure; each refusal above throws past it,
    // so an incomplete file is not put in place.
    output.commit();
}

namespace {

// The fewest digits that read back as the same number.
std::string number_tag(double value) {
    // The shortest form of a double takes at most 24 characters, so 64 cannot run out and the
    // error code needs no check. to_chars writes no terminating zero, hence the string built from
    // two pointers.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string tag_text(const attribute& a) {
    if (const auto* text = std::get_if<std::string>(&a.value)) return *text;
    if (const auto* whole = std::get_if<std::int64_t>(&a.value)) return std::to_string(*whole);
    return number_tag(std::get<double>(a.value));
}

// Order matters: write_geotiff sets the tags one after another and a later value replaces an
// earlier one of the same name, so a caller's attribute called p_sand wins over the landscape's.
// Lengths of 0 count as not given and get no tag.
std::vector<std::pair<std::string, std::string>> tags_of(const landscape& land, const file_metadata& meta) {
    std::vector<std::pair<std::string, std::string>> tags;
    std::string title = meta.title;
    if (title.empty()) title = "vegdune landscape";
    tags.emplace_back("TIFFTAG_IMAGEDESCRIPTION", title);
    if (meta.parameters_known) {
        tags.emplace_back("slab_height", shortest_float(land.slab_height));
        tags.emplace_back("p_bare", shortest_float(land.p_bare));
        tags.emplace_back("p_sand", shortest_float(land.p_sand));
        tags.emplace_back("veg_type", std::to_string(land.veg_type));
    }
    if (meta.cell_size > 0) tags.emplace_back("cell_size", number_tag(meta.cell_size));
    if (meta.slab_thickness > 0) tags.emplace_back("slab_thickness", number_tag(meta.slab_thickness));
    for (const attribute& a : meta.attributes) tags.emplace_back(a.name, tag_text(a));
    return tags;
}

} // namespace

void write_geotiff_layer(const std::string& path, const landscape& land, layer which, const file_metadata& meta) {
    check_lengths(meta);
    geotiff_band band;
    band.columns = land.size_x;
    band.rows = land.size_y;
    // Vegetation is a fraction and needs floats whatever the metadata say; heights and net changes
    // need them only once a slab thickness turns counts into metres.
    const bool real = which == layer::vegetation || meta.slab_thickness > 0;
    const std::size_t cells = static_cast<std::size_t>(land.size_x) * land.size_y;
    if (real) {
        band.real.reserve(cells);
    } else {
        band.whole.reserve(cells);
    }
    // The landscape is indexed [x][y] but the band is stored row by row, so y must be the outer
    // loop. With 3 columns, cell x = 1, y = 2 lands at index 2 * 3 + 1 = 7.
    for (int y = 0; y < land.size_y; ++y) {
        for (int x = 0; x < land.size_x; ++x) {
            const cell& c = land.cells[x][y];
            if (real) {
                band.real.push_back(static_cast<float>(cell_value(c, which, meta.slab_thickness)));
            } else {
                band.whole.push_back(which == layer::height ? c.height : c.net_change);
            }
        }
    }
    // Not the same as `real`: a vegetation band is real but has no unit, even when a slab
    // thickness is given.
    const bool metres = which != layer::vegetation && meta.slab_thickness > 0;
    switch (which) {
    case layer::height:
        band.description = metres ? "height of the sand surface above the bare ground (m)"
                                  : "height of the sand surface in slabs (0 or less: bare ground)";
        break;
    case layer::vegetation: band.description = "vegetation effectiveness, 0 (none) to 1 (full cover)"; break;
    case layer::net_change:
        band.description = metres ? "sand gained minus sand lost since the last season (m)"
                                  : "slabs gained minus slabs lost since the last season";
        break;
    }
    if (metres) band.unit.assign(1, 'm');
    band.metadata = tags_of(land, meta);
    grid_place place;
    place.cell_size = meta.cell_size > 0 ? meta.cell_size : 1.0;
    if (meta.georef) place.georef = *meta.georef;
    write_geotiff(path, band, place);
}

// Looks at the first four bytes only: the byte-order letters, then 42 (classic) or 43 (big) as a
// 16-bit number in that order, so I, I, 42, 0 and M, M, 0, 42 both pass. A file that cannot be
// opened or is shorter than four bytes gives false, not an error.
bool looks_like_tiff(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char head[4] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (got != sizeof head) return false;
    const bool little = head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
    const bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
    return little || big;
}

namespace {

// The reference belongs to the dataset and is not destroyed here; the exported text is GDAL's
// allocation and is freed on both ways out. A failed export gives the same empty text as a file
// without a coordinate system.
std::string crs_of(GDALDatasetH ds) {
    OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
    if (srs == nullptr) return "";
    char* wkt = nullptr;
    if (OSRExportToWkt(srs, &wkt) != OGRERR_NONE || wkt == nullptr) {
        CPLFree(wkt);
        return "";
    }
    std::string text(wkt);
    CPLFree(wkt);
    return text;
}

// GDAL converts whatever type the band stores to doubles. Missing cells keep their number in
// `values` and are told only by the mark: with NODATA -9999, the values 1.5, -9999, NaN get marks
// 0, 1, 1. NaN and infinity count as missing even when the file declares no NODATA.
void read_values(GDALRasterBandH band, raster& grid, const caught_errors& errors) {
    const std::size_t count = static_cast<std::size_t>(grid.columns) * grid.rows;
    grid.values.resize(count);
    grid.missing.assign(count, 0);
    if (GDALRasterIO(band, GF_Read, 0, 0, grid.columns, grid.rows, grid.values.data(), grid.columns, grid.rows,
                     GDT_Float64, 0, 0) != CE_None) {
        throw formats_error("cannot read " + grid.source + ": " + errors.last());
    }
    int has_nodata = 0;
    const double nodata = GDALGetRasterNoDataValue(band, &has_nodata);
    for (std::size_t k = 0; k < count; ++k) {
        const double v = grid.values[k];
        if ((has_nodata && (v == nodata || (std::isnan(nodata) && std::isnan(v)))) || !std::isfinite(v)) {
            grid.missing[k] = 1;
        }
    }
}

// Swaps rows from the outside in, values and marks together so that each mark stays with its cell.
// Of 5 rows, 0 and 4 then 1 and 3 change places, and row 2 stays.
void turn_rows_round(raster& grid) {
    const std::size_t width = static_cast<std::size_t>(grid.columns);
    for (int top = 0, bottom = grid.rows - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(grid.values.begin() + top * width, grid.values.begin() + (top + 1) * width,
                         grid.values.begin() + bottom * width);
        std::swap_ranges(grid.missing.begin() + top * width, grid.missing.begin() + (top + 1) * width,
                         grid.missing.begin() + bottom * width);
    }
}

} // namespace

raster read_geotiff(const std::string& path) {
    register_drivers();
    const caught_errors errors;
    // Naming the one driver keeps GDAL from opening the file as some other raster format it knows.
    const char* const drivers[] = {"GTiff", nullptr};
    dataset ds(GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!ds) throw formats_error("cannot read " + path + " as a GeoTIFF: " + errors.last());
    raster grid;
    grid.source = path;
    grid.columns = GDALGetRasterXSize(ds.get());
    grid.rows = GDALGetRasterYSize(ds.get());
    const int bands = GDALGetRasterCount(ds.get());
    if (bands != 1) {
        throw formats_error(format_message("%s: %d bands, and a grid of vegdune is one; take the one wanted with "
                                           "gdal_translate -b N",
                                           path.c_str(), bands));
    }
    GDALRasterBandH band = GDALGetRasterBand(ds.get(), 1);
    if (GDALDataTypeIsComplex(GDALGetRasterDataType(band))) {
        throw formats_error(path + ": a band of complex numbers, not a grid of heights or plant cover");
    }
    // Must come before read_values, which allocates for the size the file claims. The product is
    // taken in 64 bits because two large int sides could overflow.
    if (static_cast<long long>(grid.columns) * grid.rows > MAX_CELLS) {
        throw formats_error(format_message("%s: %d x %d cells is more than this reader takes (%lld)", path.c_str(),
                                           grid.columns, grid.rows, MAX_CELLS));
    }
    read_values(band, grid, errors);
    std::array<double, 6> transform{};
    // Without a geotransform the whole block is skipped, the coordinate system included, and the
    // raster keeps its default cell size and place.
    if (GDALGetGeoTransform(ds.get(), transform.data()) == CE_None) {
        bool south_first = false;
        grid_place place = place_from_geotransform(transform, grid.rows, path, south_first);
        place.georef.crs_wkt = crs_of(ds.get());
        // normalised_wkt refuses text that names no coordinate system, so an empty one, which is
        // allowed, must not reach it.
        if (!place.georef.crs_wkt.empty()) place.georef.crs_wkt = normalised_wkt(place.georef.crs_wkt, path);
        // Only the rows move: the place already has the south edge as its y origin, whichever way
        // the file stores them.
        if (south_first) turn_rows_round(grid);
        grid.cell_size = place.cell_size;
        grid.place = place;
    }
    return grid;
}

} // namespace formats
