#!/usr/bin/env python3
"""Random programs: prepared code against the general evaluator.

Each program is made from a seed out of the constructs prepared code handles (calls of functions
of several arities, locals, the control natives with their exits, integer arithmetic near the
32-bit limits, floats, set-words, parens) and the cases it hands back or falls back on (errors,
functions and operators redefined while code runs, natives it does not inline, `collect-calls`).
Its main block runs several times in one process, so it runs prepared from its second run; the
whole output must be the same with preparation on and off (TUL_PREPARE=0).

    test_prepared_random.py TUL [--seeds N] [--first K] [--torture]

run by hand with many seeds to hunt; the suite runs a fixed set.
"""
import os
import random
import subprocess
import sys
import tempfile
import unittest

TUL = "build/tul"
SEEDS = 100
FIRST = 1
TORTURE = False

BIG = [0, 1, -1, 2, 5, 7, 10, 46340, 65536, 2147483647, -2147483648, 2147483646, 1073741824]
OPS = ["+", "-", "*", "%"]
COMPARE = ["=", "<>", "<", ">", "<=", ">="]


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.depth = 0

    def pick(self, xs):
        return self.r.choice(xs)

    def chance(self, p):
        return self.r.random() < p

    def number(self):
        if self.chance(0.1):
            return self.pick(["1.5", "-0.25", "1e3"])
        return str(self.pick(BIG) if self.chance(0.3) else self.r.randint(-9, 20))

    def value(self, names, fns):
        """An expression of a few steps."""
        self.depth += 1
        try:
            k = self.r.random()
            if self.depth > 3 or k < 0.35:
                if self.chance(0.01):
                    return self.pick(['"s"', "none", "[1 2]", "blk/2", "blk/9", "obj/x", "0.5"])
                if self.chance(0.03) and names:
                    return ":" + self.pick(names)
                return self.number() if self.chance(0.4) or not names else self.pick(names)
            if k < 0.65:
                # A value ending in a block (either, if) would give the block to the operator.
                left = self.value(names, fns)
                if left.endswith("]"):
                    left = f"({left})"
                right = self.value(names, fns)
                if " " in right and not right.startswith("("):
                    right = f"({right})"
                # Mostly arithmetic: a comparison gives a logic! the next operator refuses.
                return f"{left} {self.pick(OPS if self.chance(0.9) else COMPARE)} {right}"
            if k < 0.75:
                return f"({self.value(names, fns)})"
            if k < 0.85 and fns:
                name, arity = self.pick(fns)
                return " ".join([name] + [self.value(names, fns) for _ in range(arity)])
            if k < 0.92:
                return (f"either {self.value(names, fns)} [{self.value(names, fns)}] "
                        f"[{self.value(names, fns)}]")
            if k < 0.93:
                return f"if {self.value(names, fns)} [{self.value(names, fns)}]"
            if k < 0.95:
                return self.pick([
                    f"any [{self.cond(names, fns)} {self.value(names, fns)}]",
                    f"all [{self.value(names, fns)} {self.value(names, fns)}]",
                    f"case [{self.cond(names, fns)} [{self.value(names, fns)}] true [{self.value(names, fns)}]]",
                    f"switch/default {self.value(names, fns)} [1 [{self.value(names, fns)}] 2 [g1]] [{self.value(names, fns)}]",
                    f"do [{self.value(names, fns)}]",
                    f"first reduce [{self.value(names, fns)}]",
                    f"(g2: {self.value(names, fns)})",
                ])
            return self.pick([f"absolute {self.value(names, fns)}",
                              f"negate {self.value(names, fns)}",
                              f"max {self.value(names, fns)} {self.value(names, fns)}",
                              f"to integer! {self.value(names, fns)}",
                              f"length? reduce [{self.value(names, fns)}]"])
        finally:
            self.depth -= 1

    def cond(self, names, fns):
        # The right side a single value: an operator after it would take the logic! result.
        right = self.number() if self.chance(0.5) or not names else self.pick(names)
        left = self.value(names, fns)
        if left.endswith("]"):
            left = f"({left})"
        return f"{left} {self.pick(COMPARE)} {right}"

    def statements(self, names, targets, fns, in_fn, in_loop, n, loops=0):
        out = []
        for _ in range(n):
            k = self.r.random()
            if k < 0.35 and targets:
                out.append(f"{self.pick(targets)}: {self.value(names, fns)}")
            elif k < 0.45:
                out.append(f"print {self.value(names, fns)}")
            elif k < 0.55 and loops < 2:
                body = self.statements(names, targets, fns, in_fn, True, 2, loops + 1)
                c = f"c{self.r.randint(0, 999)}"
                kind = self.r.random()
                if kind < 0.15:
                    out.append(f"{c}: 0 while [{c} < {self.r.randint(0, 4)}] [{c}: {c} + 1 {body}]")
                elif kind < 0.3 and targets:
                    # Plain arithmetic only (the loop's fastest form): values that overflow,
                    # turn float or change type in a later pass leave it midway.
                    t = self.pick(targets)
                    step = self.pick(["+ 1", "* 3", "- 2147483647", "+ 1073741824", "% 3", "+ 0.5", "* g1"])
                    form = self.r.randint(0, 3)
                    if form == 0:
                        out.append(f"{c}: 0 while [{c} < {self.r.randint(0, 6)}] [{c}: {c} + 1 {t}: {t} {step} g1: {c} % 5]")
                    elif form == 1:
                        out.append(f"repeat {c} {self.r.randint(-1, 6)} [{t}: {t} {step} g1: {c} % 5]")
                    elif form == 2:
                        out.append(f"loop {self.r.randint(-1, 6)} [{t}: {t} {step} g1: g1 + 1]")
                    else:
                        out.append(f"{c}: 0 until [{c}: {c} + 1 {t}: {t} {step} {c} >= {self.r.randint(1, 6)}]")
                elif kind < 0.6:
                    out.append(f"repeat {c} {self.r.randint(-1, 4)} [{body}]")
                elif kind < 0.8:
                    out.append(f"loop {self.r.randint(0, 3)} [{body}]")
                else:
                    out.append(f"{c}: 0 until [{body} {c}: {c} + 1 {c} >= {self.r.randint(1, 3)}]")
            elif k < 0.62 and in_loop:
                out.append(f"if {self.cond(names, fns)} [{self.pick(['break', 'continue'])}]")
            elif k < 0.69 and in_fn:
                what = f"return {self.value(names, fns)}" if self.chance(0.85) else "exit"
                out.append(f"if {self.cond(names, fns)} [{what}]")
            elif k < 0.76:
                out.append(f"either {self.cond(names, fns)} [{self.statements(names, targets, fns, in_fn, in_loop, 1, loops)}] "
                           f"[{self.statements(names, targets, fns, in_fn, in_loop, 1, loops)}]")
            elif k < 0.80:
                out.append(f"unless {self.cond(names, fns)} [{self.statements(names, targets, fns, in_fn, in_loop, 1, loops)}]")
            elif k < 0.83:
                out.append(f"if {self.cond(names, fns)} [print length? collect-calls copy []]")
            elif k < 0.86 and fns:
                # A callee redefined while code runs, maybe with another arity.
                name, _ = self.pick(fns)
                arity = self.r.randint(0, 2)
                args = " ".join(f"q{i}" for i in range(arity))
                body = self.value([f"q{i}" for i in range(arity)] + ["g1"], [])
                out.append(f"if {self.cond(names, fns)} [{name}: func [{args}] [{body}]]")
            elif k < 0.89:
                out.append(self.pick([
                    "recycle none",
                    "obj/x: obj/x + 1",
                    f"do [{self.value(names, fns)}]",
                    f"either print 0 [1] [2]",
                    "brk",
                    f"if {self.cond(names, fns)} [append code [g1: g1 + 1]]",
                    f"forever [if {self.cond(names, fns)} [break] break]",
                    f"g1: reduce [{self.value(names, fns)}] g1: 1",
                    f"if {self.cond(names, fns)} [append reflect :{self.pick(fns)[0] if fns else 'brk'} 'body [g1: g1 + 1]]",
                    f"do code2",
                    f"lw {self.pick(names or ['g1'])}",
                    f"obj/m {self.value(names, fns)}",
                    # A plain word turned into a callee: its reads now call it, taking the
                    # values after it as arguments.
                    f"if {self.cond(names, fns)} [{self.pick(['g1', 'g3'])}: :{self.pick(fns)[0] if fns else 'brk'}]",
                    f"if {self.cond(names, fns)} [g3: 7 g1: 3]",
                    f"foreach v blk [g1: g1 + v {self.statements(names, targets, fns, in_fn, True, 1, loops + 1) if loops < 2 else ''}]",
                    # A callee made anew while code runs (the same shape, another function).
                    f"if {self.cond(names, fns)} [brk: func [] [break]]",
                    f"if {self.cond(names, fns)} [obj: make obj [x: 10]]",
                ]))
            elif k < 0.91:
                op = self.pick(["+", "-", "<", "*"])
                other = self.pick([":subtract", ":add", ":multiply", ":lesser?"])
                out.append(f"if {self.cond(names, fns)} [{op}: make op! {other}]")
            else:
                out.append(f"{self.value(names, fns)}")
        return " ".join(out)

    def program(self):
        fns = []
        lines = ["g1: 3 g2: -5 g3: 2147483640 blk: [4 5 6] obj: make object! [x: 1]",
                 "brk: func [] [break] lw: func ['w] [w]",
                 "obj: make object! [x: 1 m: func [v] [x: x + 1 v]]",
                 "code2: [g1: g1 + 1 either g1 > 5 [g1: 0] [g1 * 2]]"]
        for i in range(self.r.randint(1, 3)):
            arity = self.r.randint(0, 3)
            args = [f"a{j}" for j in range(arity)]
            local = [f"l{j}" for j in range(self.r.randint(0, 2))]
            spec = " ".join(args) + (" /local " + " ".join(local) if local else "")
            names = args + local + ["g1", "g2"]
            # A function calls only those made before it, and itself with a depth that falls.
            callable_ = list(fns)
            body = self.statements(names, local + ["g2"], callable_, True, False, self.r.randint(1, 4))
            body = " ".join(f"{l}: {j + 2}" for j, l in enumerate(local)) + " " + body
            if args and self.chance(0.5):
                body = (f"if {args[0]} > 0 [{args[0]}: {args[0]} - 1 "
                        f"d{i}: f{i} {' '.join(args)}] " + body)
            lines.append(f"f{i}: func [{spec}] [{body} {self.value(names, callable_)}]")
            fns.append((f"f{i}", arity))
        # Each statement of the main block in its own try (mostly), so that one error does not
        # hide what the others do.
        main = []
        for _ in range(self.r.randint(2, 6)):
            st = self.statements(["g1", "g2", "g3"], ["g1", "g2", "g3"], fns, False, False, 1)
            main.append(f"show try [{st}]" if self.chance(0.7) else st)
        lines.append(f"code: [{' '.join(main)}]")
        lines.append("show: func [r] [print mold :r if error! = type? :r [print form :r]]")
        # A break that reaches the run (`brk` called outside a loop) ends its `loop 1` only.
        lines.append("loop 4 [loop 1 [show try code]]")
        return "\n".join(lines)


def run(text, prepare, torture):
    f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
    f.write("Tul []\n" + text + "\n")
    f.close()
    env = dict(os.environ, TUL_PREPARE="1" if prepare else "0")
    if torture:
        env["TUL_GC_TORTURE"] = "3"
    try:
        p = subprocess.run([TUL, f.name], capture_output=True, timeout=60, env=env)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""
    finally:
        os.unlink(f.name)


class RandomPrograms(unittest.TestCase):
    def test_programs(self):
        for seed in range(FIRST, FIRST + SEEDS):
            text = Gen(seed).program()
            with self.subTest(seed=seed):
                off = run(text, False, TORTURE)
                if off[0] == "timeout":
                    continue  # a program that runs too long says nothing about either evaluator
                on = run(text, True, TORTURE)
                self.assertEqual(on, off, "seed %d:\n%s" % (seed, text))

    def test_programs_under_collector_torture(self):
        # Prepared code holds node ids and cell copies only: everything moves at every
        # collection.
        if TORTURE:
            return
        for seed in range(FIRST, FIRST + 8):
            text = Gen(seed).program()
            with self.subTest(seed=seed):
                off = run(text, False, True)
                if off[0] == "timeout":
                    continue
                self.assertEqual(run(text, True, True), off, "seed %d:\n%s" % (seed, text))


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and not args[0].startswith("-"):
        TUL = args.pop(0)
    while args and args[0] in ("--seeds", "--first", "--torture"):
        flag = args.pop(0)
        if flag == "--torture":
            TORTURE = True
        elif flag == "--seeds":
            SEEDS = int(args.pop(0))
        else:
            FIRST = int(args.pop(0))
    sys.argv = sys.argv[:1] + args
    unittest.main()
