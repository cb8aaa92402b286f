// The conversions of run-file tokens: a token is read whole or not at all.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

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

namespace {

// A grid file is read a window at a time: whatever the windows cut, the tokens
// come out whole and in order, by both readers (in place and token by token),
// a token longer than a window included.
TEST(Tokens, GridFilesReadInWindowsGiveEveryTokenWhole) {
    const std::string path = testing::TempDir() + "vegdune_windowed_tokens.txt";
    std::vector<std::string> tokens;
    std::string text;
    for (int k = 0; text.size() < (std::size_t{5} << 19); ++k) { // past two windows of 1 MiB
        tokens.push_back(k % 7 == 0 ? std::to_string(k) + ".125" : std::to_string(k % 1000 - 500));
        text += tokens.back();
        text += k % 13 == 0 ? "\n" : (k % 17 == 0 ? "   \t" : " ");
    }
    tokens.push_back(std::string((std::size_t{3} << 20) / 2, '7')); // a token longer than a window
    text += tokens.back() + " -8";
    tokens.push_back("-8"); // and a last one without a blank after it
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        std::fclose(f);
    }
    for (const bool in_place : {false, true}) {
        token_file file;
        ASSERT_TRUE(file.open(path, GRID_FILE_MAX));
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            std::int32_t value;
            float real;
            if (in_place && tokens[k].find('.') == std::string::npos && tokens[k].size() < 8 &&
                file.next_short_int(value)) {
                ASSERT_EQ(std::to_string(value), tokens[k]) << "token " << k;
            } else if (in_place && tokens[k].find('.') != std::string::npos && file.next_short_decimal(real)) {
                ASSERT_EQ(real, std::stof(tokens[k])) << "token " << k;
            } else {
                ASSERT_EQ(file.next(), tokens[k]) << "token " << k;
            }
            ASSERT_EQ(file.count(), static_cast<long long>(k + 1));
        }
        EXPECT_TRUE(file.next().empty());
        EXPECT_TRUE(file.next().empty());
    }
    std::remove(path.c_str());
}

} // namespace
