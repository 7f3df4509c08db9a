"""Random expressions whose meaning is Python's, and the comparison of
fast_eval with Python's own eval on them.

The generator writes expressions over integers of every width, floats, texts,
comparisons, `and`/`or`/`not`, conditionals, list, tuple and dict displays
(of up to 40 members, with keys of every kind) and the built-ins `len`, `abs`, `round`,
`min`, `max` and `str`. Where the language deliberately departs from Python
(its limits, NaN without identity, text repetition counts beyond 64 bits,
...) the two cannot agree, so every expression is first run through a
guarded copy of itself: each operator and call goes through a function that
applies Python's own operation but gives up with `OutsideSharedMeaning` when
its operands fall into one of those departures. Expressions that give up are
counted, not compared. Where both fail, the class of fast_eval's error is
the one the guarded run's error stands for.

The one random-expression generator of the tests: test_differential.py and
tools/differential.py draw every kind of value; test_parser.py draws numbers
and truth values with more redundant parentheses, for precedence and
grouping.
"""

import math
import operator
import random
import warnings
from dataclasses import dataclass, field

import simpleeval

from bron_simpleeval import fast_eval
from conftest import same_value

# Values of `names`, visible to both sides.
NAMES = {
    "i": 5,
    "j": -(2**70) + 3,
    "k": 2**200 - 1,
    "m": -(2**63),
    "b": True,
    "f": 2.5,
    "g": -0.0,
    "s": "ab\u20ac",
    "e": "",
    "n": None,
}
NAME_TYPES = {name: type(value).__name__ for name, value in NAMES.items()}

MAX_TEXT_CHARS = 100000
MAX_POWER_OPERAND = 4000000
MAX_SHIFT_COUNT = 10000
PYTHON_INT_DIGITS = 4300


# ---------------------------------------------------------------- the tree

# Binding strength, weakest first, as in Python's grammar.
IF_EXP, OR, AND, NOT, COMPARE, BIT_OR, BIT_XOR, BIT_AND, SHIFT, ADD, MUL, UNARY, POWER, ATOM = range(14)

BINARY_STRENGTH = {
    "|": BIT_OR, "^": BIT_XOR, "&": BIT_AND, "<<": SHIFT, ">>": SHIFT,
    "+": ADD, "-": ADD, "*": MUL, "/": MUL, "//": MUL, "%": MUL, "**": POWER,
}
COMPARISONS = ("==", "!=", "<", "<=", ">", ">=", "in", "not in")


@dataclass
class Node:
    """One expression: `kind` says how `parts` are read."""

    kind: str  # atom, unary, binary, compare, not, boolop, ifexp, call, list, tuple, dict
    text: str = ""  # the atom's source, the operator or the called name
    parts: list = field(default_factory=list)


def strength(node):
    if node.kind in ("atom", "call", "list", "tuple", "dict"):
        return ATOM
    if node.kind == "unary":
        return UNARY
    if node.kind == "binary":
        return BINARY_STRENGTH[node.text]
    if node.kind == "compare":
        return COMPARE
    if node.kind == "not":
        return NOT
    if node.kind == "boolop":
        return OR if node.text == "or" else AND
    return IF_EXP


class Writer:
    """Writes a tree as text, with only the parentheses the grammar needs,
    plus now and then a redundant pair. `guarded` writes every operator and
    call as a call of the guard functions instead."""

    def __init__(self, rng, guarded, grouping=0.05, result_dicts=frozenset()):
        self.rng = rng
        self.guarded = guarded
        self.grouping = grouping  # the chance of a redundant pair of parentheses
        self.result_dicts = result_dicts  # ids of the dict displays that result_dicts() found

    def space(self):
        return " " if self.guarded else self.rng.choice(("", " ", " ", "  "))

    def wrap(self, node, weakest):
        text = self.write(node)
        if strength(node) < weakest or (not self.guarded and self.rng.random() < self.grouping):
            return "(" + text + ")"
        return text

    def write(self, node):
        return getattr(self, "write_" + node.kind)(node)

    def write_atom(self, node):
        return node.text

    def write_unary(self, node):
        if self.guarded:
            return f"_unary({node.text!r}, {self.write(node.parts[0])})"
        return node.text + self.wrap(node.parts[0], UNARY)

    def write_binary(self, node):
        left, right = node.parts
        if self.guarded:
            return f"_binary({node.text!r}, {self.write(left)}, {self.write(right)})"
        level = BINARY_STRENGTH[node.text]
        if node.text == "**":  # right-associative; a signed exponent needs no parentheses
            left_text, right_text = self.wrap(left, ATOM), self.wrap(right, UNARY)
        else:
            left_text, right_text = self.wrap(left, level), self.wrap(right, level + 1)
        gap = self.space()
        return left_text + gap + node.text + gap + right_text

    def write_compare(self, node):
        left, right = node.parts
        if self.guarded:
            return f"_compare({node.text!r}, {self.write(left)}, {self.write(right)})"
        gap = " " if node.text[0].isalpha() else self.space()
        return self.wrap(left, COMPARE + 1) + gap + node.text + gap + self.wrap(right, COMPARE + 1)

    def write_not(self, node):
        return "not " + self.wrap(node.parts[0], NOT)

    def write_boolop(self, node):
        level = strength(node)
        return f" {node.text} ".join(self.wrap(part, level + 1) for part in node.parts)

    def write_ifexp(self, node):
        body, test, orelse = node.parts
        return (self.wrap(body, OR) + " if " + self.wrap(test, OR) + " else " + self.wrap(orelse, IF_EXP))

    def arguments(self, parts):
        return ("," + self.space()).join(self.wrap(part, IF_EXP) for part in parts)

    def write_call(self, node):
        if self.guarded:
            return "_call(" + ", ".join([repr(node.text)] + [self.write(part) for part in node.parts]) + ")"
        return node.text + "(" + self.arguments(node.parts) + ")"

    def write_list(self, node):
        return "[" + self.arguments(node.parts) + "]"

    def write_tuple(self, node):
        if len(node.parts) == 1:
            return "(" + self.wrap(node.parts[0], IF_EXP) + ",)"
        return "(" + self.arguments(node.parts) + ")"

    def write_dict(self, node):
        if self.guarded:
            guard = "_result_dict(" if id(node) in self.result_dicts else "_dict("
            return guard + ", ".join(self.write(part) for part in node.parts) + ")"
        pairs = zip(node.parts[0::2], node.parts[1::2])
        gap = self.space()
        return "{" + ("," + gap).join(self.wrap(k, IF_EXP) + ":" + gap + self.wrap(v, IF_EXP) for k, v in pairs) + "}"


# ---------------------------------------------------------------- generation

TEXT_ALPHABET = "abcxyz AZ09\u00e9\u20ac\u4e2d+-"
INTERESTING_INTS = [
    0, 1, 2, 3, 7, 10, 255, 256, 1000, 4000000, 4000001,
    2**31 - 1, 2**31, 2**53, 2**53 + 1, 2**62, 2**63 - 1, 2**63, 2**64 - 1, 2**64,
    2**100, 2**127 - 1, 2**127, 2**128, 2**128 + 1, 2**200 + 12345, 10**40, 2**1023, 2**1024,
]
INTERESTING_FLOATS = [
    0.0, 0.5, 1.0, 1.5, 2.5, 0.1, 3.14159, 100.0, 1e16, 1e-5, 1e-7, 1e22, 1e300, 1e308,
    1.7976931348623157e308, 5e-324, 2.2250738585072014e-308, 9007199254740993.0, 123456.789,
]


# Dict keys of the kinds a dict display's build tells apart: short texts,
# which a dict of distinct ones copies from a pattern; texts past the 64
# bytes of a kept key (a character of TEXT_ALPHABET takes up to 3); a few
# texts often repeated; and the text of name `s`.
SHORT_KEY_TEXTS = [f"k{serial}" for serial in range(44)] + ["", "\u00e9", "ab\u20ac", "a" * 64]
LONG_KEY_TEXTS = ["a" * 65, "\u20ac" * 22, "z" * 100]
REPEATED_KEY_TEXTS = ["a", "b", "ab\u20ac"]
# Most displays hold up to SHORT_DISPLAY members; now and then one holds up
# to WIDEST_DISPLAY, or as many as make a dict of text keys stand at the
# edges of its table's sizes (5, 6, 8 and 10 entries).
SHORT_DISPLAY = 3
WIDEST_DISPLAY = 40
WIDE_DISPLAY_CHANCE = 0.25

# The kinds of value an expression of any type is drawn from (int twice as often).
ALL_KINDS = ("int", "int", "float", "str", "bool", "list", "tuple", "dict", "none")


class Generator:
    def __init__(self, rng, max_depth=4, kinds=ALL_KINDS):
        self.rng = rng
        self.max_depth = max_depth
        self.kinds = kinds
        self.inside_wide = False  # drawing the members of a wide display

    # -- atoms

    def int_literal(self):
        rng = self.rng
        value = rng.choice(INTERESTING_INTS) if rng.random() < 0.6 else rng.getrandbits(rng.choice((4, 16, 40, 64, 90, 128, 150)))
        style = rng.random()
        if style < 0.6 or value == 0:
            digits = str(value)
            prefix = ""
        else:
            prefix, digits = rng.choice((("0x", format(value, "x")), ("0X", format(value, "X")), ("0o", format(value, "o")), ("0b", format(value, "b"))))
        if len(digits) > 1 and rng.random() < 0.2:
            cut = rng.randrange(1, len(digits))
            digits = digits[:cut] + "_" + digits[cut:]
        if prefix and rng.random() < 0.1:
            digits = "_" + digits
        return Node("atom", prefix + digits)

    def float_literal(self):
        rng = self.rng
        value = rng.choice(INTERESTING_FLOATS) if rng.random() < 0.7 else rng.uniform(0, 1000)
        text = repr(value)
        if rng.random() < 0.15:
            text = rng.choice((".5", "5.", "1E5", "2.5e-3", "1e999", "1e-400", "0.000", "12e+2"))
        return Node("atom", text)

    def text_literal(self):
        rng = self.rng
        text = "".join(rng.choice(TEXT_ALPHABET) for _ in range(rng.choice((0, 1, 1, 2, 3, 5))))
        quote = rng.choice("'\"")
        return Node("atom", quote + text + quote)

    def name_of(self, type_name):
        choices = [n for n, t in NAME_TYPES.items() if t == type_name]
        return Node("atom", self.rng.choice(choices)) if choices else None

    def atom(self, want):
        rng = self.rng
        if want in ("int", "float", "str") and rng.random() < 0.2:
            return self.name_of(want)
        if want == "int":
            return self.int_literal()
        if want == "float":
            return self.float_literal()
        if want == "str":
            return self.text_literal()
        if want == "bool":
            return Node("atom", rng.choice(("True", "False", "b")))
        if want == "none":
            return Node("atom", rng.choice(("None", "n")))
        return self.atom(rng.choice(("int", "float", "str", "bool")))

    # -- compound expressions

    def expression(self, want="any", depth=0):
        rng = self.rng
        if want == "any" or rng.random() < 0.06:  # now and then the wrong type, for failures
            want = rng.choice(self.kinds)
        if depth >= self.max_depth and want not in ("list", "tuple", "dict"):
            return self.atom(want)
        if depth > 0 and rng.random() < 0.2 and want not in ("list", "tuple", "dict"):
            return self.atom(want)
        return getattr(self, "make_" + want)(depth + 1)

    def common(self, want, depth):
        """Productions that give any type: conditionals, and/or, min/max."""
        rng = self.rng
        pick = rng.randrange(3)
        if pick == 0:
            return Node("ifexp", parts=[self.expression(want, depth), self.expression("any", depth), self.expression(want, depth)])
        if pick == 1:
            count = rng.choice((2, 2, 3))
            return Node("boolop", rng.choice(("and", "or")), [self.expression(want, depth) for _ in range(count)])
        name = rng.choice(("min", "max"))
        if rng.random() < 0.3:
            return Node("call", name, [Node(rng.choice(("list", "tuple")), parts=[self.expression(want, depth) for _ in range(rng.randint(0, 3))])])
        return Node("call", name, [self.expression(want, depth) for _ in range(rng.choice((1, 2, 2, 3, 3)))])

    def make_int(self, depth):
        rng = self.rng
        pick = rng.random()
        if pick < 0.35:
            op = rng.choice(("+", "-", "*", "//", "%", "&", "|", "^", "+", "-", "*"))
            return Node("binary", op, [self.expression("int", depth), self.expression("int", depth)])
        if pick < 0.45:
            return Node("binary", rng.choice(("<<", ">>")), [self.expression("int", depth), self.small_int(depth, 0, 80)])
        if pick < 0.52:
            return Node("binary", "**", [self.expression("int", depth), self.small_int(depth, 0, 12)])
        if pick < 0.62:
            return Node("unary", rng.choice(("-", "+", "~", "-")), [self.expression("int", depth)])
        if pick < 0.68:
            return Node("call", "abs", [self.expression("int", depth)])
        if pick < 0.75:
            return Node("call", "len", [self.expression(rng.choice(("str", "list", "tuple", "dict")), depth)])
        if pick < 0.79:
            return Node("call", "round", [self.expression("int", depth), self.small_int(depth, -25, 3)])
        return self.common("int", depth)

    def small_int(self, depth, low, high):
        if self.rng.random() < 0.7:
            value = self.rng.randint(low, high)
            return Node("atom", str(value)) if value >= 0 else Node("unary", "-", [Node("atom", str(-value))])
        return self.expression("int", depth)

    def make_float(self, depth):
        rng = self.rng
        pick = rng.random()
        if pick < 0.45:
            op = rng.choice(("+", "-", "*", "/", "//", "%", "/"))
            kinds = rng.choice((("float", "float"), ("float", "int"), ("int", "float"), ("int", "int")))
            return Node("binary", op, [self.expression(kinds[0], depth), self.expression(kinds[1], depth)])
        if pick < 0.55:
            base = self.expression(rng.choice(("float", "int")), depth)
            exponent = self.expression("float", depth) if rng.random() < 0.5 else self.small_int(depth, -4, 6)
            return Node("binary", "**", [base, exponent])
        if pick < 0.65:
            return Node("unary", rng.choice(("-", "+")), [self.expression("float", depth)])
        if pick < 0.72:
            return Node("call", "abs", [self.expression("float", depth)])
        if pick < 0.78:
            return Node("call", "round", [self.expression("float", depth), self.small_int(depth, -6, 14)])
        return self.common("float", depth)

    def make_bool(self, depth):
        rng = self.rng
        pick = rng.random()
        if pick < 0.5:
            op = rng.choice(COMPARISONS)
            if op in ("in", "not in"):
                container = rng.choice(("str", "list", "tuple", "dict"))
                sought = "str" if container == "str" and rng.random() < 0.8 else rng.choice(("int", "str", "float", "bool"))
                return Node("compare", op, [self.expression(sought, depth), self.expression(container, depth)])
            kind = rng.choice(("int", "float", "str", "list", "tuple", "bool", "int"))
            other = kind if rng.random() < 0.8 else rng.choice(("int", "float", "str", "none"))
            return Node("compare", op, [self.expression(kind, depth), self.expression(other, depth)])
        if pick < 0.65:
            return Node("not", parts=[self.expression("any", depth)])
        return self.common("bool", depth)

    def make_str(self, depth):
        rng = self.rng
        pick = rng.random()
        if pick < 0.3:
            return Node("binary", "+", [self.expression("str", depth), self.expression("str", depth)])
        if pick < 0.45:
            parts = [self.expression("str", depth), self.small_int(depth, -2, 4)]
            return Node("binary", "*", parts if rng.random() < 0.7 else parts[::-1])
        if pick < 0.65:
            return Node("call", "str", [self.expression("any", depth)])
        return self.common("str", depth)

    def members(self, depth, member):
        """`member(depth)` for each member of a display. A wide display's
        members are shallower, and hold no wide display themselves, so that
        the expected size of a tree stays bounded."""
        rng = self.rng
        if self.inside_wide or rng.random() >= WIDE_DISPLAY_CHANCE:
            return [member(depth) for _ in range(rng.randint(0, SHORT_DISPLAY))]
        count = rng.choice((rng.randint(4, 10), rng.randint(0, WIDEST_DISPLAY)))
        self.inside_wide = True
        try:
            return [member(max(depth, self.max_depth - 2)) for _ in range(count)]
        finally:
            self.inside_wide = False

    def make_list(self, depth):
        return Node("list", parts=self.members(depth, lambda d: self.expression("any", d)))

    def make_tuple(self, depth):
        return Node("tuple", parts=self.members(depth, lambda d: self.expression("any", d)))

    def make_dict(self, depth):
        key = self.rng.choice((self.distinct_text_key, self.any_key))
        keys = []

        def entry(d):
            keys.append(key(d, keys))
            return [keys[-1], self.expression("any", d)]

        return Node("dict", parts=[part for pair in self.members(depth, entry) for part in pair])

    @staticmethod
    def text_key(text):
        return Node("atom", repr(text))

    def distinct_text_key(self, depth, earlier):
        """A short text no earlier key of the dict has, while there is one."""
        taken = {key.text for key in earlier}
        unused = [text for text in SHORT_KEY_TEXTS if repr(text) not in taken]
        return self.text_key(self.rng.choice(unused or SHORT_KEY_TEXTS))

    def any_key(self, depth, earlier):
        """A key of any kind: texts, repeats, ints, names and displays, tuples
        among them and lists and dicts, which Python refuses."""
        rng = self.rng
        pick = rng.random()
        if pick < 0.1 and earlier:
            return rng.choice(earlier)
        if pick < 0.25:
            return self.text_key(rng.choice(REPEATED_KEY_TEXTS))
        if pick < 0.35:
            return self.text_key(rng.choice(SHORT_KEY_TEXTS))
        if pick < 0.45:
            return self.text_key(rng.choice(LONG_KEY_TEXTS))
        if pick < 0.55:
            return Node("atom", rng.choice(("0", "1", "2", "True", "1.0", "2**64", "-1")))
        if pick < 0.65:
            return Node("atom", rng.choice(list(NAMES)))
        if pick < 0.72:
            return getattr(self, "make_" + rng.choice(("tuple", "tuple", "list", "dict")))(depth + 1)
        key_kind = rng.choice(("int", "int", "str", "float", "bool", "none", "tuple"))
        return self.expression(key_kind, depth + 1)

    def make_none(self, depth):
        return self.common("none", depth) if self.rng.random() < 0.5 else self.atom("none")


# ---------------------------------------------------------------- the guard


class OutsideSharedMeaning(Exception):
    """The operation is one where the language departs from Python by design."""


def is_integer(x):
    return isinstance(x, int)


def is_number(x):
    return isinstance(x, (int, float))


def leaves(value):
    """Every scalar inside a value, containers opened (dict keys and values)."""
    if isinstance(value, (list, tuple)):
        for item in value:
            yield from leaves(item)
    elif isinstance(value, dict):
        for key, item in value.items():
            yield from leaves(key)
            yield from leaves(item)
    else:
        yield value


def check_comparable(*values):
    """Equality and ordering agree with Python unless a NaN takes part
    (Python short-cuts identical objects, and orders a NaN where the
    language refuses)."""
    scalars = [leaf for value in values for leaf in leaves(value)]
    if any(isinstance(x, float) and math.isnan(x) for x in scalars):
        raise OutsideSharedMeaning("NaN")


def containers(value):
    """Every list, tuple and dict inside a value, itself included."""
    if isinstance(value, (list, tuple, dict)):
        yield value
        for item in value.items() if isinstance(value, dict) else value:
            yield from containers(item)


def check_orderable(*values):
    """Python orders sequences by their first unequal elements and never
    orders the equal ones before them; the language orders every pair on the
    way, and None and dicts have no order."""
    for value in values:
        for inner in containers(value):
            if isinstance(inner, dict) or any(item is None for item in inner):
                raise OutsideSharedMeaning("a sequence ordered past None or a dict")


def check_float_mix(a, b):
    """Python refuses an integer too large for a double in float arithmetic;
    the language takes it as infinity."""
    if isinstance(a, float) or isinstance(b, float):
        for x in (a, b):
            if is_integer(x):
                try:
                    float(x)
                except OverflowError:
                    raise OutsideSharedMeaning("integer beyond the double range in float arithmetic") from None


def check_text_repetition(text, count):
    if abs(count) >= 2**63:
        raise OutsideSharedMeaning("repetition count beyond 64 bits")
    if count > 0 and len(text) * count > MAX_TEXT_CHARS:
        raise OutsideSharedMeaning("text limit")


def check_arithmetic(op, a, b):
    if isinstance(a, (list, tuple)) and type(a) is type(b) and op == "+":
        raise OutsideSharedMeaning("sequence concatenation")
    if op == "*":
        for sequence, count in ((a, b), (b, a)):
            if isinstance(sequence, (list, tuple)) and is_integer(count):
                raise OutsideSharedMeaning("sequence repetition")
            if isinstance(sequence, str) and is_integer(count):
                check_text_repetition(sequence, count)
    if op == "+" and isinstance(a, str) and isinstance(b, str) and len(a) + len(b) > MAX_TEXT_CHARS:
        raise OutsideSharedMeaning("text limit")
    if op == "%" and isinstance(a, str):
        raise OutsideSharedMeaning("text formatting")
    if op == "/" and is_integer(a) and is_integer(b) and b != 0:
        try:
            a / b
        except OverflowError:
            raise OutsideSharedMeaning("integer quotient beyond the double range") from None
    if is_number(a) and is_number(b):
        check_float_mix(a, b)
    if op == "**":
        check_power(a, b)
    if op in ("<<", ">>") and is_integer(a) and is_integer(b):
        check_shift(a, b)
    if op in ("&", "|", "^") and isinstance(a, bool) and isinstance(b, bool):
        raise OutsideSharedMeaning("bitwise operators on two bools give a bool in Python")


def check_power(a, b):
    if not (is_number(a) and is_number(b)):
        return
    if is_integer(a) and is_integer(b):
        if abs(a) > MAX_POWER_OPERAND or abs(b) > MAX_POWER_OPERAND:
            raise OutsideSharedMeaning("power limit")
        if b < 0 and a == 0:
            raise OutsideSharedMeaning("zero to a negative power")
        if b > 5000 and abs(a) > 1:
            raise OutsideSharedMeaning("too slow for the oracle")
        return
    fa, fb = float(a), float(b)
    if abs(fa) > MAX_POWER_OPERAND or abs(fb) > MAX_POWER_OPERAND:
        raise OutsideSharedMeaning("power limit")
    try:
        result = fa**fb
    except (ZeroDivisionError, OverflowError):
        raise OutsideSharedMeaning("float power that Python refuses") from None
    if isinstance(result, complex):
        raise OutsideSharedMeaning("complex power")


def check_shift(a, b):
    if abs(b) > MAX_SHIFT_COUNT:
        raise OutsideSharedMeaning("shift count limit")
    try:
        float(abs(a))
    except OverflowError:
        raise OutsideSharedMeaning("shift base limit") from None


BINARY = {
    "+": operator.add, "-": operator.sub, "*": operator.mul, "/": operator.truediv,
    "//": operator.floordiv, "%": operator.mod, "**": operator.pow,
    "&": operator.and_, "|": operator.or_, "^": operator.xor,
    "<<": operator.lshift, ">>": operator.rshift,
}
UNARY_OPS = {"-": operator.neg, "+": operator.pos, "~": operator.invert}
COMPARISON_OPS = {
    "==": operator.eq, "!=": operator.ne, "<": operator.lt, "<=": operator.le,
    ">": operator.gt, ">=": operator.ge,
    "in": lambda a, b: a in b, "not in": lambda a, b: a not in b,
}


def guarded_binary(op, a, b):
    check_arithmetic(op, a, b)
    return BINARY[op](a, b)


def guarded_unary(op, a):
    return UNARY_OPS[op](a)


def guarded_compare(op, a, b):
    check_comparable(a, b)
    if op in ("<", "<=", ">", ">="):
        check_orderable(a, b)
    if op in ("in", "not in") and isinstance(b, dict):
        try:
            hash(a)
        except TypeError:
            raise OutsideSharedMeaning("unhashable value sought in a dict") from None
    return COMPARISON_OPS[op](a, b)


def needs_escape(text):
    return any(c in "'\"\\" or not c.isprintable() for c in text)


def check_text_form(value):
    if any(is_integer(x) and abs(x) >= 10**PYTHON_INT_DIGITS for x in leaves(value)):
        raise OutsideSharedMeaning("Python's digit limit of str()")
    if isinstance(value, (list, tuple, dict)) and any(isinstance(x, str) and needs_escape(x) for x in leaves(value)):
        raise OutsideSharedMeaning("texts inside containers are written unescaped")


def check_round(x, ndigits):
    if not is_integer(ndigits) or abs(ndigits) >= 2**63:
        raise OutsideSharedMeaning("round() with a second argument beyond 64 bits")
    if not is_number(x):
        return
    if is_integer(x) and (x.bit_length() > 20000 or ndigits < -5000):
        raise OutsideSharedMeaning("too slow for the oracle")  # Python builds 10 ** -ndigits
    try:
        round(x, ndigits)
    except OverflowError:
        raise OutsideSharedMeaning("a rounded float beyond the double range") from None


def guarded_call(name, *args):
    if name == "str":
        if len(args) != 1:
            raise OutsideSharedMeaning("str() without an argument")
        check_text_form(args[0])
    if name == "round":
        check_round(*args)
    if name in ("min", "max"):
        if len(args) == 1 and not isinstance(args[0], (list, tuple)):
            raise OutsideSharedMeaning("min or max of one value that is not a list or tuple")
        check_comparable(*args)
        check_orderable(*(args[0] if len(args) == 1 else args))
    return PYTHON_BUILTINS[name](*args)


def guarded_dict(*items):
    keys = items[0::2]
    for key in keys:
        try:
            hash(key)
        except TypeError:
            raise OutsideSharedMeaning("unhashable dict key") from None
    check_comparable(*keys)
    return dict(zip(keys, items[1::2]))


class Refused:
    """What a dict display of the result holds in the guarded run when
    Python refuses one of its keys. Python raises TypeError as it builds
    that dict; fast_eval evaluates every part first, and raises the
    TypeError converting the result only when they all succeed."""


REFUSED = Refused()


def is_hashable(value):
    try:
        hash(value)
    except TypeError:
        return False
    return True


def holds_refused(value):
    return any(leaf is REFUSED for leaf in leaves(value))


def guarded_result_dict(*items):
    """A dict display whose dict is part of the whole result (see result_dicts)."""
    if not all(is_hashable(key) for key in items[0::2]):
        return REFUSED
    built = guarded_dict(*items)
    if holds_refused(items) and not holds_refused(built):
        raise OutsideSharedMeaning("a refused key's dict overwritten by a repeated key before the result is built")
    return built


def result_dicts(tree):
    """The ids of the dict displays whose dicts are part of the whole result:
    the root's, and those of the members of such displays, keys included."""
    found = set()
    pending = [tree]
    while pending:
        node = pending.pop()
        if node.kind in ("list", "tuple", "dict"):
            if node.kind == "dict":
                found.add(id(node))
            pending.extend(node.parts)
    return frozenset(found)


PYTHON_BUILTINS = {"len": len, "abs": abs, "min": min, "max": max, "str": str, "round": round}
GUARDS = {
    "_binary": guarded_binary, "_unary": guarded_unary, "_compare": guarded_compare, "_call": guarded_call,
    "_dict": guarded_dict, "_result_dict": guarded_result_dict,
}


# ---------------------------------------------------------------- comparison


@dataclass
class Outcome:
    value: object = None
    error: BaseException = None


def python_outcome(text, guards):
    scope = {"__builtins__": PYTHON_BUILTINS, **guards}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return Outcome(value=eval(text, scope, dict(NAMES)))
    except OutsideSharedMeaning:
        raise
    except Exception as error:  # the reference failing is a result like any other
        return Outcome(error=error)


def fast_eval_outcome(text):
    try:
        return Outcome(value=fast_eval(text, dict(NAMES)))
    except Exception as error:  # a class other than the expected one is a mismatch
        return Outcome(error=error)


def expected_error(guarded):
    """The class of fast_eval's error where the guarded run failed or met a
    refused key: Python's failures of evaluation are InvalidExpression (the
    generator names only names and functions that exist)."""
    if guarded.error is None:
        return TypeError
    return simpleeval.InvalidExpression


def fails(guarded):
    return guarded.error is not None or holds_refused(guarded.value)


@dataclass
class Tally:
    compared: int = 0
    outside: int = 0
    failures_agreed: int = 0
    mismatches: list = field(default_factory=list)


def compare_one(tree, rng, tally, grouping):
    """Runs one tree both ways; a mismatch is recorded with its text."""
    text = Writer(rng, guarded=False, grouping=grouping).write(tree)
    guarded_text = Writer(rng, guarded=True, result_dicts=result_dicts(tree)).write(tree)
    try:
        guarded = python_outcome(guarded_text, GUARDS)
    except OutsideSharedMeaning:
        tally.outside += 1
        return
    reference = python_outcome(text, {})
    ours = fast_eval_outcome(text)
    tally.compared += 1
    agreed = (reference.error is not None) == fails(guarded)
    assert agreed, f"the guard changed the meaning of {text!r}: {reference} vs {guarded}"
    if reference.error is not None and ours.error is not None and type(ours.error) is expected_error(guarded):
        tally.failures_agreed += 1
    elif reference.error is not None or ours.error is not None or not same_value(ours.value, reference.value):
        tally.mismatches.append((text, reference, ours))


def run(seed, count, max_depth=4, kinds=ALL_KINDS, grouping=0.05):
    """Compares `count` expressions drawn from `kinds` (see Generator) and
    written with redundant parentheses at the chance `grouping`."""
    rng = random.Random(seed)
    generator = Generator(rng, max_depth, kinds)
    tally = Tally()
    for _ in range(count):
        compare_one(generator.expression(), rng, tally, grouping)
    return tally


def describe(mismatches):
    return "\n".join(f"{text!r}\n  python: {ref}\n  fast_eval: {ours}" for text, ref, ours in mismatches[:10])
