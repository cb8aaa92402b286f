// SHA-256 against the published test vectors, fed whole and in uneven pieces.
#include <gtest/gtest.h>

#include <string>

#include "model/model.h"
#include "run/sha256.h"

namespace {

struct vector_case {
    std::string message;
    const char* digest;
};

class Sha256Vectors : public testing::TestWithParam<vector_case> {};

TEST_P(Sha256Vectors, WholeAndInPieces) {
    const vector_case& c = GetParam();
    EXPECT_EQ(hex_text(sha256_of(c.message)), c.digest);
    // Pieces of 1, 2, 3 ... bytes cross every block boundary in some place.
    sha256 hash;
    // For the empty message the loop never runs, so finish is also tried on a hash that was fed
    // nothing.
    std::size_t at = 0;
    // The last piece is clipped to what is left: 56 bytes go in as 1 to 10, which makes 55, and
    // then a single byte instead of 11.
    for (std::size_t piece = 1; at < c.message.size(); ++piece) {
        const std::size_t n = std::min(piece, c.message.size() - at);
        hash.update(c.message.data() + at, n);
        at += n;
    }
    EXPECT_EQ(hex_text(hash.finish()), c.digest);
}

// Padding adds one marker byte and an 8-byte length: 55 + 9 fills a 64-byte block exactly, while
// 56 + 9 spills into a second one. The million bytes make 15625 full blocks, so their padding gets
// a block to itself.
INSTANTIATE_TEST_SUITE_P(
    Published, Sha256Vectors,
    testing::Values(
        vector_case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        vector_case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        vector_case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                    "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        vector_case{"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
                    "mnopqrstnopqrstu",
                    "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        // 55, 56 and 64 bytes: the length field fits, just misses, and a block is full.
        vector_case{std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        vector_case{std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        vector_case{std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        vector_case{std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}));

TEST(Sha256File, EqualsTheDigestOfTheBytesAndRefusesAMissingFile) {
    const std::string name = testing::TempDir() + "sha256_file_test.bin";
    std::string bytes;
    // The pattern repeats every 251 bytes, a prime, so it never lines up with blocks or
    // power-of-two buffers, and a chunk skipped or read twice would change the digest.
    for (int k = 0; k < 200000; ++k) bytes += static_cast<char>(k * 7 % 251);
    {
        // Binary mode matters: the pattern contains the value 10, which text mode may translate on
        // some platforms.
        std::FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closing flushes the buffered bytes, so the whole content is there before the file is
        // hashed.
        std::fclose(f);
    }
    EXPECT_EQ(sha256_file(name), sha256_of(bytes));
    // The removal also sets up the next check, which needs a name that no longer exists.
    std::remove(name.c_str());
    EXPECT_THROW(sha256_file(name), run_refused);
}

} // namespace
