// Values nested far deeper than any recursion through them could go on a
// small thread stack (src/core/value.cpp, src/eval): copying and freeing
// them are loops; equality, hashing, ordering, membership and text forms
// refuse them instead of overflowing the stack, equality and hashing, which
// have no error to return, by noting the shortfall (stack_guard.h).
#include <doctest/doctest.h>

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "../../src/core/stack_guard.h"
#include "../../src/core/value.h"
#include "../../src/eval/compare.h"
#include "../../src/eval/eval_context.h"
#include "../../src/eval/member_index.h"
#include "../../src/eval/text_forms.h"
#include "../../src/eval/value_hash.h"

namespace {

using namespace bse;

// A recursion of a few dozen bytes a level through this many levels needs
// megabytes: several times the small stack below.
constexpr std::size_t DEEP = 100000;
constexpr std::size_t SMALL_STACK_BYTES = 256 * 1024;

Elements holding(Value&& value) {
    Elements elements;
    elements.push_back(std::move(value));
    return elements;
}

Entries entry(Value&& key, Value&& value) {
    Entries entries;
    entries.push_back(DictEntry{std::move(key), std::move(value)});
    return entries;
}

// The innermost value 7 under `depth` levels: in turn a list, a tuple
// beside an integer, a set, a dict as a value, a dict as a key.
Value nested(std::size_t depth) {
    Value value = Value::integer(7);
    for (std::size_t level = 0; level < depth; ++level) {
        switch (level % 5) {
            case 0:
                value = Value::list(holding(std::move(value)));
                break;
            case 1: {
                Elements pair = holding(Value::integer(static_cast<std::int64_t>(level)));
                pair.push_back(std::move(value));
                value = Value::tuple(std::move(pair));
                break;
            }
            case 2:
                value = Value::set(holding(std::move(value)));
                break;
            case 3:
                value = Value::dict(entry(Value::integer(1), std::move(value)));
                break;
            case 4:
                value = Value::dict(entry(std::move(value), Value::none()));
                break;
        }
    }
    return value;
}

Value nested_lists(std::size_t depth) {
    Value value = Value::integer(7);
    for (std::size_t level = 0; level < depth; ++level) value = Value::list(holding(std::move(value)));
    return value;
}

// The value one level inside, where nested() put it.
const Value& inner(const Value& container) {
    if (container.is(ValueKind::Tuple)) return container.elements()[1];
    if (!container.is(ValueKind::Dict)) return container.elements()[0];
    const DictEntry& only = container.entries()[0];
    return only.value.is(ValueKind::None) ? only.key : only.value;
}

// Whether two values nested as nested() makes them are alike at every level,
// by a loop.
bool alike(const Value& a, const Value& b) {
    const Value* left = &a;
    const Value* right = &b;
    for (; left->is_container(); left = &inner(*left), right = &inner(*right)) {
        if (left->kind() != right->kind()) return false;
        if (left->is(ValueKind::Tuple) && left->elements()[0].as_int() != right->elements()[0].as_int()) return false;
    }
    return right->is(ValueKind::Int) && left->as_int() == right->as_int();
}

bool refused_as_too_deep(const EvalError& error) {
    return error.kind == ErrorKind::InvalidExpression && error.message == TOO_DEEPLY_NESTED;
}

// Runs `work` on a new thread whose stack has SMALL_STACK_BYTES. The
// checks are made after it returns, on the calling thread.
void on_small_stack(std::function<void()> work) {
    pthread_attr_t attributes;
    REQUIRE(pthread_attr_init(&attributes) == 0);
    REQUIRE(pthread_attr_setstacksize(&attributes, SMALL_STACK_BYTES) == 0);
    pthread_t thread;
    const auto run = [](void* argument) -> void* {
        (*static_cast<std::function<void()>*>(argument))();
        return nullptr;
    };
    REQUIRE(pthread_create(&thread, &attributes, run, &work) == 0);
    REQUIRE(pthread_join(thread, nullptr) == 0);
    pthread_attr_destroy(&attributes);
}

}  // namespace

TEST_SUITE("deep values") {

TEST_CASE("a deeply nested value is copied and freed on a small stack") {
    bool copy_alike = false;
    bool copy_outlives_original = false;
    on_small_stack([&] {
        Value copy;
        {
            const Value original = nested(DEEP);
            copy = clone(original);
            copy_alike = alike(copy, original);
        }  // the original freed, leaving the copy whole
        copy_outlives_original = alike(copy, nested(DEEP));
    });
    CHECK(copy_alike);
    CHECK(copy_outlives_original);
}

TEST_CASE("on a small stack, operations on deep values refuse or note the shortfall") {
    struct Outcomes {
        bool noted_before = true;
        bool equal = true;
        bool equality_noted = false;
        bool equality_refused = false;
        bool hashed = true;
        bool hash_noted = false;
        bool membership_refused = false;
        bool second_member_refused = false;
        bool ordering_refused = false;
        bool text_refused = false;
        bool noted_after = true;
        bool shallow_equal = false;
    } seen;
    on_small_stack([&] {
        EvalContext evaluation;  // text forms read their limits from it, as in an evaluation
        const Value deep = nested(DEEP);
        const Value twin = nested(DEEP);
        seen.noted_before = take_stack_shortfall();

        seen.equal = values_equal(deep, twin);
        seen.equality_noted = take_stack_shortfall();
        Result<Value> equality = test_equality(deep, twin, false);
        seen.equality_refused = !equality.ok() && refused_as_too_deep(equality.error());

        seen.hashed = hash_value(deep).has_value();
        seen.hash_noted = take_stack_shortfall();

        const Value list = Value::list(holding(clone(twin)));
        Result<Value> membership = test_membership(deep, list, false);
        seen.membership_refused = !membership.ok() && refused_as_too_deep(membership.error());

        SetBuilder members(2);
        const bool first_added = members.add(clone(deep));
        seen.second_member_refused = first_added && !members.add(clone(twin));

        Result<Ordering> ordering = compare_values(nested_lists(DEEP), nested_lists(DEEP));
        seen.ordering_refused = !ordering.ok() && refused_as_too_deep(ordering.error());
        Result<std::string> text = display_text(deep);
        seen.text_refused = !text.ok() && refused_as_too_deep(text.error());

        seen.noted_after = take_stack_shortfall();
        seen.shallow_equal = values_equal(nested(50), nested(50)) && !take_stack_shortfall();
    });
    CHECK_FALSE(seen.noted_before);
    CHECK_FALSE(seen.equal);
    CHECK(seen.equality_noted);
    CHECK(seen.equality_refused);
    CHECK_FALSE(seen.hashed);
    CHECK(seen.hash_noted);
    CHECK(seen.membership_refused);
    CHECK(seen.second_member_refused);
    CHECK(seen.ordering_refused);
    CHECK(seen.text_refused);
    CHECK_FALSE(seen.noted_after);
    CHECK(seen.shallow_equal);
}

}  // TEST_SUITE
