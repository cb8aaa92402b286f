// The checkpoint reader with its checks. The first byte chooses the form of
// the rest: even, the bytes of a checkpoint file as they are (mostly refused
// by the checksum); odd, a checkpoint body given a sound header and checksum,
// so that the decoder and the checks behind the checksum are reached. A sound
// checkpoint is also held against a small loaded run, as a resume does.
#include "fuzz/fuzz_support.h"
#include "run/checkpoint.h"
#include "run/sha256.h"

namespace {

std::string sealed(std::string_view body) {
    std::string bytes("VEGDUNCK", 8);
    const std::uint32_t version = CHECKPOINT_VERSION;
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<char>(version >> (8 * k)));
    const std::uint64_t length = body.size();
    for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>(length >> (8 * k)));
    bytes.append(body);
    sha256 hash;
    hash.update(body.data(), body.size());
    const sha256_digest digest = hash.finish();
    bytes.append(reinterpret_cast<const char*>(digest.data()), digest.size());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view rest = fuzz::as_text(data + 1, size - 1);
    fuzz::put("ck.vdck", (data[0] & 1) ? std::string_view(sealed(rest)) : rest);
    model_record& loaded = fuzz::record();
    loaded.land.size_x = 4;
    loaded.land.size_y = 3;
    loaded.total_iterations = 10;
    fuzz::refusals_allowed([&] {
        const checkpoint saved = read_checkpoint(fuzz::path("ck.vdck"));
        check_checkpoint_fits(saved, loaded, "ck.vdck");
    });
    return 0;
}
