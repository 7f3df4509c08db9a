"""How a caller's code uses the package; test_typing.py checks it with mypy --strict
and pyright's strict mode."""

import bron_simpleeval
from bron_simpleeval import (
    Evaluator,
    Expression,
    FeatureNotAvailable,
    FunctionNotDefined,
    InvalidExpression,
    IterableTooLong,
    NameNotDefined,
    NumberTooHigh,
    fast_eval,
)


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


def explain(rule: str, record: dict[str, int]) -> str:
    try:
        return repr(fast_eval(rule, record))
    except NameNotDefined as error:
        return f"unknown field {error.name} in {error.expression}"
    except FunctionNotDefined as error:
        return f"unknown function {error.func_name} in {error.expression}"
    except (FeatureNotAvailable, NumberTooHigh, IterableTooLong) as error:
        return f"refused: {error}"
    except InvalidExpression as error:
        return f"invalid: {error.args[0]}"


def order_rule() -> Expression:
    evaluator = Evaluator({"lower": str.lower, "today": lambda: "2026-12-18"}, limits={"text_length": 1000, "power": 100})
    return evaluator.compile("lower(order['status']) == 'paid' and 1 <= order['items'][0]['qty'] < 10")


def check_orders(orders: list[dict[str, str | list[dict[str, int]]]]) -> list[bool]:
    rule = order_rule()
    print(rule.text, rule.names, rule.functions)
    return [bool(rule.evaluate({"order": order})) for order in orders]


def tagged(tags: list[str], wanted: str) -> bool:
    try:
        return Evaluator().evaluate("wanted in tags", {"tags": tags, "wanted": wanted}) is True
    except (KeyError, IndexError) as error:
        return f"{error}" == ""


def main() -> None:
    print(discounted_total(2.5, 12), passes_rule("len(name) > 2", {"name": "Ada"}))
    print(labels({"a": 1, "b": 2}), fast_eval("x is None", {"x": None}))
    print(explain("price * 2", {"qty": 1}), explain("f(1)", {}), bron_simpleeval.__version__)
    print(check_orders([{"status": "PAID", "items": [{"qty": 2}]}]), tagged(["vip"], "vip"))


if __name__ == "__main__":
    main()
