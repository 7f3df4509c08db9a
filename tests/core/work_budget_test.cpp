// The work and memory budgets of an evaluation (src/eval/work_budget.h,
// counted in its EvalContext): what a context gives and hands back, what a
// refused charge leaves, and the cost of each operation from its operand
// and result sizes.
#include <doctest/doctest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "../../src/core/limits.h"
#include "../../src/eval/eval_context.h"
#include "../../src/eval/work_budget.h"

namespace {

using namespace bse;

// One row of a sequence: the amount asked for and whether the budget should grant it. What is left
// carries over, so the answer depends on the rows before.
struct Charge {
    std::uint64_t amount;
    bool paid;
};

// Charges in turn, each refused charge taking nothing, in a fresh context.
template <std::size_t N>
void check_charges(bool (*spend)(std::uint64_t), const Charge (&charges)[N]) {
    // The spend functions take no context and charge the one open on this thread, so this local
    // has to live until the loop ends.
    EvalContext context;
    for (const Charge& charge : charges) {
        CAPTURE(charge.amount);
        CHECK(spend(charge.amount) == charge.paid);
    }
}

// 2**exponent has exponent + 1 bits: 63 fills one 64-bit word exactly, and 64 needs a second.
Value big_power_of_two(unsigned long exponent) {
    BigInteger big;
    mpz_ui_pow_ui(big.get(), 2, exponent);
    return Value::big(std::move(big));
}

}  // namespace

TEST_SUITE("work_budget") {

TEST_CASE("spend_work pays until the budget is spent; a refused charge takes nothing") {
    // After the second row 10 words are left. The charge of 11 is refused and leaves those 10,
    // which the next row uses up; then 1 is refused, while 0 is still paid from an empty budget.
    const Charge charges[] = {
        {0, true},
        {MAX_WORK_WORDS - 10, true},
        {11, false},
        {10, true},
        {1, false},
        {0, true},
    };
    check_charges(spend_work, charges);
    // A first charge above the whole budget must leave it untouched, or the exact maximum after it
    // would be refused.
    const Charge whole[] = {{MAX_WORK_WORDS + 1, false}, {MAX_WORK_WORDS, true}, {1, false}};
    check_charges(spend_work, whole);
}

TEST_CASE("spend_memory pays until the memory budget is spent") {
    const Charge charges[] = {
        {MAX_EVALUATION_BYTES - 20, true},
        {21, false},
        {20, true},
        {1, false},
    };
    check_charges(spend_memory, charges);
    const Charge whole[] = {{MAX_EVALUATION_BYTES + 1, false}, {MAX_EVALUATION_BYTES, true}, {1, false}};
    check_charges(spend_memory, whole);
}

TEST_CASE("a context inside another has budgets of its own and hands the thread back") {
    EvalContext outer;
    REQUIRE(spend_work(MAX_WORK_WORDS - 10));
    REQUIRE(spend_memory(MAX_EVALUATION_BYTES - 20));
    {
        // The scope matters: inner must be destroyed before outer can be the current context
        // again.
        EvalContext inner;
        CHECK(&EvalContext::current() == &inner);
        CHECK(spend_work(MAX_WORK_WORDS));
        CHECK(spend_memory(MAX_EVALUATION_BYTES));
        CHECK_FALSE(spend_work(1));
        CHECK_FALSE(spend_memory(1));
    }
    CHECK(&EvalContext::current() == &outer);
    // Refusing 11 and then paying 10 shows the remainder is exactly 10: outer was neither refilled
    // nor charged for what inner spent.
    CHECK_FALSE(spend_work(11));
    CHECK(spend_work(10));
    CHECK_FALSE(spend_memory(21));
    CHECK(spend_memory(20));
}

TEST_CASE("each thread charges the context it opened") {
    // Emptied before the thread starts, so a budget shared between threads would refuse the
    // charges made there.
    EvalContext context;
    REQUIRE(spend_work(MAX_WORK_WORDS));
    REQUIRE(spend_memory(MAX_EVALUATION_BYTES));
    bool other_paid_work = false;
    bool other_paid_memory = false;
    std::thread other([&] {
        EvalContext its_own;
        other_paid_work = spend_work(MAX_WORK_WORDS);
        other_paid_memory = spend_memory(MAX_EVALUATION_BYTES);
    });
    // The join orders the other thread's writes to the two flags before the reads below.
    other.join();
    CHECK(other_paid_work);
    CHECK(other_paid_memory);
    CHECK_FALSE(spend_work(1));
}

TEST_CASE("words of integers and sizes") {
    CHECK(words_of(Value::boolean(true)) == 1);
    CHECK(words_of(Value::integer(-1)) == 1);
    // Charged by kind, not by magnitude: an int128 zero costs two words, whereas a BigInt is
    // counted by its limbs.
    CHECK(words_of(Value::integer128(0)) == 2);
    CHECK(words_of(Value::big(BigInteger())) == 1);  // zero has no limb, and still costs a word
    CHECK(words_of(big_power_of_two(63)) == 1);
    CHECK(words_of(big_power_of_two(64)) == 2);
    CHECK(words_of(big_power_of_two(200)) == 4);

    struct Case {
        std::uint64_t size;
        std::uint64_t words;
    };
    // The expected words are size / 64 + 1, rounded down before the one is added, so 64 bits
    // already count as 2 words and 1000 as 15 + 1.
    const Case bits[] = {{0, 1}, {63, 1}, {64, 2}, {128, 3}, {1000, 16}};
    for (const Case& c : bits) {
        CAPTURE(c.size);
        CHECK(words_for_bits(c.size) == c.words);
    }
    // The same rule with 8 bytes to a word: 800 / 8 + 1 = 101.
    const Case bytes[] = {{0, 1}, {7, 1}, {8, 2}, {800, 101}};
    for (const Case& c : bytes) {
        CAPTURE(c.size);
        CHECK(words_for_bytes(c.size) == c.words);
    }
}

// The product level L(s) = 1 + floor(log2(s) / 4) steps up at 16, 256,
// 4096 and 65536 words: rows on both sides of its steps.
TEST_CASE("operation costs") {
    struct Case {
        std::string operation;
        std::uint64_t cost;
        std::uint64_t expected;
    };
    // A product costs 2 × (a + b) × L of the smaller operand, in either order: 15 x 1000 stays at
    // level 1. A power takes its level from half its words, so 30 words look up 15 and get level
    // 1, while 32 look up 16 and get level 2. Dividing by one word costs the plain sum of the
    // sizes, 10 + 1 + 10; a longer divisor multiplies it by 3 × L, hence 6 for 16 words.
    // Conversion turns bytes into words first: 300 / 8 + 1 = 38.
    const Case cases[] = {
        {"linear 3 + 4", linear_cost(3, 4), 7},
        {"product 1 x 1", product_cost(1, 1), 4},
        {"product 15 x 1000", product_cost(15, 1000), 2 * 1015},
        {"product 1000 x 15", product_cost(1000, 15), 2 * 1015},
        {"product 16 x 16", product_cost(16, 16), 2 * 32 * 2},
        {"product 255 x 300", product_cost(255, 300), 2 * 555 * 2},
        {"product 256 x 10000", product_cost(256, 10000), 2 * 10256 * 3},
        {"product 4096 x 4096", product_cost(4096, 4096), 2 * 8192 * 4},
        {"product 65536 x 65536", product_cost(65536, 65536), 2 * 131072 * 5},
        {"power of 1 word", power_cost(1), 2},
        {"power of 30 words", power_cost(30), 2 * 30 * 1},
        {"power of 32 words", power_cost(32), 2 * 32 * 2},
        {"power of 512 words", power_cost(512), 2 * 512 * 3},
        {"power of a million words", power_cost(1'000'000), 2 * 1'000'000 * 5},
        {"division by 1 word", division_cost(10, 1, 10), 21},
        {"division by 2 words", division_cost(10, 2, 9), 21 * 3},
        {"division by 16 words", division_cost(1000, 16, 985), 2001 * 6},
        {"conversion 1 word, 20 bytes", conversion_cost(1, 20), (1 + 3) * 4},
        {"conversion 16 words, 300 bytes", conversion_cost(16, 300), (16 + 38) * 4 * 2},
    };
    for (const Case& c : cases) {
        CAPTURE(c.operation);
        CHECK(c.cost == c.expected);
    }
}

TEST_CASE("integer_text_cost: nothing for the digits machine words hold") {
    struct Case {
        std::string digits;
        std::uint64_t cost;
    };
    // 38 nines are below 2**127, so they still fit an int128 and cost nothing; one more nine does
    // not fit. The text words follow the bytes rule above: 39 / 8 + 1 = 5 and 1000 / 8 + 1 = 126.
    const Case cases[] = {
        {"7", 0},
        {std::string(38, '9'), 0},
        {"1_000", 0},
        // 39 digits: fewer than 130 bits, 3 words; 5 words of text; level 1.
        {std::string(39, '9'), (3 + 5) * 4},
        // 1000 digits: fewer than 3323 bits, 52 words; 126 words of text; level 2.
        {std::string(1000, '1'), (52 + 126) * 4 * 2},
    };
    for (const Case& c : cases) {
        CAPTURE(c.digits.size());
        CHECK(integer_text_cost(IntegerText{false, c.digits}) == c.cost);
    }
}

TEST_CASE("the refusals") {
    // The argument ends up at the close of the message, so a caller passes the operation as the
    // user should read it. The memory refusal takes no argument and has an error kind of its own.
    const EvalError work = refused_work("2 ** 10000000");
    CHECK(work.kind == ErrorKind::NumberTooHigh);
    CHECK(work.message == "Sorry! I don't want to evaluate 2 ** 10000000");
    const EvalError memory = refused_memory();
    CHECK(memory.kind == ErrorKind::IterableTooLong);
    CHECK(memory.message == "Sorry, I will not evaluate something that takes that much memory.");
}

}  // TEST_SUITE
