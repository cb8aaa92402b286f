// The fast grid-number writers and readers against the C library they stand in
// for: every byte written as snprintf writes it, every token read to the same
// value and accepted or refused as strtof and the integer reader do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "io/number_text.h"
#include "io/tokens.h"

namespace {

// The reference text, with the blank the writer puts after each cell. snprintf also stores a NUL,
// so the buffer is one longer than FIXED3_MAX_CHARS, but the returned length leaves the NUL out.
// Widening to double is exact, so printf rounds the very value the float holds.
std::string printf_fixed3(float v) {
    char text[FIXED3_MAX_CHARS + 1];
    const int length = std::snprintf(text, sizeof text, "%.3f ", static_cast<double>(v));
    return std::string(text, static_cast<std::size_t>(length));
}

// The text ends where the returned pointer says, not at a NUL, so the buffer has no spare byte and
// an overlong or unfinished text can't pass for a match.
std::string fast_fixed3(float v) {
    char text[FIXED3_MAX_CHARS];
    const char* end = put_fixed3(text, v);
    return std::string(text, static_cast<std::size_t>(end - text));
}

float from_bits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The floats value_of(0) ... value_of(count - 1) against snprintf, split over a
// few threads; the count of floats written otherwise and the first of them.
struct sweep_result {
    std::uint64_t checked = 0;
    // Also tells whether first_differing means anything: zero there is the pattern of 0.0f, so a
    // reader must look at this count first.
    std::uint64_t differing = 0;
    std::uint32_t first_differing = 0; // its bit pattern
};

// value_of is called from several threads at once and must not change shared state. Each index
// below count is taken exactly once; a count of zero gives an empty result.
template <typename value_fn>
sweep_result sweep_fixed3(std::uint64_t count, value_fn value_of) {
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of one
    // worker.
    const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    // Sized before the first worker starts and not resized afterwards, so the reference each
    // worker takes into it stays valid. A worker writes only its own element, which is why no lock
    // is needed.
    std::vector<sweep_result> parts(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the workers, which are joined below.
        workers.emplace_back([&, t] {
            sweep_result& r = parts[t];
            char fast[FIXED3_MAX_CHARS];
            char slow[FIXED3_MAX_CHARS + 1];
            // Workers interleave: with 4 threads, worker 1 takes k = 1, 5, 9 and so on. Stretches
            // of values that are slow to print are thus shared out instead of falling to one
            // worker.
            for (std::uint64_t k = t; k < count; k += threads) {
                const float v = value_of(k);
                const auto fast_length = static_cast<std::size_t>(put_fixed3(fast, v) - fast);
                const int slow_length = std::snprintf(slow, sizeof slow, "%.3f ", static_cast<double>(v));
                ++r.checked;
                // The lengths are compared first, so memcmp looks only at bytes that both writers
                // have produced.
                if (fast_length != static_cast<std::size_t>(slow_length) ||
                    std::memcmp(fast, slow, fast_length) != 0) {
                    // The old count is tested before it grows, so only the worker's first
                    // difference is kept.
                    if (r.differing++ == 0) r.first_differing = std::bit_cast<std::uint32_t>(v);
                }
            }
        });
    }
    // The parts may be read only once every worker has finished.
    for (std::thread& w : workers) w.join();
    sweep_result all;
    for (const sweep_result& r : parts) {
        // Tested before the counts are added, so the pattern comes from the lowest-numbered worker
        // that met a difference. With 8 workers and differences at k = 1 and k = 8, worker 0
        // supplies the one at k = 8.
        if (r.differing != 0 && all.differing == 0) all.first_differing = r.first_differing;
        all.checked += r.checked;
        all.differing += r.differing;
    }
    return all;
}

// The message renders the differing float again with both writers. The streamed part is evaluated
// only on failure, so the zero pattern of a matching sweep is not reported as a difference.
void expect_no_difference(const sweep_result& r, const char* what) {
    EXPECT_EQ(r.differing, 0u) << what << ": first differing pattern 0x" << std::hex << r.first_differing
                               << ": \"" << fast_fixed3(from_bits(r.first_differing)) << "\" instead of \""
                               << printf_fixed3(from_bits(r.first_differing)) << "\"";
    // Printed on success too, so the log shows how much a sweep really covered. The cast is there
    // because std::uint64_t need not be the type %llu expects.
    std::printf("[ checked  ] %llu floats: %s\n", static_cast<unsigned long long>(r.checked), what);
}

// Bit patterns first, first + stride, ... up to last.
void expect_patterns_match(std::uint32_t first, std::uint32_t last, std::uint32_t stride, const char* what) {
    // Needs last >= first and a stride above zero. The sum is 64-bit because the full range with
    // stride 1 holds 2^32 patterns, one more than 32 bits can count. With stride 97 it is
    // 4294967295 / 97 + 1 = 44278014, and the last pattern tried is 0xFFFFFFDD.
    const std::uint64_t count = (static_cast<std::uint64_t>(last) - first) / stride + 1;
    expect_no_difference(
        sweep_fixed3(count, [=](std::uint64_t k) { return from_bits(static_cast<std::uint32_t>(first + k * stride)); }),
        what);
}

// The patterns of non-negative floats rise with their values, so counting from 0 to this one
// passes through every float from 0 to 1.
constexpr std::uint32_t ONE_BITS = 0x3F800000u; // 1.0f
// The sign bit alone, which is also the pattern of -0.0f; or-ed into a pattern it negates the
// float.
constexpr std::uint32_t NEGATIVE = 0x80000000u;

// Only the exact text "1" turns the long sweeps on; an unset variable or any other value leaves
// them off.
bool exhaustive_asked() {
    const char* asked = std::getenv("VEGDUNE_EXHAUSTIVE");
    return asked != nullptr && std::strcmp(asked, "1") == 0;
}

TEST(NumberTextWriter, EveryNinetySeventhBitPatternWritesAsPrintf) {
    // A stride prime to every power of two meets every exponent and sign and
    // all low mantissa bits.
    expect_patterns_match(0u, 0xFFFFFFFFu, 97u, "every 97th bit pattern");
}

TEST(NumberTextWriter, FloatsOfTheUnitIntervalWriteAsPrintf) {
    // The vegetation range, every 61st float of it (every float with
    // VEGDUNE_EXHAUSTIVE=1), and the same for its negatives.
    const bool all = exhaustive_asked();
    expect_patterns_match(0u, ONE_BITS, all ? 1u : 61u, all ? "all of [0, 1]" : "every 61st of [0, 1]");
    // With the sign bit set, rising patterns move away from zero, so the sweep runs from -0 down
    // to -1.
    expect_patterns_match(NEGATIVE, NEGATIVE | ONE_BITS, all ? 1u : 211u,
                          all ? "all of [-1, -0]" : "every 211th of [-1, -0]");
}

TEST(NumberTextWriter, EveryBitPatternWritesAsPrintfWhenAsked) {
    // GTEST_SKIP returns from the test, so the sweep below does not start and the run reports a
    // skip instead of a pass.
    if (!exhaustive_asked()) GTEST_SKIP() << "all 2^32 bit patterns only with VEGDUNE_EXHAUSTIVE=1";
    expect_patterns_match(0u, 0xFFFFFFFFu, 1u, "all 2^32 bit patterns");
}

TEST(NumberTextWriter, ExactTiesOfTheThirdDecimalRoundToEven) {
    // v * 1000 ends in exactly one half when v = (2j + 1) / 2000; v is a
    // binary fraction only when 125 divides 2j + 1, so the ties are exactly
    // the odd sixteenths, and a float holds those up to 2^24 / 16. All of them.
    expect_no_difference(sweep_fixed3(std::uint64_t{1} << 24,
                                      [](std::uint64_t k) {
                                          // k: the odd numerator's half, then the sign
                                          const float v = static_cast<float>(((k >> 1) << 1) | 1u) / 16.0f;
                                          // The lowest bit of k picks the sign and the others the
                                          // numerator: k = 0 and 1 give 0.0625 and -0.0625, k = 2
                                          // and 3 give 0.1875 and -0.1875. The last numerator,
                                          // 2^24 - 1, still fits a float's 24-bit significand, so
                                          // no value is rounded on the way.
                                          return (k & 1u) ? -v : v;
                                      }),
                         "all ties, both signs");
    // Spelled-out results pin the rule without relying on snprintf: 62.5 thousandths go down to
    // the even 62, 187.5 go up to the even 188.
    EXPECT_EQ(fast_fixed3(0.0625f), "0.062 ");
    EXPECT_EQ(fast_fixed3(0.1875f), "0.188 ");
    EXPECT_EQ(fast_fixed3(0.3125f), "0.312 ");
    EXPECT_EQ(fast_fixed3(-0.0625f), "-0.062 ");
    EXPECT_EQ(fast_fixed3(1048575.9375f), "1048575.938 ");
}

TEST(NumberTextWriter, NearTiesRoundByTheExactBinaryValue) {
    // The float nearest 0.0005 lies just above or below it; printf rounds the
    // exact value, not its shortest decimal.
    for (const float v : {0.0005f, 0.0015f, 0.0025f, 0.1235f, 0.9995f, 0.4445f, 1.0005f, 2.0005f}) {
        // Seven neighbouring floats for each decimal: three below, the nearest one and three
        // above. They fall on both sides of the rounding point, where an error in the last place
        // would show.
        for (int step = -3; step <= 3; ++step) {
            float w = v;
            for (int s = 0; s < std::abs(step); ++s) w = std::nextafter(w, step < 0 ? 0.0f : 10.0f);
            EXPECT_EQ(fast_fixed3(w), printf_fixed3(w)) << std::hexfloat << w;
        }
    }
}

TEST(NumberTextWriter, SpecialValuesWriteAsPrintf) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Mixes NaNs of both signs and several payloads, subnormals, values that round to zero, and
    // values such as 99.9995 where rounding can carry into a new digit. The longest text is that
    // of -FLT_MAX: sign, 39 digits, point, three decimals and blank, 45 characters.
    const float values[] = {0.0f, -0.0f, inf, -inf, nan, -nan,
                            std::numeric_limits<float>::signaling_NaN(),
                            from_bits(0x7FC12345u), from_bits(0xFFFFFFFFu),
                            std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                            from_bits(0x007FFFFFu), FLT_MIN, -FLT_MIN, FLT_MAX, -FLT_MAX,
                            1e-4f, -1e-4f, 4.9e-4f, -4.9e-4f, 5e-4f, -5e-4f, 1.0f, -1.0f, 0.5f, 0.999f,
                            0.9995f, 9.9995f, 99.9995f, 1234567.0f, 16777216.0f, 1e10f, 1e20f, 3e38f};
    for (const float v : values) EXPECT_EQ(fast_fixed3(v), printf_fixed3(v)) << std::hexfloat << v;
    // The sign survives when the value is zero and when it only rounds to zero.
    EXPECT_EQ(fast_fixed3(-0.0f), "-0.000 ");
    EXPECT_EQ(fast_fixed3(-1e-9f), "-0.000 ");
}

TEST(NumberTextWriter, TheTwoToTheThirtyOneBoundaryWritesAsPrintf) {
    // The last exponent written in integers and the first left to printf, and
    // every power of two on the way.
    const std::uint32_t boundary = (127u + 31u) << 23; // 2^31
    // Covers 4096 floats on each side of 2^31; neighbours lie 128 apart below it and 256 apart
    // above it.
    for (std::uint32_t bits = boundary - 4096; bits < boundary + 4096; ++bits) {
        ASSERT_EQ(fast_fixed3(from_bits(bits)), printf_fixed3(from_bits(bits))) << std::hex << bits;
        ASSERT_EQ(fast_fixed3(from_bits(bits | NEGATIVE)), printf_fixed3(from_bits(bits | NEGATIVE)));
    }
    // From the smallest subnormal, 2^-149, to the largest power of two a float holds. The
    // neighbours matter because the float just below a normal power has a different exponent and a
    // full mantissa; below 2^-149 the neighbour is zero.
    for (int e = -149; e <= 127; ++e) {
        const float p = std::ldexp(1.0f, e);
        for (const float v : {p, std::nextafter(p, 0.0f), std::nextafter(p, FLT_MAX), -p}) {
            ASSERT_EQ(fast_fixed3(v), printf_fixed3(v)) << std::hexfloat << v;
        }
    }
}

TEST(NumberTextWriter, RandomBitPatternsWriteAsPrintf) {
    std::mt19937 rng(20240517);
    for (int n = 0; n < 1'000'000; ++n) {
        // The generator's result type may be wider than 32 bits, and bit_cast needs equal sizes,
        // hence the cast.
        const float v = from_bits(static_cast<std::uint32_t>(rng()));
        ASSERT_EQ(fast_fixed3(v), printf_fixed3(v)) << std::hexfloat << v;
    }
    // Random cells of the vegetation range, as a grid holds them.
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Only about a quarter of random bit patterns fall in [0, 1], and those crowd towards zero, so
    // this range gets evenly spread draws of its own.
    for (int n = 0; n < 500'000; ++n) {
        const float v = unit(rng);
        ASSERT_EQ(fast_fixed3(v), printf_fixed3(v)) << std::hexfloat << v;
    }
}

TEST(NumberTextWriter, IntegersWriteAsPrintf) {
    char text[INT_CELL_MAX_CHARS];
    char expected[INT_CELL_MAX_CHARS + 1];
    // An ASSERT in a lambda leaves only the lambda, so the calls are wrapped in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    const auto check = [&](std::int32_t v) {
        const auto length = static_cast<std::size_t>(put_int_cell(text, v) - text);
        const int printed = std::snprintf(expected, sizeof expected, "%d ", v);
        ASSERT_EQ(std::string(text, length), std::string(expected, static_cast<std::size_t>(printed))) << v;
    };
    for (std::int32_t v = -32768; v <= 32767; ++v) ASSERT_NO_FATAL_FAILURE(check(v));
    // The minimum has no positive counterpart in 32 bits, so negating it first would overflow;
    // with its blank it is also the longest text, 12 characters. The others sit where the number
    // of digits changes.
    for (const std::int32_t v : {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
                                 -1000000000, 999999999, 1000000000, -99999, 100000}) {
        ASSERT_NO_FATAL_FAILURE(check(v));
    }
}

// Both readers on one token: same accept/refuse and, when accepted, the same bits.
void expect_float_reads_alike(const std::string& token) {
    // Both results start from the same value, so the comparison after a refusal also demands that
    // the two readers leave the same thing behind.
    float expected = 123.25f;
    float got = 123.25f;
    const bool expected_ok = parse_float_strtof(token, expected);
    const bool got_ok = fast_parse_float(token, got);
    ASSERT_EQ(got_ok, expected_ok) << '"' << token << '"';
    // Bits are compared because == would take -0 for 0 and would call a NaN different from itself.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(expected)) << '"' << token << '"';
}

// The integer twin of expect_float_reads_alike: same verdict and same result, also after a
// refusal, since both start from 12345.
void expect_int_reads_alike(const std::string& token) {
    std::int32_t expected = 12345;
    std::int32_t got = 12345;
    const bool expected_ok = parse_int32_plain(token, expected);
    const bool got_ok = fast_parse_int32(token, got);
    ASSERT_EQ(got_ok, expected_ok) << '"' << token << '"';
    ASSERT_EQ(got, expected) << '"' << token << '"';
}

// Many of these sit on a rounding edge. 1.000000059604644775390625 is halfway between 1 and the
// next float and reads as 1, while a further digit 1 behind it tips it upwards.
// 340282356779733661637539395458142568448 is the first whole number that overflows to infinity;
// one less still reads as FLT_MAX.
const char* const TRICKY_TOKENS[] = {
    "", "-", "+", ".", "-.", "+.", "e", "1e", "1e+", "1e-", "1E5", "1e-46", "-1e-46", "1e-45", "1.4e-45",
    "7e-46", "7.1e-46", "1e-40", "1.17549435e-38", "1e-38", "1e38", "3.4028235e38", "3.4028236e38", "1e39",
    "-1e39", "1e400", "1e-400", "1e99999999999", "1e-99999999999", "0x1p3", "0X1P-2", "0x", "0x.8", "-0x10",
    "inf", "-inf", "+inf", "INF", "infinity", "Infinity", "infin", "nan", "-nan", "NaN", "nan(123)", "nan()",
    "nan(", "1.", ".5", "-.5", "+.5e+3", "5.e3", ".e3", "1..2", "1.2.3", "--1", "+-1", "-+1", "++1", " 1",
    "\t1", "1 ", "1\n", "\n", "0", "-0", "+0", "0.0", "-0.000", "000", "0000000000000000000000001",
    "00000000000000000000.5", "-0000.000000000000000001", "1,5", "1_000", "1e5.", "1e5e5", "0.1f", "0.5d",
    "123456789", "1234567890", "16777216", "16777217", "16777215", "16777217.0", "33554433", "0.16777217",
    "1.6777217", "12345678.9", "123456789012345678901", "12345678901234567890", "0.12345678901234567890",
    "99999999999999999999999999999999999999", "999999999999999999999999999999999999999",
    "340282356779733661637539395458142568448", "340282356779733661637539395458142568447",
    "0.000000000000000000000000000000000000000000001401298464324817070923729583289916131280",
    "0.0000000000000000000000000000000000000000000007006492321624085354618647916449580656401",
    "0.0000000000000000000000000000000000000000000007006492321624085354618647916449580656402",
    "0.100000001490116119384765625", "0.1000000014901161193847656250000000000000001",
    "0.1000000014901161193847656249999999999999999", "1.00000005960464477539062500",
    "1.00000005960464477539062501", "1.00000017881393432617187500", "0.523", "0.999", "1.000", "0.0005",
    "1e0", "1e-0", "1e+0", "1E-1", "2.5e-1", "1e10", "1e-10", "1e11", "1e-11", "0.00000000001",
    "0.0000000001", "1.0000000000", "100000000000", "1e1a", "a1", "1a", "\x01", "-\x01"};

TEST(NumberTextReader, TrickyTokensReadAsStrtof) {
    for (const char* token : TRICKY_TOKENS) ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(token));
    // A token may hold a NUL byte; the C reader stops there and refuses it.
    ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(std::string("1\0", 2)));
    // An octal escape takes at most three digits, so this is 0.5, a NUL and the digit 5: five
    // bytes. The length is passed because the string would otherwise end at the NUL.
    ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(std::string("0.5\0005", 5)));
    // Very long tokens: many digits before and after the point.
    ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(std::string(300, '9')));
    ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike("0." + std::string(300, '0') + "1"));
    // Leading zeros are not significant digits; a reader that counted them would wrongly take this
    // 1.5 for a number with too many.
    ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(std::string(70, '0') + "1.5"));
    ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike("1." + std::string(5000, '0') + "1e-3"));
}

TEST(NumberTextReader, IntegersReadAsTheIntegerReader) {
    // 4294967303 is 2^32 + 7 and would come out as 7 if the sum wrapped. The characters / and :
    // stand just before 0 and just after 9 in ASCII, so they catch a digit test that is off by
    // one.
    const char* const tokens[] = {
        "", "-", "+", "0", "-0", "+0", "7", "-7", "+17", "007", "000000000", "0000000000", "00000000000000000000007",
        "999999999", "-999999999", "1000000000", "-1000000000", "2147483647", "2147483648", "-2147483648",
        "-2147483649", "+2147483647", "4294967296", "4294967303", "99999999999999999999999", "--1", "+-1",
        "-+1", "1.5", "1e3", "0x10", "12abc", " 1", "1 ", "32767", "32768", "-32768", "-32769", "65536", "1/",
        "1:", "/1", ":1"};
    for (const char* token : tokens) ASSERT_NO_FATAL_FAILURE(expect_int_reads_alike(token));
    ASSERT_NO_FATAL_FAILURE(expect_int_reads_alike(std::string("12\0", 3)));
}

// Random renderings: floats written in every notation a run file may hold,
// and random strings from the characters numbers are made of.
TEST(NumberTextReader, RandomRenderingsReadAsStrtof) {
    std::mt19937 rng(9373);
    const char* const formats[] = {"%.3f", "%.9g", "%.6e", "%g", "%.17g", "%.1f", "%.12f", "%a", "%.0f", "%.8e", "%+.4f"};
    // The longest rendering is a negative FLT_MAX under %.12f, 53 characters, so nothing is cut
    // off.
    char text[128];
    for (int n = 0; n < 300'000; ++n) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        const char* format = formats[n % std::size(formats)];
        std::snprintf(text, sizeof text, format, static_cast<double>(v));
        ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(text));
    }
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int n = 0; n < 300'000; ++n) {
        const float v = unit(rng);
        std::snprintf(text, sizeof text, formats[n % std::size(formats)], static_cast<double>(v));
        ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(text));
    }
    // Repeated characters are drawn more often, which makes digits, points, signs and exponents
    // common enough for a fair share of tokens to be numbers.
    const char alphabet[] = "0123456789000111999.....++--eeEExXpPaAinfINFty( )";
    std::uniform_int_distribution<int> length(0, 24);
    // Both bounds are inclusive and sizeof counts the closing NUL, so the last usable index is
    // sizeof - 2.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof alphabet) - 2);
    for (int n = 0; n < 1'000'000; ++n) {
        std::string token(static_cast<std::size_t>(length(rng)), ' ');
        for (char& c : token) c = alphabet[pick(rng)];
        ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(token));
        ASSERT_NO_FATAL_FAILURE(expect_int_reads_alike(token));
    }
    // Digits with an optional point and exponent, the shapes the fast path takes.
    std::uniform_int_distribution<int> digit(0, 9);
    // Reaches past both ends of the float range, so overflow and underflow occur as well as
    // ordinary values.
    std::uniform_int_distribution<int> exponent(-60, 60);
    for (int n = 0; n < 1'000'000; ++n) {
        std::string token;
        if (n % 3 == 0) token += "-";
        // Up to 11 digits before the point and 13 after it. Both counts can be zero, which leaves
        // tokens such as "-." or an empty one.
        const int before = length(rng) % 12;
        const int after = length(rng) % 14;
        for (int k = 0; k < before; ++k) token += static_cast<char>('0' + digit(rng));
        if (n % 5 != 0) token += '.';
        for (int k = 0; k < after; ++k) token += static_cast<char>('0' + digit(rng));
        if (n % 4 == 0) {
            token += 'e';
            token += std::to_string(exponent(rng));
        }
        ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(token));
        // Exactly the tokens built without a point. Some still carry an exponent or too many
        // digits for 32 bits, which the integer readers must refuse alike.
        if (n % 5 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_int_reads_alike(token));
        }
    }
}

TEST(NumberTextReader, WhatTheWriterWritesReadsBack) {
    // A saved grid reads back as strtof reads it, over the vegetation range.
    for (std::uint32_t bits = 0; bits <= ONE_BITS; bits += 4099) {
        char text[FIXED3_MAX_CHARS];
        char* end = put_fixed3(text, from_bits(bits));
        // The last character written is the blank between cells, which is not part of a token.
        ASSERT_NO_FATAL_FAILURE(expect_float_reads_alike(std::string(text, static_cast<std::size_t>(end - text - 1))));
    }
}

} // namespace

namespace {

// A grid file read cell by cell with the in-place short readers (falling back
// to the token) and read token by token with parse_int32 / parse_float give
// the same values, the same refusals at the same token numbers.
std::string write_temp(const std::string& text) {
    // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/vegdune_number_text_XXXXXX";
    const int fd = ::mkstemp(name);
    // EXPECT, because ASSERT returns without a value and can't be used in a function that returns
    // a string.
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    return name;
}

TEST(NumberTextReader, GridCellsReadInPlaceAsTokenByToken) {
    std::mt19937 rng(77);
    // Each reader meets tokens it must accept and tokens it must refuse: 0.5 is a float but no
    // integer, 12a is neither.
    const char* const pieces[] = {"0", "1", "-1", "+7", "12", "-32768", "32767", "123456789", "1234567890", "0.5",
                                  "0.523", ".5", "5.", "-0.000", "1e3", "0x10", "inf", "nan", "00000000012", "12a",
                                  "-", "+", ".", "1.2.3", "16777216", "16777215", "0.16777215", "99999999", "1,5"};
    const char* const blanks[] = {" ", "  ", "\n", "\t", " \r\n", "\v", "\f"};
    for (int round = 0; round < 300; ++round) {
        std::string text = round % 3 == 0 ? " " : "";
        const int count = 1 + static_cast<int>(rng() % 40);
        for (int k = 0; k < count; ++k) {
            text += pieces[rng() % std::size(pieces)];
            // Odd rounds put no blank after the last token, so there it ends right at the end of
            // the file.
            if (k + 1 < count || round % 2 == 0) text += blanks[rng() % std::size(blanks)];
        }
        const std::string name = write_temp(text);
        for (const bool as_float : {false, true}) {
            // Two readers on the same file, since each keeps its own position and token count.
            token_file in_place;
            token_file by_token;
            ASSERT_TRUE(in_place.open(name));
            ASSERT_TRUE(by_token.open(name));
            // One step more than there are tokens: the last one finds the file used up, and both
            // ways must refuse it.
            for (int k = 0; k <= count; ++k) {
                std::int32_t i = 0;
                float f = 0;
                bool short_read = as_float ? in_place.next_short_decimal(f) : in_place.next_short_int(i);
                std::string_view token;
                bool ok = short_read;
                if (!short_read) {
                    // A short reader that declines must not have consumed part of the token, or
                    // next() would return only its tail; the comparison with expected_token below
                    // checks this.
                    token = in_place.next();
                    ok = !token.empty() && (as_float ? parse_float(token, f) : parse_int32(token, i));
                }
                const std::string_view expected_token = by_token.next();
                std::int32_t ei = 0;
                float ef = 0;
                const bool expected_ok =
                    !expected_token.empty() && (as_float ? parse_float_strtof(expected_token, ef)
                                                         : parse_int32_plain(expected_token, ei));
                ASSERT_EQ(ok, expected_ok) << '"' << expected_token << "\" in \"" << text << '"';
                // The count must grow by one whichever way the token was read, or a refusal would
                // name the wrong token number.
                ASSERT_EQ(in_place.count(), by_token.count());
                if (!short_read) {
                    ASSERT_EQ(token, expected_token);
                }
                // Values are compared only for accepted tokens. The variable of the type not being
                // read stays 0 on both sides.
                if (ok) {
                    ASSERT_EQ(i, ei);
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(ef));
                }
            }
        }
        // A failed ASSERT returns before this, so the file that caused it stays in /tmp.
        std::remove(name.c_str());
    }
}

} // namespace
