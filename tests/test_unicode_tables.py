"""The generated Unicode tables, cross-checked through what they decide (which
characters make names, and which separate tokens) with the general categories
of the Unicode version they were made from, 15.0. The language stays at that
version whatever the interpreter's own unicodedata has (15.1 on 3.13): the
categories come from tests/data, and the host's unicodedata is checked
against them only where it has the same version."""

import bisect
import unicodedata

import pytest
import simpleeval

from bron_simpleeval import fast_eval

UNICODE_VERSION = "15.0.0"

# Exactly Unicode's White_Space, which the lexer skips between tokens.
WHITE_SPACE = {0x85, 0xA0, 0x1680, *range(0x2000, 0x200B), 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}

LETTERS = {"Lu", "Ll", "Lt", "Lm", "Lo", "Nl"}  # all Alphabetic
NUMBERS = {"Nd", "Nl", "No"}
# Alphabetic beyond the letters (Other_Alphabetic and the like) lies only in
# these categories, which unicodedata cannot settle on their own.
UNSETTLED = {"Mn", "Mc", "So"}


def outcome(text):
    """('name', name), ('unexpected', character) or ('empty',)."""
    try:
        fast_eval(text, {})
    except simpleeval.NameNotDefined as error:
        return ("name", error.name)
    except simpleeval.InvalidExpression as error:
        message = str(error)
        if message == "Sorry, cannot evaluate empty string":
            return ("empty",)
        prefix = "Sorry, unexpected character '"
        assert message.startswith(prefix) and message.endswith("'"), message
        return ("unexpected", message[len(prefix):-1])
    raise AssertionError(f"{text!r} evaluated")


def sampled_code_points():
    """Every code point of the planes in use, a sample of the rest."""
    dense = [*range(0x80, 0xD800), *range(0xE000, 0x32400), *range(0xE0000, 0xE0200)]
    sparse = range(0x32400, 0x110000, 61)
    return [*dense, *sparse]


CODE_POINTS = sampled_code_points()


class Categories:
    """The general category of every code point, read from the runs of
    tests/data/unicode-categories.txt (tools/gen_unicode_tables.py)."""

    def __init__(self, path):
        lines = path.read_text(encoding="ascii").splitlines()
        self.version = next(line.split()[1] for line in lines if line.startswith("version "))
        runs = [line.split() for line in lines if line[:1] not in ("#", "v")]
        self.firsts = [int(first, 16) for first, _, _ in runs]
        self.runs = [(int(last, 16), category) for _, last, category in runs]

    def __call__(self, code):
        index = bisect.bisect_right(self.firsts, code) - 1
        last, category = self.runs[index] if index >= 0 else (-1, "Cn")
        return category if code <= last else "Cn"


@pytest.fixture(scope="module")
def category(source_root):
    return Categories(source_root / "tests" / "data" / "unicode-categories.txt")


def expected_after_a_letter(code, category):
    ch = chr(code)
    if code in WHITE_SPACE:
        return {("name", "a")}
    general = category(code)
    if general in LETTERS or general in NUMBERS:
        return {("name", "a" + ch)}
    if general in UNSETTLED:
        return {("name", "a" + ch), ("unexpected", ch)}
    return {("unexpected", ch)}


def expected_alone(code, category):
    ch = chr(code)
    if code in WHITE_SPACE:
        return {("empty",)}
    general = category(code)
    if general in LETTERS:
        return {("name", ch)}
    if general in UNSETTLED:
        return {("name", ch), ("unexpected", ch)}
    return {("unexpected", ch)}


def test_reference_categories_are_of_the_tables_version(category):
    assert category.version == UNICODE_VERSION


def test_reference_categories_agree_with_a_host_of_that_version(category):
    if unicodedata.unidata_version != UNICODE_VERSION:
        pytest.skip(f"the interpreter's unicodedata is Unicode {unicodedata.unidata_version}")
    assert [hex(c) for c in range(0x110000) if category(c) != unicodedata.category(chr(c))] == []


def test_characters_continuing_a_name(category):
    wrong = [hex(c) for c in CODE_POINTS if outcome("a" + chr(c)) not in expected_after_a_letter(c, category)]
    assert wrong == []


def test_characters_starting_a_name(category):
    wrong = [hex(c) for c in CODE_POINTS if outcome(chr(c)) not in expected_alone(c, category)]
    assert wrong == []


@pytest.mark.parametrize(
    "code, outcome_text",
    [
        (0x2EBF0, "unexpected"),  # a CJK ideograph of Unicode 15.1 (Extension I): not a letter in 15.0
        (0x31EF, "unexpected"),  # CJK STROKE HXG, new in 15.1
        (0x2EBE0, "name"),  # the last ideograph of Extension F, a letter since 13.0
    ],
)
def test_the_language_stays_at_unicode_15_0(code, outcome_text):
    assert outcome(chr(code))[0] == outcome_text


def test_unsettled_characters_decide_alike_at_start_and_inside(category):
    """An Alphabetic mark or symbol both starts and continues a name."""

    def starts_name(c):
        return outcome(chr(c)) == ("name", chr(c))

    def continues_name(c):
        return outcome("a" + chr(c)) == ("name", "a" + chr(c))

    unsettled = [c for c in CODE_POINTS if category(c) in UNSETTLED]
    assert [hex(c) for c in unsettled if starts_name(c) != continues_name(c)] == []


@pytest.mark.parametrize(
    "code, is_alphabetic",
    [
        (0x0345, True),  # COMBINING GREEK YPOGEGRAMMENI, Mn
        (0x093E, True),  # DEVANAGARI VOWEL SIGN AA, Mc
        (0x0903, True),  # DEVANAGARI SIGN VISARGA, Mc
        (0x24B6, True),  # CIRCLED LATIN CAPITAL LETTER A, So
        (0x1F130, True),  # SQUARED LATIN CAPITAL LETTER A, So
        (0x0300, False),  # COMBINING GRAVE ACCENT, Mn
        (0x093C, False),  # DEVANAGARI SIGN NUKTA, Mn
        (0x2600, False),  # BLACK SUN WITH RAYS, So
        (0x1F600, False),  # GRINNING FACE, So
    ],
)
def test_alphabetic_marks_and_symbols(code, is_alphabetic):
    ch = chr(code)
    expected = ("name", ch) if is_alphabetic else ("unexpected", ch)
    assert outcome(ch) == expected
