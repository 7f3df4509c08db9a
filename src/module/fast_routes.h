// The choice, at import, between the routes that read and make dicts and
// ints in place and the public ones; each module makes it for itself (the
// modules share no state).
#pragma once

namespace bse {

// Dicts are read and filled in place in the interpreter's private layout
// (3.12 to 3.15), and ints read and made in theirs (3.12, 3.13) or through
// their exported digits (3.14 and later), once those check out.
// BRON_SIMPLEEVAL_PORTABLE=1 in the
// environment keeps every call on the routes that assume no layout instead
// (PyDict_Next, ints through bytes): the tests run those routes so, and it
// is a way out should a layout check pass where the layout differs after
// all.
void choose_fast_routes();

}  // namespace bse
