// The ESRI ASCII grid reader, as vegdune-export and terrain import use it.
#include "formats/esri_ascii.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put("grid.asc", fuzz::as_text(data, size));
    try {
        const formats::raster grid = formats::read_esri_ascii(fuzz::path("grid.asc"));
        if (grid.values.size() != static_cast<std::size_t>(grid.columns) * grid.rows) std::abort();
        (void)grid.describe_missing();
    } catch (const formats::formats_error&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
