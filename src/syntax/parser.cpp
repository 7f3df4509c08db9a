#include "parser.h"

#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "../core/builtin_names.h"
#include "../core/limits.h"
#include "../core/stack_guard.h"

namespace bse {

namespace {

// The handle a level returns when the parse has failed: the parser keeps
// the error, and a level passes the handle up without looking further, so
// that the success path returns one word in a register. No arena issues it:
// the front end refuses texts that could need that many nodes.
constexpr ExprRef FAILED = std::numeric_limits<ExprRef>::max();
static_assert(MAX_ARENA_TEXT_BYTES <= FAILED, "a node's handle is never FAILED");

// The binary operators of precedence climbing; precedence 0 marks the
// tokens that are none.
struct BinaryLevel {
    int precedence = 0;
    BinaryOperator op = BinaryOperator::Add;
};

constexpr std::size_t TOKEN_KIND_COUNT = static_cast<std::size_t>(TokenKind::Eof) + 1;

constexpr std::array<BinaryLevel, TOKEN_KIND_COUNT> make_binary_levels() {
    std::array<BinaryLevel, TOKEN_KIND_COUNT> levels{};
    const auto set = [&levels](TokenKind kind, int precedence, BinaryOperator op) {
        levels[static_cast<std::size_t>(kind)] = BinaryLevel{precedence, op};
    };
    set(TokenKind::Pipe, 1, BinaryOperator::BitOr);
    set(TokenKind::Caret, 2, BinaryOperator::BitXor);
    set(TokenKind::Amp, 3, BinaryOperator::BitAnd);
    set(TokenKind::LtLt, 4, BinaryOperator::LShift);
    set(TokenKind::GtGt, 4, BinaryOperator::RShift);
    set(TokenKind::Plus, 5, BinaryOperator::Add);
    set(TokenKind::Minus, 5, BinaryOperator::Sub);
    set(TokenKind::Star, 6, BinaryOperator::Mul);
    set(TokenKind::Slash, 6, BinaryOperator::Div);
    set(TokenKind::SlashSlash, 6, BinaryOperator::FloorDiv);
    set(TokenKind::Percent, 6, BinaryOperator::Mod);
    return levels;
}

constexpr std::array<BinaryLevel, TOKEN_KIND_COUNT> BINARY_LEVELS = make_binary_levels();

const BinaryLevel& binary_level(TokenKind kind) { return BINARY_LEVELS[static_cast<std::size_t>(kind)]; }

// The six ordering and equality tokens are declared in the order of their
// operators, so one subtraction maps them.
static_assert(static_cast<int>(TokenKind::GtEq) - static_cast<int>(TokenKind::EqEq) ==
              static_cast<int>(CompareOperator::GtE) - static_cast<int>(CompareOperator::Eq));
static_assert(static_cast<int>(TokenKind::LtEq) - static_cast<int>(TokenKind::EqEq) ==
              static_cast<int>(CompareOperator::LtE));

bool is_ordering(TokenKind kind) { return kind >= TokenKind::EqEq && kind <= TokenKind::GtEq; }

CompareOperator compare_operator_of(TokenKind kind) {
    return static_cast<CompareOperator>(static_cast<int>(kind) - static_cast<int>(TokenKind::EqEq));
}

// The unary operators of the sign tokens, by kind: one look-up for the
// operand that has none.
constexpr std::array<std::optional<UnaryOperator>, TOKEN_KIND_COUNT> make_signs() {
    std::array<std::optional<UnaryOperator>, TOKEN_KIND_COUNT> signs{};
    signs[static_cast<std::size_t>(TokenKind::Minus)] = UnaryOperator::Neg;
    signs[static_cast<std::size_t>(TokenKind::Plus)] = UnaryOperator::Pos;
    signs[static_cast<std::size_t>(TokenKind::Tilde)] = UnaryOperator::Invert;
    return signs;
}

constexpr std::array<std::optional<UnaryOperator>, TOKEN_KIND_COUNT> SIGNS = make_signs();

std::optional<UnaryOperator> sign_of(TokenKind kind) { return SIGNS[static_cast<std::size_t>(kind)]; }

std::uint8_t builtin_index(std::string_view name) {
    const std::optional<Builtin> builtin = find_builtin(name);
    return builtin ? static_cast<std::uint8_t>(*builtin) : NOT_A_BUILTIN;
}

using Refs = std::vector<ExprRef>;

// The items of the lists being parsed, shared by all levels as a stack: a
// level pushes its items above those of the levels around it and pops them
// when it makes its node. Kept per thread so that parsing a list allocates
// nothing; nothing a parse runs parses again on the same thread.
Refs& this_thread_pending_items() {
    thread_local Refs pending;
    return pending;
}

// Stacks deeper than this give their memory back after the parse.
constexpr std::size_t KEPT_PENDING_ITEMS = 4096;

// Each level is split in two: a lean descent that every nesting level
// passes through, and an out-of-line continuation (`finish_...`) entered
// only when the level's own syntax is present. The descent chain is what
// deep nesting stacks up, so its frames are kept to a few words.
class Parser {
public:
    Parser(const TokenList& tokens, std::string_view source, ExprBuilder& arena, Refs& pending,
           const ParseOptions& options)
        : cursor_(tokens.data()),
          last_(tokens.data() + tokens.size() - 1),
          source_(source),
          arena_(arena),
          pending_(pending),
          grammar_(options.grammar),
          max_depth_(options.nesting_depth) {}

    Result<ExprRef> parse_expression();

private:
    // --- the cursor: it stops at the final Eof and never moves back ---
    const Token& current() const { return *cursor_; }
    TokenKind kind() const { return cursor_->kind; }
    TokenKind next_kind() const { return cursor_ != last_ ? cursor_[1].kind : TokenKind::Eof; }
    bool check(TokenKind expected) const { return kind() == expected; }
    void advance() {
        if (cursor_ != last_) ++cursor_;
    }
    bool match(TokenKind expected) {
        if (!check(expected)) return false;
        advance();
        return true;
    }
    // Where the current token starts, and the one just consumed (which
    // opened the nesting level being entered).
    std::uint32_t here() const { return current().start; }
    std::uint32_t consumed() const { return cursor_[-1].start; }
    bool at_comparison() const;
    bool at_binary_operator(int min_precedence) const {
        const int precedence = binary_level(kind()).precedence;
        return precedence != 0 && precedence >= min_precedence;
    }

    // --- failures: each keeps its error, placed at the byte offset `at` of
    // the token at fault, and gives FAILED; built out of line and marked
    // cold, so that their strings never take room in the frames of the
    // recursive levels ---
    [[gnu::cold, gnu::noinline]] ExprRef refusal(std::string_view message, std::uint32_t at);
    [[gnu::cold, gnu::noinline]] ExprRef expected(TokenKind kind);
    [[gnu::cold, gnu::noinline]] ExprRef unexpected_token(const Token& token);
    [[gnu::cold, gnu::noinline]] ExprRef trailing_tokens();

    // --- the precedence levels, loosest first ---
    ExprRef parse_ternary();
    [[gnu::noinline]] ExprRef finish_ternary(ExprRef body);
    ExprRef parse_or();
    ExprRef parse_and();
    [[gnu::noinline]] ExprRef finish_bool_chain(BoolOperator op, ExprRef first);
    ExprRef parse_not();
    [[gnu::noinline]] ExprRef parse_negation();
    [[gnu::noinline]] ExprRef finish_comparison(ExprRef left);
    [[gnu::noinline]] ExprRef finish_comparison_chain(ExprRef first);
    ExprRef consume_compare(ExprRef left);
    ExprRef parse_binary(int min_precedence);
    [[gnu::noinline]] ExprRef finish_binary(int min_precedence, ExprRef left);
    ExprRef parse_unary();
    [[gnu::noinline]] ExprRef parse_signed(UnaryOperator sign);
    ExprRef parse_power();
    [[gnu::noinline]] ExprRef finish_power(ExprRef base);
    ExprRef parse_primary();
    [[gnu::noinline]] ExprRef finish_subscripts(ExprRef object);
    ExprRef parse_subscript(std::uint32_t at);
    ExprRef parse_slice_part();
    ExprRef parse_atom();
    [[gnu::noinline]] ExprRef parse_call(const Token& name);
    ExprRef add_literal(const Token& token);
    [[gnu::noinline]] ExprRef add_decoded_text(const Token& token);
    [[gnu::noinline]] ExprRef parse_bracketed(const Token& opening);
    // The displays and their continuations take where their opening bracket is.
    [[gnu::noinline]] ExprRef parse_list(std::uint32_t at);
    [[gnu::noinline]] ExprRef parse_parenthesized(std::uint32_t at);
    [[gnu::noinline]] ExprRef finish_tuple(ExprRef first, std::uint32_t at);
    [[gnu::noinline]] ExprRef parse_braced(std::uint32_t at);
    [[gnu::noinline]] ExprRef finish_set(ExprRef first, std::uint32_t at);
    [[gnu::noinline]] ExprRef parse_dict(ExprRef first_key, std::uint32_t at);
    [[gnu::noinline]] bool parse_items(TokenKind closing, std::size_t base);

    // --- node construction: each node is placed at the token that makes it
    // (an operator, a name, a literal, an opening bracket) ---
    ExprRef add(std::uint32_t at, ExprKind kind, std::uint8_t op, ExprRef left, ExprRef right, ExprRef third = 0) {
        return arena_.add_node(at, kind, op, left, right, third);
    }
    ExprRef none_at(std::uint32_t at) { return arena_.add_scalar(at, ValueKind::None, 0); }
    // A node whose items are the pending ones from `base` up, which it pops.
    ExprRef add_pending(std::uint32_t at, ExprKind kind, std::uint8_t op, std::size_t base, ExprRef third = 0) {
        const std::span<const ExprRef> items = std::span(pending_).subspan(base);
        const ExprRef node =
            kind == ExprKind::Dict ? arena_.add_dict(at, items) : arena_.add_with_items(at, kind, op, items, third);
        pending_.resize(base);
        return node;
    }

    const Token* cursor_;
    const Token* last_;  // the Eof
    std::string_view source_;
    ExprBuilder& arena_;
    Refs& pending_;
    Grammar grammar_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::optional<EvalError> error_;
};

// ==, !=, <, >, <=, >=, in, is, and `not` directly before `in`.
bool Parser::at_comparison() const {
    const TokenKind k = kind();
    return is_ordering(k) || k == TokenKind::In || k == TokenKind::Is ||
           (k == TokenKind::Not && next_kind() == TokenKind::In);
}

ExprRef Parser::refusal(std::string_view message, std::uint32_t at) {
    error_ = EvalError::invalid(std::string(message));
    error_->position = at;
    return FAILED;
}

ExprRef Parser::expected(TokenKind kind) {
    return refusal("Sorry, expected " + std::string(token_kind_name(kind)) + " but found " + render_token(current()),
                   here());
}

ExprRef Parser::unexpected_token(const Token& token) {
    return refusal("Sorry, unexpected token " + render_token(token) + " in expression '" + std::string(source_) + "'",
                   token.start);
}

ExprRef Parser::trailing_tokens() {
    return refusal("Sorry, unexpected trailing tokens in expression '" + std::string(source_) + "'", here());
}

// expression -> ternary Eof
Result<ExprRef> Parser::parse_expression() {
    ExprRef root = parse_ternary();
    if (root != FAILED && !check(TokenKind::Eof)) root = trailing_tokens();
    if (root == FAILED) return std::move(*error_);
    return root;
}

// ternary -> or_test ['if' or_test 'else' ternary]
ExprRef Parser::parse_ternary() {
    const ExprRef body = parse_or();
    if (body == FAILED || !check(TokenKind::If)) return body;
    return finish_ternary(body);
}

ExprRef Parser::finish_ternary(ExprRef body) {
    const std::uint32_t at = here();
    advance();  // the `if`
    const ExprRef test = parse_or();
    if (test == FAILED) return FAILED;
    if (!match(TokenKind::Else)) return refusal("Sorry, ternary expression missing 'else'", here());
    const NestingLevel level(depth_);
    if (level.too_deep(max_depth_)) return refusal(TOO_DEEPLY_NESTED, consumed());
    const ExprRef orelse = parse_ternary();
    if (orelse == FAILED) return FAILED;
    return add(at, ExprKind::IfExp, 0, test, body, orelse);
}

// or_test -> and_test {'or' and_test}
ExprRef Parser::parse_or() {
    const ExprRef first = parse_and();
    if (first == FAILED || !check(TokenKind::Or)) return first;
    return finish_bool_chain(BoolOperator::Or, first);
}

// and_test -> not_test {'and' not_test}
ExprRef Parser::parse_and() {
    const ExprRef first = parse_not();
    if (first == FAILED || !check(TokenKind::And)) return first;
    return finish_bool_chain(BoolOperator::And, first);
}

// One node for the whole chain, however long.
ExprRef Parser::finish_bool_chain(BoolOperator op, ExprRef first) {
    const TokenKind joiner = op == BoolOperator::Or ? TokenKind::Or : TokenKind::And;
    const std::uint32_t at = here();
    const std::size_t base = pending_.size();
    pending_.push_back(first);
    while (match(joiner)) {
        const ExprRef operand = op == BoolOperator::Or ? parse_and() : parse_not();
        if (operand == FAILED) return FAILED;
        pending_.push_back(operand);
    }
    return add_pending(at, ExprKind::BoolOp, static_cast<std::uint8_t>(op), base);
}

// not_test -> 'not' not_test | binary [comp_op binary]
ExprRef Parser::parse_not() {
    if (check(TokenKind::Not)) return parse_negation();
    const ExprRef left = parse_binary(1);
    if (left == FAILED || !at_comparison()) return left;
    return finish_comparison(left);
}

ExprRef Parser::parse_negation() {
    const std::uint32_t at = here();
    advance();  // the `not`
    const NestingLevel level(depth_);
    if (level.too_deep(max_depth_)) return refusal(TOO_DEEPLY_NESTED, at);
    const ExprRef operand = parse_not();
    if (operand == FAILED) return FAILED;
    return add(at, ExprKind::UnaryOp, static_cast<std::uint8_t>(UnaryOperator::Not), operand, 0);
}

ExprRef Parser::finish_comparison(ExprRef left) {
    const ExprRef comparison = consume_compare(left);
    if (comparison == FAILED || !at_comparison()) return comparison;
    if (grammar_ == Grammar::Plain) return refusal("Sorry, chained comparisons are not supported", here());
    return finish_comparison_chain(comparison);
}

// One node for the whole chain, placed at its first operator; each
// comparison takes the previous one's right operand as its left, so that
// the walk evaluates every operand once.
ExprRef Parser::finish_comparison_chain(ExprRef first) {
    const std::size_t base = pending_.size();
    pending_.push_back(first);
    while (at_comparison()) {
        const ExprRef comparison = consume_compare(arena_.right_of(pending_.back()));
        if (comparison == FAILED) return FAILED;
        pending_.push_back(comparison);
    }
    return add_pending(arena_.position_of(first), ExprKind::CompareChain, 0, base);
}

// comp_op -> '==' | '!=' | '<' | '>' | '<=' | '>=' | 'in' | 'not' 'in' | 'is' ['not']
ExprRef Parser::consume_compare(ExprRef left) {
    const TokenKind first = kind();
    const std::uint32_t at = here();
    advance();
    BinaryOperator membership = BinaryOperator::In;
    if (first == TokenKind::Not) {
        advance();  // the `in` that makes it a comparison
        membership = BinaryOperator::NotIn;
    } else if (first == TokenKind::Is) {
        membership = match(TokenKind::Not) ? BinaryOperator::IsNot : BinaryOperator::Is;
    }
    const ExprRef right = parse_binary(1);
    if (right == FAILED) return FAILED;
    if (is_ordering(first))
        return add(at, ExprKind::Compare, static_cast<std::uint8_t>(compare_operator_of(first)), left, right);
    return add(at, ExprKind::BinOp, static_cast<std::uint8_t>(membership), left, right);
}

// binary -> unary {binop binary}, by precedence climbing
ExprRef Parser::parse_binary(int min_precedence) {
    const ExprRef left = parse_unary();
    if (left == FAILED || !at_binary_operator(min_precedence)) return left;
    return finish_binary(min_precedence, left);
}

// Operators of one level loop here instead of recursing, so long
// left-associative chains stay shallow.
ExprRef Parser::finish_binary(int min_precedence, ExprRef left) {
    while (at_binary_operator(min_precedence)) {
        const BinaryLevel level = binary_level(kind());
        const std::uint32_t at = here();
        advance();
        const ExprRef right = parse_binary(level.precedence + 1);
        if (right == FAILED) return FAILED;
        left = add(at, ExprKind::BinOp, static_cast<std::uint8_t>(level.op), left, right);
    }
    return left;
}

// unary -> ('+' | '-' | '~') unary | power
ExprRef Parser::parse_unary() {
    if (const std::optional<UnaryOperator> sign = sign_of(kind())) return parse_signed(*sign);
    return parse_power();
}

ExprRef Parser::parse_signed(UnaryOperator sign) {
    const std::uint32_t at = here();
    advance();  // the sign
    const NestingLevel level(depth_);
    if (level.too_deep(max_depth_)) return refusal(TOO_DEEPLY_NESTED, at);
    const ExprRef operand = parse_unary();
    if (operand == FAILED) return FAILED;
    return add(at, ExprKind::UnaryOp, static_cast<std::uint8_t>(sign), operand, 0);
}

// power -> primary ['**' unary]: right-associative, and binds tighter than
// a sign on its left (-2 ** 2 is -(2 ** 2))
ExprRef Parser::parse_power() {
    const ExprRef base = parse_primary();
    if (base == FAILED || !check(TokenKind::StarStar)) return base;
    return finish_power(base);
}

ExprRef Parser::finish_power(ExprRef base) {
    const std::uint32_t at = here();
    advance();  // the `**`
    const NestingLevel level(depth_);
    if (level.too_deep(max_depth_)) return refusal(TOO_DEEPLY_NESTED, at);
    const ExprRef exponent = parse_unary();
    if (exponent == FAILED) return FAILED;
    return add(at, ExprKind::BinOp, static_cast<std::uint8_t>(BinaryOperator::Pow), base, exponent);
}

// primary -> atom {'[' subscript ']'}, subscripts in the extended grammar only
ExprRef Parser::parse_primary() {
    const ExprRef atom = parse_atom();
    if (atom == FAILED || !check(TokenKind::LBracket)) return atom;
    if (grammar_ == Grammar::Plain) return refusal("Sorry, subscript/indexing is not supported", here());
    return finish_subscripts(atom);
}

// Each subscript is a level of nesting (the walk recurses through the
// chain), placed at its opening bracket.
ExprRef Parser::finish_subscripts(ExprRef object) {
    std::size_t levels = 0;
    while (check(TokenKind::LBracket)) {
        const std::uint32_t at = here();
        advance();  // the `[`
        const NestingLevel level(depth_);
        if (level.too_deep(max_depth_ - levels++)) return refusal(TOO_DEEPLY_NESTED, at);
        const ExprRef index = parse_subscript(at);
        if (index == FAILED) return FAILED;
        if (!match(TokenKind::RBracket)) return expected(TokenKind::RBracket);
        object = add(at, ExprKind::Subscript, 0, object, index);
    }
    return object;
}

// subscript -> ternary | [ternary] ':' [ternary] [':' [ternary]]; a part
// left out is None, as in Python.
ExprRef Parser::parse_subscript(std::uint32_t at) {
    const ExprRef lower = parse_slice_part();
    if (lower == FAILED || !match(TokenKind::Colon)) return lower;
    const ExprRef upper = parse_slice_part();
    if (upper == FAILED) return FAILED;
    const ExprRef step = match(TokenKind::Colon) ? parse_slice_part() : none_at(here());
    if (step == FAILED) return FAILED;
    return add(at, ExprKind::Slice, 0, lower, upper, step);
}

ExprRef Parser::parse_slice_part() {
    if (check(TokenKind::Colon) || check(TokenKind::RBracket)) return none_at(here());
    return parse_ternary();
}

// atom -> literal | name | call | group | list | dict | set
ExprRef Parser::parse_atom() {
    const Token& token = current();
    advance();
    switch (token.kind) {
        case TokenKind::IntLit:
        case TokenKind::Int128Lit:
        case TokenKind::BigIntLit:
        case TokenKind::FloatLit:
        case TokenKind::StrLit:
        case TokenKind::BoolLit:
        case TokenKind::NoneLit: return add_literal(token);
        case TokenKind::Ident:
            if (check(TokenKind::LParen)) return parse_call(token);
            return arena_.add_name(token.start, token.text);
        case TokenKind::LParen:
        case TokenKind::LBracket:
        case TokenKind::LBrace: return parse_bracketed(token);
        case TokenKind::Eof: return refusal("Sorry, unexpected end of expression", token.start);
        case TokenKind::Plus:
        case TokenKind::Minus:
        case TokenKind::Star:
        case TokenKind::Slash:
        case TokenKind::SlashSlash:
        case TokenKind::Percent:
        case TokenKind::StarStar:
        case TokenKind::Amp:
        case TokenKind::Pipe:
        case TokenKind::Caret:
        case TokenKind::Tilde:
        case TokenKind::LtLt:
        case TokenKind::GtGt:
        case TokenKind::EqEq:
        case TokenKind::BangEq:
        case TokenKind::Lt:
        case TokenKind::Gt:
        case TokenKind::LtEq:
        case TokenKind::GtEq:
        case TokenKind::And:
        case TokenKind::Or:
        case TokenKind::Not:
        case TokenKind::In:
        case TokenKind::Is:
        case TokenKind::RParen:
        case TokenKind::RBracket:
        case TokenKind::RBrace:
        case TokenKind::Comma:
        case TokenKind::Colon:
        case TokenKind::If:
        case TokenKind::Else: break;
    }
    return unexpected_token(token);
}

// The seven literal kinds. Only a string with escapes and the integers too
// wide for a node need work beyond copying the token's view or bits.
ExprRef Parser::add_literal(const Token& token) {
    const std::uint32_t at = token.start;
    if (token.kind == TokenKind::IntLit) return arena_.add_scalar(at, ValueKind::Int, token.bits);
    if (token.kind == TokenKind::FloatLit) return arena_.add_scalar(at, ValueKind::Float, token.bits);
    if (token.kind == TokenKind::BoolLit) return arena_.add_scalar(at, ValueKind::Bool, token.bits);
    if (token.kind == TokenKind::NoneLit) return arena_.add_scalar(at, ValueKind::None, 0);
    if (token.kind == TokenKind::StrLit)
        return token.has_escapes ? add_decoded_text(token) : arena_.add_str(at, token.text);
    return arena_.add_constant(at, token_value(token));  // Int128Lit, BigIntLit
}

ExprRef Parser::add_decoded_text(const Token& token) {
    std::string text;
    append_string_content(text, token.text);
    if (!arena_.has_room_for(text.size())) {
        error_ = text_too_long();
        error_->position = token.start;
        return FAILED;
    }
    return arena_.add_decoded_str(token.start, text);
}

// call -> Ident '(' [items] ')'
ExprRef Parser::parse_call(const Token& name) {
    advance();  // the `(`
    const NestingLevel level(depth_);
    if (level.too_deep(max_depth_)) return refusal(TOO_DEEPLY_NESTED, consumed());
    const std::size_t base = pending_.size();
    if (!parse_items(TokenKind::RParen, base)) return FAILED;
    const std::uint8_t builtin = builtin_index(name.text);
    const ExprRef function = arena_.add_name(name.start, name.text);
    return add_pending(name.start, ExprKind::Call, builtin, base, function);
}

// The brackets open a nesting level; the opening one is already consumed.
ExprRef Parser::parse_bracketed(const Token& opening) {
    const NestingLevel level(depth_);
    if (level.too_deep(max_depth_)) return refusal(TOO_DEEPLY_NESTED, opening.start);
    if (opening.kind == TokenKind::LParen) return parse_parenthesized(opening.start);
    if (opening.kind == TokenKind::LBrace) return parse_braced(opening.start);
    return parse_list(opening.start);
}

// list -> '[' [items] ']'
ExprRef Parser::parse_list(std::uint32_t at) {
    const std::size_t base = pending_.size();
    if (!parse_items(TokenKind::RBracket, base)) return FAILED;
    return add_pending(at, ExprKind::List, 0, base);
}

// group -> '(' ')' | '(' ternary ')' | '(' ternary ',' [items] ')':
// parentheses alone only group and build no node
ExprRef Parser::parse_parenthesized(std::uint32_t at) {
    if (match(TokenKind::RParen)) return add_pending(at, ExprKind::Tuple, 0, pending_.size());
    const ExprRef first = parse_ternary();
    if (first == FAILED) return FAILED;
    if (check(TokenKind::Comma)) return finish_tuple(first, at);
    if (!match(TokenKind::RParen)) return expected(TokenKind::RParen);
    return first;
}

ExprRef Parser::finish_tuple(ExprRef first, std::uint32_t at) {
    const std::size_t base = pending_.size();
    pending_.push_back(first);
    if (!parse_items(TokenKind::RParen, base)) return FAILED;
    return add_pending(at, ExprKind::Tuple, 0, base);
}

// braced -> '{' '}' | '{' ternary ':' ternary {',' ternary ':' ternary} [','] '}'
//         | '{' ternary [',' items] '}'
ExprRef Parser::parse_braced(std::uint32_t at) {
    if (match(TokenKind::RBrace)) return add_pending(at, ExprKind::Dict, 0, pending_.size());
    const ExprRef first = parse_ternary();
    if (first == FAILED) return FAILED;
    if (match(TokenKind::Colon)) return parse_dict(first, at);
    return finish_set(first, at);
}

ExprRef Parser::finish_set(ExprRef first, std::uint32_t at) {
    const std::size_t base = pending_.size();
    pending_.push_back(first);
    if (!parse_items(TokenKind::RBrace, base)) return FAILED;
    return add_pending(at, ExprKind::Set, 0, base);
}

// The pairs of a dict display after its first key and colon, pending as
// key, value, key, value...
ExprRef Parser::parse_dict(ExprRef first_key, std::uint32_t at) {
    const std::size_t base = pending_.size();
    pending_.push_back(first_key);
    for (;;) {
        const ExprRef value = parse_ternary();
        if (value == FAILED) return FAILED;
        pending_.push_back(value);
        if (!match(TokenKind::Comma) || check(TokenKind::RBrace)) break;
        const ExprRef key = parse_ternary();
        if (key == FAILED) return FAILED;
        pending_.push_back(key);
        if (!match(TokenKind::Colon)) return expected(TokenKind::Colon);
    }
    if (!match(TokenKind::RBrace)) return expected(TokenKind::RBrace);
    return add_pending(at, ExprKind::Dict, 0, base);
}

// items -> ternary {',' ternary} [','] closing, pending from `base` up
// and continuing after the elements already pending there; with none, the
// list may be empty. False when the parse has failed.
bool Parser::parse_items(TokenKind closing, std::size_t base) {
    if (pending_.size() == base) {
        if (match(closing)) return true;
        const ExprRef element = parse_ternary();
        if (element == FAILED) return false;
        pending_.push_back(element);
    }
    while (match(TokenKind::Comma)) {
        if (check(closing)) break;
        const ExprRef element = parse_ternary();
        if (element == FAILED) return false;
        pending_.push_back(element);
    }
    if (match(closing)) return true;
    expected(closing);
    return false;
}

}  // namespace

EvalError text_too_long() {
    return EvalError::with_message(ErrorKind::IterableTooLong, "Sorry, I will not evaluate something that long.");
}

Result<ExprRef> parse(const TokenList& tokens, std::string_view source, ExprBuilder& arena, const ParseOptions& options) {
    Refs& pending = this_thread_pending_items();
    pending.clear();
    Result<ExprRef> root = Parser(tokens, source, arena, pending, options).parse_expression();
    if (pending.capacity() > KEPT_PENDING_ITEMS) Refs().swap(pending);
    return root;
}

}  // namespace bse
