/*
 * Skips both layout confirmations when the environment asks for the portable routes.
 */
#include "fast_routes.h"

#include <cstdlib>
#include <string_view>

#include "big_int_bridge.h"
#include "private_layouts.h"

namespace bse {

namespace {

bool portable_routes_asked() {
    const char* asked = std::getenv("BRON_SIMPLEEVAL_PORTABLE");
    // Only exactly 1 counts; unset, 01 or true do not.
    return asked && std::string_view(asked) == "1";
}

}  // namespace

void choose_fast_routes() {
    if (portable_routes_asked()) return;
    confirm_private_layouts();
    confirm_int_export();
}

}  // namespace bse
