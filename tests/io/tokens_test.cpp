// The conversions of run-file tokens: a token is read whole or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "io/tokens.h"

namespace {

struct int_case {
    const char* token;
    bool readable;
    std::int32_t value;
};

const int_case INT_CASES[] = {
    {"0", true, 0},
    {"-0", true, 0},
    {"+17", true, 17},
    {"007", true, 7},
    {"2147483647", true, 2147483647},
    {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
    {"2147483648", false, 0},
    {"-2147483649", false, 0},
    {"99999999999999999999999", false, 0},
    {"", false, 0},
    {"+", false, 0},
    {"-", false, 0},
    {"--1", false, 0},
    {"1.5", false, 0},
    {"1e3", false, 0},
    {"0x10", false, 0},
    {"12abc", false, 0},
};

TEST(Tokens, IntegersAreReadWholeWithinThirtyTwoBits) {
    for (const int_case& c : INT_CASES) {
        std::int32_t value = 12345;
        EXPECT_EQ(parse_int32(c.token, value), c.readable) << '"' << c.token << '"';
        EXPECT_EQ(value, c.readable ? c.value : 12345) << '"' << c.token << '"';
    }
}

struct float_case {
    const char* token;
    bool readable;
    float value;
};

const float_case FLOAT_CASES[] = {
    {"0.1", true, 0.1f},            // rounded once, to the nearest float, not through double
    {"0.30000001", true, 0.3f},
    {".5", true, 0.5f},
    {"5.", true, 5.0f},
    {"-2.5e-1", true, -0.25f},
    {"1E2", true, 100.0f},
    {"+3", true, 3.0f},
    {"1e39", true, std::numeric_limits<float>::infinity()},
    {"", false, 0},
    {"abc", false, 0},
    {"1e", false, 0},
    {"0,5", false, 0},
    {"1.5.2", false, 0},
    {"2x", false, 0},
};

TEST(Tokens, RealsAreReadWholeAsSinglePrecision) {
    for (const float_case& c : FLOAT_CASES) {
        float value = 42.0f;
        EXPECT_EQ(parse_float(c.token, value), c.readable) << '"' << c.token << '"';
        EXPECT_EQ(value, c.readable ? c.value : 42.0f) << '"' << c.token << '"';
    }
    // A decimal that lies between two floats near a double's rounding edge:
    // read straight to float, 1.00000005960464477539062500001 rounds up.
    float value = 0;
    ASSERT_TRUE(parse_float("1.00000005960464477539062500001", value));
    EXPECT_EQ(value, std::nextafter(1.0f, 2.0f));
}

} // namespace
