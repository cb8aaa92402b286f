/*
 * Plays a whole scenario one slab at a time, working out each shadow and slope afresh from the
 * cells. The scenario loop has a slab picked up at a random cell, carried downwind hop by hop
 * until a cell takes it, and counts the picks as time; lifting and landing both set off
 * avalanches. The landscape is changed in place and one generator state serves all draws, so the
 * order of the tests decides which draw goes where. A state that cannot go on leaves as
 * run_stopped.
 */
#include "reference/literal_dynamics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dynamics/shadow.h"
#include "dynamics/transport.h"
#include "dynamics/vegetation.h"
#include "random/ranmar.h"

namespace {

// Squares and adds modulo 2^32; in unsigned arithmetic the wrap is defined, where signed overflow
// would not be. 65536 squared, for instance, comes out as 0.
inline std::int32_t literal_square_sum32(std::int32_t a, std::int32_t b) {
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    return static_cast<std::int32_t>(ua * ua + ub * ub);
}

struct neighbour_step {
    int dx;
    int dy;
    double distance;
};

constexpr double SQRT2 = 1.4142135623730951;
// The order is part of the result: literal_avalanche lets the later of two equally steep
// neighbours win, so reordering the entries would send slabs elsewhere.
constexpr neighbour_step NEIGHBOURS[8] = {
    {-1, -1, SQRT2}, {0, -1, 1.0}, {1, -1, SQRT2}, {1, 0, 1.0},
    {1, 1, SQRT2},   {0, 1, 1.0},  {-1, 1, SQRT2}, {-1, 0, 1.0},
};

[[noreturn]] void slab_out_of_range(cell_pos pos, const char* field) {
    throw run_stopped(format_message(
        "avalanching would carry the %s of cell (%d, %d) past its 16-bit range",
        field, pos.x, pos.y));
}

// All four limits are tested before the first change, so a throw leaves both cells as they were. A
// move takes one slab and gives one, which keeps the total.
inline void move_slab(landscape& land, cell_pos from, cell_pos to) {
    cell_ref giver = land.cells[from.x][from.y];
    cell_ref taker = land.cells[to.x][to.y];
    if (giver.height == INT16_MIN) slab_out_of_range(from, "height");
    if (giver.net_change == INT16_MIN) slab_out_of_range(from, "net change");
    if (taker.height == INT16_MAX) slab_out_of_range(to, "height");
    if (taker.net_change == INT16_MAX) slab_out_of_range(to, "net change");
    --giver.height;
    --giver.net_change;
    ++taker.height;
    ++taker.net_change;
}

// The tries before a fruitless search is examined grow with the grid: 100 x 100 cells give 4096 +
// 16 * 10000 = 164096.
constexpr int SOURCE_SEARCH_PER_CELL = 16;
constexpr int SOURCE_SEARCH_MIN = 4096;
constexpr int HOP_SEARCH_AFTER = 1 << 16;

// Applies the tests of literal_pick_source to each cell but draws nothing, so running it does not
// shift the random stream.
bool some_cell_can_erode(const landscape& land, wind_period wind) {
    for (int x = 0; x < land.size_x; ++x) {
        for (int y = 0; y < land.size_y; ++y) {
            const cell_pos pos{x, y};
            if (literal_in_shadow(land, wind, pos) || is_bare(land, pos)) continue;
            // A chance of exactly 0 counts as possible, because a draw can be 0.0 and is accepted
            // when r <= e.
            if (erodibility(land, pos) >= 0.0f) return true;
        }
    }
    return false;
}

// Walks the hops from start until they come back to it, so start itself is tested last. Like the
// search for a source it makes no draws.
bool hop_cycle_can_take(const landscape& land, wind_period wind, cell_pos start) {
    cell_pos pos = start;
    do {
        pos = hop(land, wind, pos);
        if (literal_in_shadow(land, wind, pos)) return true;
        const float p = is_bare(land, pos) ? land.p_bare : land.p_sand;
        if (deposit_chance(land, pos, p) >= 0.0f) return true;
    } while (pos.x != start.x || pos.y != start.y);
    return false;
}

[[noreturn]] void out_of_range(cell_pos pos, const char* field, const char* what) {
    throw run_stopped(format_message("%s would carry the %s of cell (%d, %d) past its 16-bit range",
                                         what, field, pos.x, pos.y));
}

} // namespace

int literal_in_shadow(const landscape& land, wind_period wind, cell_pos pos) {
    // The mirrored lee of a wind toward the west or north: its opposite's scan, turned round.
    const bool turned = land.lee == lee_geometry::mirrored && wind.dx <= 0 && wind.dy <= 0 && (wind.dx != 0 || wind.dy != 0);
    // Negated as unsigned, so the smallest int has a defined result too.
    const int dx = turned ? static_cast<int>(0u - static_cast<unsigned>(wind.dx)) : wind.dx;
    const int dy = turned ? static_cast<int>(0u - static_cast<unsigned>(wind.dy)) : wind.dy;
    const double hop_length = std::sqrt(static_cast<double>(literal_square_sum32(dx, dy)));
    const double shadow_slope = std::tan(static_cast<double>(land.shadow_angle) * DEGREES_TO_RADIANS);
    const double reach = static_cast<double>(std::max(land.size_x, land.size_y)) / hop_length;

    // The scan goes cell by cell along the longer component and rounds the shorter one. For wind
    // (3, 1) it visits the offsets (1, 0), (2, 1), (3, 1), then (4, 1), (5, 2), (6, 2).
    const bool major_is_y = dx < dy;
    const int major = major_is_y ? dy : dx;
    const int minor = major_is_y ? dx : dy;
    // Reached by a calm, and by a wind with no positive component that was not turned: neither
    // casts a shadow. It also comes before the division by major and before the loop, whose reach
    // is infinite for a calm.
    if (major <= 0) return 0;
    const double ratio = static_cast<double>(minor) / major;

    const int own_height = land.cells[pos.x][pos.y].height;
    const double slab = land.slab_height;
    // Counts whole hops, as many as cover the longer side of the grid: on 100 cells a hop (3, 4)
    // of length 5 gives 20.
    for (int i = 0; i < reach; ++i) {
        for (int j = 1; j <= major; ++j) {
            const int along = j + major * i;
            const int across = minor * i + round_half_up(static_cast<float>(j * ratio));
            const int disp_x = major_is_y ? across : along;
            const int disp_y = major_is_y ? along : across;
            // Turning has flipped the signs of the displacement, so upwind is now reached by
            // adding. For wind (-1, 0) the first cell looked at is x + 1.
            cell_pos upwind = turned ? cell_pos{pos.x + disp_x, pos.y + disp_y} : cell_pos{pos.x - disp_x, pos.y - disp_y};
            wrap_pos(upwind, land.size_x, land.size_y);
            const double distance = std::sqrt(static_cast<double>(literal_square_sum32(disp_x, disp_y)));
            const int rise = land.cells[upwind.x][upwind.y].height - own_height;
            // A rise of a single slab casts no shadow, however near. With slabs of 0.1, a rise of
            // 3 at distance 1 has slope 0.3, which shadows at an angle of 15 degrees (tangent
            // about 0.268).
            if (rise > 1 && rise * slab / distance >= shadow_slope) return 1;
        }
    }
    return 0;
}

// Moves pos along with the sliding, so the caller gets back the cell where the avalanche came to
// rest, which can differ from the one it passed in.
void literal_avalanche(landscape& land, cell_pos& pos) {
    const double bare_threshold = std::tan(static_cast<double>(land.repose_bare) * DEGREES_TO_RADIANS);
    const double veg_threshold = std::tan(static_cast<double>(land.repose_veg) * DEGREES_TO_RADIANS);
    const double slab = land.slab_height;
    for (;;) {
        const int own_height = land.cells[pos.x][pos.y].height;
        double steepest_slope = 0.0;
        cell_pos steepest_pos{};
        for (int k = 0; k < 8; ++k) {
            cell_pos n{pos.x + NEIGHBOURS[k].dx, pos.y + NEIGHBOURS[k].dy};
            wrap_pos(n, land.size_x, land.size_y);
            const double slope =
                (land.cells[n.x][n.y].height - own_height) * slab / NEIGHBOURS[k].distance;
            // The first neighbour always sets the start value; after it, >= lets a later neighbour
            // of equal steepness replace an earlier one, uphill or downhill alike.
            if (k == 0 || std::fabs(slope) >= std::fabs(steepest_slope)) {
                steepest_slope = slope;
                steepest_pos = n;
            }
        }
        const double threshold =
            land.cells[pos.x][pos.y].vegetation < 0.3 ? bare_threshold : veg_threshold;
        // A positive slope means the neighbour is higher and its slab slides onto pos; a negative
        // one sends a slab from pos down. A slope exactly at the threshold holds.
        if (steepest_slope > threshold) {
            move_slab(land, steepest_pos, pos);
        } else if (steepest_slope < -threshold) {
            move_slab(land, pos, steepest_pos);
        } else {
            return;
        }
        // Goes on at the other cell of the move, whose height has just changed and may now be too
        // steep against its own neighbours.
        pos = steepest_pos;
    }
}

cell_pos literal_pick_source(landscape& land, wind_period wind, int& counter, ranmar_state& rng) {
    const std::int64_t cells = static_cast<std::int64_t>(land.size_x) * land.size_y;
    const std::int64_t search_at64 = SOURCE_SEARCH_MIN + SOURCE_SEARCH_PER_CELL * cells;
    // Capped because counter is an int; a larger limit could never be met by it.
    const int search_at = search_at64 > INT32_MAX ? INT32_MAX : static_cast<int>(search_at64);
    counter = 0;
    cell_pos pos;
    for (;;) {
        pos = random_cell(rng, land.size_x, land.size_y);
        ++counter;
        // Equality makes this costly scan of the grid run once per pick. If some cell can erode,
        // the random search simply goes on.
        if (counter == search_at && !some_cell_can_erode(land, wind)) {
            throw run_stopped(format_message(
                "no cell can give up a slab to the wind (%d, %d): every cell is bare, "
                "in the wind shadow or unerodible",
                wind.dx, wind.dy));
        }
        // Shadowed and bare cells are passed over before the chance is drawn, so they use only the
        // two draws of the cell choice. They still count as tries.
        if (literal_in_shadow(land, wind, pos)) continue;
        if (is_bare(land, pos)) continue;
        const float e = erodibility(land, pos);
        const double r = uniform_real(rng, 0.0, 1.0);
        if (r <= e) break;
    }
    cell_ref source = land.cells[pos.x][pos.y];
    if (source.net_change == INT16_MIN) out_of_range(pos, "net change", "erosion");
    --source.height;
    --source.net_change;
    literal_avalanche(land, pos);
    // After the avalanche this is the cell where the sliding ended, and the slab's flight starts
    // from there.
    return pos;
}

int literal_try_deposit(landscape& land, wind_period wind, cell_pos pos, ranmar_state& rng) {
    // A shadowed cell takes the slab for certain and without a draw; elsewhere one draw is used
    // whether or not the slab settles.
    if (!literal_in_shadow(land, wind, pos)) {
        const float p = is_bare(land, pos) ? land.p_bare : land.p_sand;
        const float c = deposit_chance(land, pos, p);
        const double r = uniform_real(rng, 0.0, 1.0);
        // Written as a negation so that a chance that is not a number refuses the slab as well.
        if (!(r <= c)) return 0;
    }
    cell_ref landing = land.cells[pos.x][pos.y];
    if (landing.height == INT16_MAX) out_of_range(pos, "height", "deposition");
    if (landing.net_change == INT16_MAX) out_of_range(pos, "net change", "deposition");
    ++landing.height;
    ++landing.net_change;
    literal_avalanche(land, pos);
    return 1;
}

int literal_transport_slab(landscape& land, wind_period wind, ranmar_state& rng) {
    int counter2 = 0;
    cell_pos pos = literal_pick_source(land, wind, counter2, rng);
    const cell_pos source = pos;
    int hops = 0;
    do {
        pos = hop(land, wind, pos);
        // hops stops counting at the limit, so the cycle is examined once, at hop 65536, and the
        // counter cannot overflow on a long flight.
        if (hops < HOP_SEARCH_AFTER && ++hops == HOP_SEARCH_AFTER && !hop_cycle_can_take(land, wind, source)) {
            throw run_stopped(format_message(
                "no cell on the hop cycle of the wind (%d, %d) from cell (%d, %d) can take the slab "
                "(none is in the wind shadow and every deposition chance is below 0); "
                "that slab, in flight, is not in the saved landscape",
                wind.dx, wind.dy, source.x, source.y));
        }
    } while (literal_try_deposit(land, wind, pos, rng) == 0);
    // The number of cells tried for the source, which the scenario loop adds up as elapsed time;
    // hops cost none.
    return counter2;
}

// The scenario loop without console output: the clocks, the seasons and the
// end of the run as in the program.
void literal_run_scenario(model_record& record, ranmar_state& rng) {
    landscape& land = record.land;
    const std::int64_t cell_count = static_cast<std::int64_t>(land.size_x) * land.size_y;
    // The clocks count cells drawn, not iterations: 50 iterations on 100 x 100 cells are 500000.
    const std::int64_t run_length = record.total_iterations * cell_count;
    const std::int64_t season_length = record.season_iterations * cell_count;
    bool can_advance = false;
    for (const wind_period& period : record.periods) can_advance = can_advance || period.iterations > 0;
    // With no period of positive length the loop below would go round the periods for ever without
    // moving the run clock.
    if (run_length > 0 && !can_advance) return;

    int period_index = 0;
    std::int64_t run_clock = 0;
    std::int64_t season_clock = 0;
    std::int64_t pick_accumulator = 0;
    while (run_clock < run_length) {
        const wind_period period = record.periods[period_index];
        const std::int64_t period_length = period.iterations * cell_count;
        const bool windy = period.dx != 0 || period.dy != 0;
        std::int64_t period_clock = 0;
        while (period_clock < period_length) {
            if (windy) {
                // Time moves in whole iterations under wind, and the surplus is dropped: with
                // 10000 cells, 9990 picks plus 25 make 10015, the clocks gain 10000 and the count
                // restarts at 0.
                pick_accumulator += literal_transport_slab(land, period, rng);
                if (pick_accumulator >= cell_count) {
                    run_clock += cell_count;
                    season_clock += cell_count;
                    period_clock += cell_count;
                    pick_accumulator = 0;
                }
            } else {
                // A calm draws nothing and passes time one cell at a time.
                ++period_clock;
                ++run_clock;
                ++season_clock;
            }
            // Tested before the end of the run, so a season that closes together with the run
            // still gets its update.
            if (season_clock >= season_length) {
                seasonal_update(land);
                season_clock = 0;
            }
            if (run_clock >= run_length) return;
        }
        // After the last period the scenario starts over with the first, until the run's length is
        // used up.
        period_index = (period_index + 1) % PERIOD_COUNT;
    }
}
