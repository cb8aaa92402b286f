// SHA-256 (FIPS 180-4), for the digests a run keeps of its input and result
// files and for the checksum of a checkpoint. Small and self-contained.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using sha256_digest = std::array<std::uint8_t, 32>;

class sha256 {
public:
    sha256();
    void update(const void* data, std::size_t size);
    void update(const std::string& text) { update(text.data(), text.size()); }
    // The digest of everything given; the object is then spent.
    sha256_digest finish();

private:
    void block(const std::uint8_t* data);
    std::uint32_t state_[8];
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
    std::uint64_t length_ = 0; // bytes given
};

sha256_digest sha256_of(const std::string& bytes);
// 64 lower-case hex digits.
std::string hex_text(const sha256_digest& digest);
// The digest of a file's bytes as they are read now; run_refused
// ("Can't read file: NAME: reason") when it cannot be read.
sha256_digest sha256_file(const std::string& name);
