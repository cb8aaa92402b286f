// The table of parameters: its order is that of the parameter file and of a
// checkpoint's fields (so existing files and checkpoints still read), and its
// defaults are the classic bare-sand values, bit for bit.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "io/run_writers.h"
#include "model/parameters.h"
#include "random/ranmar.h"
#include "run/checkpoint.h"

namespace {

struct pinned_row {
    const char* name;
    bool real;
};

// The order checkpoints of format 1 and every parameter file hold. Appending a
// row here changes both formats: the checkpoint's version must move with it.
constexpr pinned_row PINNED[] = {{"p_bare", true},       {"p_sand", true}, {"veg_type", false},
                                 {"repose_bare", true},  {"repose_veg", true}, {"shadow_angle", true},
                                 {"size_x", false},      {"size_y", false}, {"slab_height", true}};

TEST(ParameterTable, RowsStandInTheOrderOfTheFileAndTheCheckpoint) {
    ASSERT_EQ(PARAMETER_COUNT, static_cast<int>(std::size(PINNED)));
    for (int k = 0; k < PARAMETER_COUNT; ++k) {
        const parameter_row& row = PARAMETERS[k];
        EXPECT_STREQ(row.name, PINNED[k].name);
        EXPECT_EQ(row.real != nullptr, PINNED[k].real) << row.name;
        EXPECT_EQ(row.whole != nullptr, !PINNED[k].real) << row.name;
        EXPECT_EQ(row.token, k + 1) << row.name;
        EXPECT_EQ(find_parameter(row.name), &row);
    }
    EXPECT_EQ(find_parameter("colour"), nullptr);
}

TEST(ParameterTable, DefaultsAreTheClassicValuesBitForBit) {
    const auto land = std::make_unique<landscape>();
    set_default_parameters(*land);
    const float reals[] = {land->p_bare, land->p_sand, land->repose_bare, land->repose_veg, land->shadow_angle,
                           land->slab_height};
    const float classic[] = {0.4f, 0.6f, 30.0f, 35.0f, 15.0f, 0.1f};
    for (std::size_t k = 0; k < std::size(reals); ++k) EXPECT_EQ(std::memcmp(&reals[k], &classic[k], 4), 0) << k;
    EXPECT_EQ(land->veg_type, 0);
    EXPECT_EQ(land->size_x, 1);
    EXPECT_EQ(land->size_y, 1);
    static_assert(real_default("slab_height") == 0.1f && real_default("p_bare") == 0.4f);
    EXPECT_EQ(parameter_text(*land), "0.4\n0.6\n0\n30\n35\n15\n1\n1\n0.1\n");
}

void put_u32(std::string& bytes, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes += static_cast<char>(v >> (8 * k));
}

TEST(ParameterTable, CheckpointHoldsTheParametersInThePinnedOrder) {
    auto record = std::make_unique<model_record>();
    landscape& land = record->land;
    // Values whose bytes cannot be mistaken for one another.
    land.p_bare = 0.125f;
    land.p_sand = 0.875f;
    land.veg_type = 3;
    land.repose_bare = 31.5f;
    land.repose_veg = 36.25f;
    land.shadow_angle = 14.75f;
    land.size_x = 5;
    land.size_y = 4;
    land.slab_height = 0.0625f;
    record->total_iterations = 10;
    ranmar_state rng{};
    ranmar_init(rng, 1802, 3);
    const std::string bytes = encode_checkpoint(*record, scenario_position{}, rng, checkpoint_metadata{});
    std::string expected;
    for (float v : {0.125f, 0.875f}) {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        put_u32(expected, b);
    }
    put_u32(expected, 3);
    for (float v : {31.5f, 36.25f, 14.75f}) {
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        put_u32(expected, b);
    }
    put_u32(expected, 5);
    put_u32(expected, 4);
    {
        const float v = 0.0625f;
        std::uint32_t b;
        std::memcpy(&b, &v, 4);
        put_u32(expected, b);
    }
    // Right after the scenario: twelve periods of three numbers, then its two lengths.
    std::string scenario_end;
    put_u32(scenario_end, 10);
    put_u32(scenario_end, 0);
    const std::size_t at = bytes.find(scenario_end + expected);
    ASSERT_NE(at, std::string::npos);
    const checkpoint back = decode_checkpoint(bytes, "pinned");
    for (const parameter_row& row : PARAMETERS) {
        EXPECT_EQ(parameter_value(back.record->land, row), parameter_value(land, row)) << row.name;
    }
}

} // namespace
