"""The generated Unicode tables, cross-checked with Python's unicodedata
through what they decide: which characters make names, and which separate
tokens."""

import unicodedata

import pytest
import simpleeval

from bron_simpleeval import fast_eval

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


def expected_after_a_letter(code):
    ch = chr(code)
    if code in WHITE_SPACE:
        return {("name", "a")}
    category = unicodedata.category(ch)
    if category in LETTERS or category in NUMBERS:
        return {("name", "a" + ch)}
    if category in UNSETTLED:
        return {("name", "a" + ch), ("unexpected", ch)}
    return {("unexpected", ch)}


def expected_alone(code):
    ch = chr(code)
    if code in WHITE_SPACE:
        return {("empty",)}
    category = unicodedata.category(ch)
    if category in LETTERS:
        return {("name", ch)}
    if category in UNSETTLED:
        return {("name", ch), ("unexpected", ch)}
    return {("unexpected", ch)}


def test_unicode_version_matches_the_tables():
    assert unicodedata.unidata_version == "15.0.0"


def test_characters_continuing_a_name():
    wrong = [hex(c) for c in CODE_POINTS if outcome("a" + chr(c)) not in expected_after_a_letter(c)]
    assert wrong == []


def test_characters_starting_a_name():
    wrong = [hex(c) for c in CODE_POINTS if outcome(chr(c)) not in expected_alone(c)]
    assert wrong == []


def test_unsettled_characters_decide_alike_at_start_and_inside():
    """An Alphabetic mark or symbol both starts and continues a name."""

    def starts_name(c):
        return outcome(chr(c)) == ("name", chr(c))

    def continues_name(c):
        return outcome("a" + chr(c)) == ("name", "a" + chr(c))

    unsettled = [c for c in CODE_POINTS if unicodedata.category(chr(c)) in UNSETTLED]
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
