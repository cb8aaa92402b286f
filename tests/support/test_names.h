// Names of parameterised cases, written in the cases as words ("too_small_to_cut",
// "first in order"), given to GoogleTest in its own style: UpperCamelCase, with
// none of the underscores it keeps for itself ("TooSmallToCut", "FirstInOrder").
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace test_support {

// Every run of letters and digits is a word; each starts with a capital and
// the rest is kept as written.
inline std::string upper_camel(std::string_view words) {
    std::string name;
    bool word_starts = true;
    for (const char c : words) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u)) {
            word_starts = true;
            continue;
        }
        name += word_starts ? static_cast<char>(std::toupper(u)) : c;
        word_starts = false;
    }
    return name;
}

} // namespace test_support
