// libFuzzer target over the core, without Python: the input bytes are the
// expression text, evaluated against a fixed set of names of every kind.
// An input whose first line starts with '#' gives its own names instead:
// "#a=2**100;b='x';a=3" followed by a line feed and the expression; each
// value is an expression evaluated without names, kept when it is a scalar
// (what the boundary accepts in `names`), and any text may be a name.
// The boundary hands the core only valid UTF-8 (NUL included), so other
// inputs are refused before they reach it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../src/eval/names_table.h"
#include "../src/eval/text_forms.h"
#include "../src/eval/walk.h"
#include "../src/eval/work_budget.h"

namespace {

using namespace bse;

// Strict UTF-8, as CPython encodes a str: no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length;
        std::uint32_t code;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            code = code << 6 | (next & 0x3f);
        }
        static constexpr std::uint32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < SMALLEST[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

BigInteger power_of_two(unsigned long exponent) {
    BigInteger result;
    mpz_ui_pow_ui(result.get(), 2, exponent);
    return result;
}

// One value of every kind, containers nested, under short names the fuzzer
// finds easily.
std::vector<std::pair<std::string, Value>> make_names() {
    std::vector<std::pair<std::string, Value>> names;
    names.emplace_back("x", Value::integer(7));
    names.emplace_back("n", Value::integer(-9223372036854775807 - 1));
    names.emplace_back("w", Value::integer128(int128{1} << 100));
    names.emplace_back("g", Value::big(power_of_two(300)));
    names.emplace_back("f", Value::floating(-2.5));
    names.emplace_back("b", Value::boolean(true));
    names.emplace_back("z", Value::none());
    names.emplace_back("s", Value::text("h\xc3\xa9llo w\xe2\x82\xacrld"));
    {
        Elements inner;
        inner.push_back(Value::integer(2));
        inner.push_back(Value::text("a"));
        Elements outer;
        outer.push_back(Value::integer(1));
        outer.push_back(Value::list(std::move(inner)));
        outer.push_back(Value::floating(0.5));
        names.emplace_back("l", Value::list(std::move(outer)));
    }
    {
        Elements items;
        items.push_back(Value::integer(1));
        items.push_back(Value::text("t"));
        names.emplace_back("t", Value::tuple(std::move(items)));
    }
    {
        Elements items;
        items.push_back(Value::integer(3));
        items.push_back(Value::text("k"));
        names.emplace_back("e", Value::set(std::move(items)));
    }
    {
        Entries entries;
        entries.push_back(DictEntry{Value::text("k"), Value::integer(1)});
        entries.push_back(DictEntry{Value::integer(2), Value::text("v")});
        names.emplace_back("d", Value::dict(std::move(entries)));
    }
    return names;
}

const std::vector<std::pair<std::string, Value>>& fixed_names() {
    static const auto names = make_names();
    return names;
}

bool is_scalar(const Value& value) {
    return value.is_numeric() || value.is(ValueKind::Str) || value.is(ValueKind::None);
}

// Fills `names` from a "#name=value;..." line; returns the expression after it.
std::string_view take_names_line(std::string_view text, NamesTable& names) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    // Lookups that find nothing change nothing.
    static NamesTable no_names;
    while (!line.empty()) {
        const std::size_t stop = line.find(';');
        const std::string_view item = line.substr(0, stop);
        line = stop == std::string_view::npos ? std::string_view() : line.substr(stop + 1);
        const std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) continue;
        Result<Value> value = evaluate_text(item.substr(equals + 1), no_names);
        if (value.ok() && is_scalar(value.value())) names.add(item.substr(0, equals)) = value.take();
    }
    return end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!is_valid_utf8(text)) return -1;  // not a str the boundary could pass
    NamesTable names;
    if (text.starts_with('#')) {
        text = take_names_line(text, names);
    } else {
        for (const auto& [name, value] : fixed_names()) names.add(name) = clone(value);
    }
    names.seal();
    Result<Value> result = evaluate_text(text, names);
    // The text form walks the whole result, as the conversion to Python does,
    // with a budget of its own for the digits of big integers.
    const EvalContext context;
    if (result.ok()) (void)display_text(result.value());
    return 0;
}
