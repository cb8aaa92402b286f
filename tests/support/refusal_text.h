// The message of the refusal a call makes, for tests that compare it whole.
#pragma once

#include <functional>
#include <string>

#include "model/model.h"

namespace test_support {

// What `call` refuses with (an Error, the house's one refusal unless told),
// or "(no refusal)" when it goes through.
template <class Error = run_refused>
std::string refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no refusal)";
}

} // namespace test_support
