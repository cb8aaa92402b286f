#include "dynamics/run_context.h"

void begin_run(run_context& context, const landscape& land) {
    int highest = INT16_MIN;
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            if (land.cells[x][y].height > highest) highest = land.cells[x][y].height;
        }
    }
    context.height_bound = highest;
}
