// The three grid readers. The first two bytes give the grid's size (1 to 32
// cells a side, so that short inputs fill whole grids); the rest, cut at the
// first two '|', are the height, vegetation and net-change files.
#include "fuzz/fuzz_support.h"
#include "io/run_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    landscape& land = fuzz::record().land;
    land.size_x = 1 + data[0] % 32;
    land.size_y = 1 + data[1] % 32;
    std::string_view parts[3];
    fuzz::split(fuzz::as_text(data + 2, size - 2), '|', parts);
    fuzz::put("heights.txt", parts[0]);
    fuzz::put("vegetation.txt", parts[1]);
    fuzz::put("changes.txt", parts[2]);
    fuzz::refusals_allowed([&] {
        load_grids(land, fuzz::path("heights.txt"), fuzz::path("vegetation.txt"), fuzz::path("changes.txt"));
        check_vegetation(land, "vegetation.txt");
    });
    return 0;
}
