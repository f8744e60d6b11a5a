#pragma once
// The patch service's options for a test app, for the tests that link the
// patch layer: the app's own cancel flag, and no pause between the scan's
// entries; the rest as shipped.
#include <chrono>

#include "patch/options.hpp"
#include "support/test_app.hpp"

namespace halvorn::test {

inline PatchOptions options_for(TestApp& app) {
    return PatchOptions{.cancel = app.cancel, .scan_pause = std::chrono::milliseconds{0}};
}

}  // namespace halvorn::test
