"""How a caller's code uses the package; test_typing.py checks it with mypy --strict."""

from bron_simpleeval import fast_eval


def discounted_total(price: float, quantity: int) -> float:
    names: dict[str, float | int] = {"price": price, "qty": quantity}
    total = fast_eval("price * qty if qty < 10 else price * qty * 0.9", names)
    if not isinstance(total, (int, float)):
        raise TypeError(f"a total must be a number, not {type(total).__name__}")
    return float(total)


def passes_rule(rule: str, record: dict[str, str]) -> bool:
    return bool(fast_eval(rule, record))


def labels(items: dict[str, int]) -> list[str]:
    shown = fast_eval("[str(a), str(b)]", items)
    if not isinstance(shown, list):
        raise TypeError("labels must be a list")
    return [str(label) for label in shown]


def main() -> None:
    print(discounted_total(2.5, 12), passes_rule("len(name) > 2", {"name": "Ada"}))
    print(labels({"a": 1, "b": 2}), fast_eval("x is None", {"x": None}))


if __name__ == "__main__":
    main()
