#include "arena.h"

#include "../eval/internal_fault.h"

namespace bse {

ExprArena::ExprArena(std::size_t) {}  // placeholder
ExprRef ExprArena::alloc(Expr&&) { return 0; }
void ExprArena::throw_invalid_handle() { throw InternalFault("ExprRef resolved against arena that did not allocate it"); }

}  // namespace bse
