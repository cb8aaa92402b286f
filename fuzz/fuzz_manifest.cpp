// The manifest reader of an ensemble with its checks of the members, and what
// is then done with a manifest read: each member's state looked at (its
// directory is not there), and the manifest written and read back the same.
#include "ensemble/manifest.h"
#include "ensemble/plan.h"
#include "fuzz/fuzz_support.h"

namespace {

bool same(const ensemble::manifest& a, const ensemble::manifest& b) {
    if (a.names != b.names || a.members.size() != b.members.size()) return false;
    for (std::size_t k = 0; k < a.members.size(); ++k) {
        const ensemble::member& x = a.members[k];
        const ensemble::member& y = b.members[k];
        if (x.id != y.id || x.values != y.values || x.seed != y.seed || x.dir != y.dir || x.state != y.state ||
            x.message != y.message) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::put(ensemble::MANIFEST_NAME, fuzz::as_text(data, size));
    try {
        const ensemble::manifest m = ensemble::read_manifest(fuzz::folder());
        for (const ensemble::member& row : m.members) {
            (void)ensemble::observe_member(fuzz::folder() + "/" + row.dir, row.state, row.message);
        }
        ensemble::write_manifest(fuzz::folder(), m);
        if (!same(ensemble::read_manifest(fuzz::folder()), m)) std::abort(); // written as it cannot be read back
    } catch (const ensemble::refusal&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
