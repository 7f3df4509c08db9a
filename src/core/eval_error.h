// The error result of every stage: a plain value that travels up unchanged
// until the module boundary turns it into a Python exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "value.h"

namespace bse {

// Declaration order matters to nobody but readers; each member is named
// after the exception class of the `simpleeval` package that it raises.
enum class ErrorKind : std::uint8_t {
    NameNotDefined,
    FunctionNotDefined,
    FeatureNotAvailable,
    NumberTooHigh,
    IterableTooLong,
    InvalidExpression,
    // Python's own errors, which simpleeval lets through from a subscript
    // as Python's operation raises them (the message, and for KeyError the
    // key).
    IndexError,
    KeyError,
    TypeError,
    ValueError,
    // A failure that the layer above reported itself (a function it added
    // raised): there is nothing to make of it but to stop.
    Raised,
};

// Which stage refused: the front end refuses a text whatever the names
// (blank, too long, the lexer, the parser); the walk and everything it runs
// fail for the values at hand.
enum class ErrorPhase : std::uint8_t { Evaluation, Text };

// The position of an error that has none (a blank text, a result too deep
// to convert). Texts of 4 GiB or more are refused before they are read, so
// every byte offset fits below it.
inline constexpr std::uint32_t NO_POSITION = 0xffffffff;

struct EvalError {
    ErrorKind kind;
    // Set by the front end for its own refusals; every other stage leaves it.
    ErrorPhase phase = ErrorPhase::Evaluation;
    // The byte offset in the expression text of the token or node at fault:
    // the lexer and the parser place their refusals, the walk places the
    // errors of the node it was evaluating. It does not change the message.
    std::uint32_t position = NO_POSITION;
    std::string message{};  // one-text kinds
    // Two-text kinds: what is missing. Their second text is always the
    // expression being evaluated, which the caller holds already: copying it
    // here would cost a pass over the whole text on every such error.
    std::string name{};
    // KeyError: the key that was not found.
    std::shared_ptr<const Value> key{};

    static EvalError with_message(ErrorKind kind, std::string message) {
        return EvalError{.kind = kind, .message = std::move(message)};
    }
    static EvalError invalid(std::string message) {
        return with_message(ErrorKind::InvalidExpression, std::move(message));
    }
    static EvalError missing(ErrorKind kind, std::string name) {
        return EvalError{.kind = kind, .name = std::move(name)};
    }
    bool has_position() const { return position != NO_POSITION; }
    bool carries_name() const {
        return kind == ErrorKind::NameNotDefined || kind == ErrorKind::FunctionNotDefined;
    }

    // A failed evaluation holds its error on the heap (see Result) and drops
    // it before the next is made: each thread keeps the block of its last
    // error for the next, so that an error path repeated many times
    // allocates nothing.
    static void* operator new(std::size_t bytes);
    static void operator delete(void* block) noexcept;
};

namespace eval_error_detail {

inline thread_local void* spare_block = nullptr;

// Frees the spare block when the thread ends.
struct SpareBlockOwner {
    ~SpareBlockOwner() {
        ::operator delete(spare_block);
        spare_block = nullptr;
    }
};

}  // namespace eval_error_detail

inline void* EvalError::operator new(std::size_t bytes) {
    if (void* block = std::exchange(eval_error_detail::spare_block, nullptr)) return block;
    return ::operator new(bytes);
}

inline void EvalError::operator delete(void* block) noexcept {
    if (eval_error_detail::spare_block) {
        ::operator delete(block);
        return;
    }
    thread_local eval_error_detail::SpareBlockOwner owner;  // made at the thread's first spare block
    (void)owner;
    eval_error_detail::spare_block = block;
}

// A value or an error. The error lives behind a pointer so that the success
// path, taken by every node of every evaluation, carries one null pointer.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(EvalError error) : error_(std::make_unique<EvalError>(std::move(error))) {}
    // A failure whose error was built elsewhere, taken over without a copy.
    static Result failure(std::unique_ptr<EvalError> error) { return Result(std::move(error)); }

    bool ok() const { return !error_; }
    T& value() { return value_; }
    const T& value() const { return value_; }
    T take() { return std::move(value_); }
    EvalError take_error() { return std::move(*error_); }
    const EvalError& error() const { return *error_; }
    // The failure's error itself, handed to a holder of its own.
    std::unique_ptr<EvalError> release_error() { return std::move(error_); }

    // The failure handed on as a result of another type. Only the pointer
    // moves: no EvalError is built in the caller's frame, which matters on
    // the paths that recurse once per level of nesting.
    template <class U>
    Result<U> pass_on() {
        return Result<U>(std::move(error_));
    }

private:
    template <class>
    friend class Result;
    explicit Result(std::unique_ptr<EvalError> error) : error_(std::move(error)) {}

    T value_{};
    std::unique_ptr<EvalError> error_;
};

}  // namespace bse
