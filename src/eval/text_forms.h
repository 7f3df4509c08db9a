// How values are written as text.
#pragma once

#include <string>
#include <string_view>

#include "../core/eval_error.h"
#include "../core/number_writing.h"
#include "../core/value.h"

namespace bse {

// The text of any value, as `str` writes it (inside a container a Str is
// single-quoted, unescaped). Refused before it is built: with
// IterableTooLong beyond MAX_TEXT_CHARS characters, and with NumberTooHigh
// when writing a big integer's digits costs more than the work budget has
// left.
Result<std::string> display_text(const Value& value);

// A text that a message echoes, as CPython echoes the argument of a failed
// int(): single-quoted and cut after MESSAGE_ECHO_CHARS characters, the
// closing quote included ('abc' whole, a 300-character text as its quote
// and first 199 characters).
std::string quoted_echo(std::string_view text);

}  // namespace bse
