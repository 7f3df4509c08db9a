// Machinery failures (as opposed to expression errors, which are EvalError
// values): thrown by the core, caught and reported by the module boundary.
#pragma once

#include <stdexcept>

namespace bse {

class InternalFault : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace bse
