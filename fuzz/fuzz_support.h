// What the harnesses share: a folder of their own on a memory file system
// (where there is one) to hold the run files each input becomes, and one
// model record for the whole process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "model/model.h"

namespace fuzz {

// Never destroyed, so that the clean-up at exit can still name it.
inline const std::string& folder() {
    static const std::string* const dir = [] {
        auto* made = new std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/vegdune-fuzz-XXXXXX"
                                                                  : "/tmp/vegdune-fuzz-XXXXXX");
        if (!mkdtemp(made->data())) std::abort();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return made;
    }();
    return *dir;
}

inline std::string path(const char* name) { return folder() + "/" + name; }

inline void put(const char* name, std::string_view text) {
    std::FILE* f = std::fopen(path(name).c_str(), "wb");
    if (!f) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    std::fclose(f);
}

inline model_record& record() {
    static const std::unique_ptr<model_record> r = std::make_unique<model_record>();
    return *r;
}

// Runs a reader; a refusal is the expected answer to a broken file. Anything
// else that escapes (another exception, a crash, a sanitizer report) is a finding.
template <class Body>
void refusals_allowed(Body&& body) {
    try {
        body();
    } catch (const run_refused&) {
    } catch (const std::bad_alloc&) {
    }
}

// Cuts `data` at the first `count - 1` bytes equal to `mark` into `count` parts.
template <int count>
void split(std::string_view data, char mark, std::string_view (&parts)[count]) {
    for (int k = 0; k < count - 1; ++k) {
        const std::size_t at = data.find(mark);
        parts[k] = data.substr(0, at);
        data = at == std::string_view::npos ? std::string_view() : data.substr(at + 1);
    }
    parts[count - 1] = data;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(data), size);
}

} // namespace fuzz
