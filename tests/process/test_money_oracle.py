#!/usr/bin/env python3
"""money! arithmetic against python's decimal (an oracle test).

Random pairs: an amount of either sign and any size up to 17 integer digits and five places, with
a float of at most five places or a second amount. Each of +, -, *, /, % is compared by mold/all
text; the oracle computes exactly (precision 60) and cuts to five places toward zero, and an
amount beyond 17 integer digits must raise type-limit. MONEY_ORACLE_PAIRS sets the number of
pairs (100000 by default).
"""
import decimal
import os
import random
import subprocess
import sys
import tempfile
import unittest
from decimal import Decimal

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"
PAIRS = int(os.environ.get("MONEY_ORACLE_PAIRS", "100000"))

CTX = decimal.Context(prec=60, rounding=decimal.ROUND_DOWN)
PLACE = Decimal("0.00001")
LIMIT = Decimal(10) ** 17


def amount(rng):
    """An amount text and its value: the digit count spread over the whole range."""
    digits = 22 if rng.random() < 0.2 else rng.randint(1, 22)  # sums beyond the limit too
    units = rng.randrange(10 ** (digits - 1), 10 ** digits)
    if rng.random() < 0.05:
        units = 0
    sign = "-" if rng.random() < 0.5 else ""
    value = Decimal(f"{sign}{units}").scaleb(-5, CTX)
    whole, frac = divmod(units, 100000)
    return f"{sign}${whole}.{frac:05d}", value


def number(rng):
    """A float of at most five places (its shortest text is the value read back), or an integer."""
    if rng.random() < 0.2:
        n = rng.randint(-2147483648, 2147483647) if rng.random() < 0.5 else rng.randint(-1000, 1000)
        return str(n), Decimal(n)
    digits = rng.randint(1, 15)
    places = rng.randint(0, min(5, digits))
    units = rng.randrange(10 ** (digits - 1), 10 ** digits) if rng.random() > 0.03 else 0
    sign = "-" if rng.random() < 0.5 else ""
    text = repr(float(f"{sign}{Decimal(units).scaleb(-places)}"))
    return text, Decimal(text)


def money_text(d):
    """mold/all of an amount."""
    q = d.quantize(PLACE, rounding=decimal.ROUND_DOWN, context=CTX)
    if q == 0:
        return "$0.00000"
    sign = "-" if q < 0 else ""
    whole, frac = divmod(abs(q), 1)
    return f"{sign}${whole}.{int(frac * 100000):05d}"


def expected(op, a, b):
    if op in "/%" and b == 0:
        return "zero-divide"
    if op == "+":
        r = CTX.add(a, b)
    elif op == "-":
        r = CTX.subtract(a, b)
    elif op == "*":
        r = CTX.multiply(a, b)
    elif op == "/":
        r = CTX.divide(a, b)
    else:
        r = CTX.remainder(a, b)  # the sign of the dividend
    r = r.quantize(PLACE, rounding=decimal.ROUND_DOWN, context=CTX)
    if abs(r) >= LIMIT:
        return "type-limit"
    return money_text(r)


class MoneyOracle(unittest.TestCase):
    def test_arithmetic_agrees(self):
        rng = random.Random(20261214)
        cases = []
        for _ in range(PAIRS):
            at, av = amount(rng)
            if rng.random() < 0.25:
                bt, bv = amount(rng)
                ops = "+-%"  # money times money and money by money (a float) are not amounts
            else:
                bt, bv = number(rng)
                ops = "+-*/%"
            for op in ops:
                cases.append((f"{at} {op} {bt}", expected(op, av, bv)))
        script = ["Tul []", "t: func [b /local r] [r: try b print either error! = type? r [r/id] [mold/all r]]"]
        script += [f"t [{src}]" for src, _ in cases]
        f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
        f.write("\n".join(script) + "\n")
        f.close()
        try:
            p = subprocess.run([TUL, f.name], capture_output=True, timeout=600)
        finally:
            os.unlink(f.name)
        got = p.stdout.decode("utf-8").splitlines()
        self.assertEqual(p.returncode, 0, (p.stdout + p.stderr).decode()[-2000:])
        self.assertEqual(len(got), len(cases))
        wrong = [(src, want, have) for (src, want), have in zip(cases, got) if want != have]
        self.assertEqual(wrong[:10], [], f"{len(wrong)} of {len(cases)} differ")


if __name__ == "__main__":
    unittest.main()
