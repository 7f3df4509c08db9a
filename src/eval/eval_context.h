// The state of one evaluation: what it may still spend, in big-integer work
// and in memory for the texts and containers it builds. An evaluation's
// entry (the walk, or a caller that formats a result on its own) makes one
// on its frame; the operators reach it through EvalContext::current(), the
// one per-thread pointer, instead of taking it as a parameter of every
// operator for counters that only the big-integer and building paths touch.
#pragma once

#include <cassert>
#include <cstdint>

#include "../core/limits.h"

namespace bse {

class EvalContext {
public:
    // Opens a context with full budgets. One opened while another is open
    // on the thread (nothing in the core re-enters a walk, but the module
    // evaluates again from Python code that a conversion runs) keeps its own
    // accounts and hands the thread back to the outer one when it closes.
    EvalContext() noexcept
        : remaining_work_(MAX_WORK_WORDS), remaining_bytes_(MAX_EVALUATION_BYTES), limits_(DEFAULT_LIMITS), outer_(open_) {
        open_ = this;
    }
    // The same, with the budgets and bounds of `limits`.
    explicit EvalContext(const Limits& limits) noexcept
        : remaining_work_(limits.work_words),
          remaining_bytes_(limits.evaluation_bytes),
          limits_(limits),
          outer_(open_) {
        open_ = this;
    }
    ~EvalContext() { open_ = outer_; }
    EvalContext(const EvalContext&) = delete;
    EvalContext& operator=(const EvalContext&) = delete;

    // The innermost context open on this thread.
    static EvalContext& current() {
        assert(open_ && "an operation that spends a budget ran outside any evaluation");
        return *open_;
    }

    const Limits& limits() const { return limits_; }

    bool can_spend_work(std::uint64_t cost) const { return cost <= remaining_work_; }
    // Takes `cost` words of big-integer work, or `bytes` of memory; false,
    // taking nothing, when less remains.
    bool spend_work(std::uint64_t cost) {
        if (cost > remaining_work_) return false;
        remaining_work_ -= cost;
        return true;
    }
    bool spend_memory(std::uint64_t bytes) {
        if (bytes > remaining_bytes_) [[unlikely]] return false;
        remaining_bytes_ -= bytes;
        return true;
    }

private:
    std::uint64_t remaining_work_;
    std::uint64_t remaining_bytes_;
    const Limits& limits_;
    EvalContext* outer_;
    // A plain pointer: a thread_local with a destructor is reached through a
    // call on every use.
    static inline thread_local EvalContext* open_ = nullptr;
};

}  // namespace bse
