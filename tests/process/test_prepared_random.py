#!/usr/bin/env python3
"""Random programs: prepared code against the general evaluator.

Each program is made from a seed out of the constructs prepared code handles (calls of functions
of several arities, locals, the control natives with their exits, integer arithmetic near the
32-bit limits, floats, set-words, parens) and the cases it hands back or falls back on (errors,
functions and operators redefined while code runs, natives it does not inline, `collect-calls`).
Its main block runs several times in one process, so it runs prepared from its second run; the
whole output must be the same with preparation on and off (TUL_PREPARE=0).

    test_prepared_random.py TUL [--long] [--seeds N] [--first K] [--torture]
                            [--more | --soup | --mutants | --paths | --kinds] [unittest names]

run by hand with many seeds to hunt (--more: with the second generator, Gen2, which reaches the
shapes the first does not; --soup: token soups, Soup; --mutants: Gen2's programs with a few
tokens changed, Mutant; --paths: refined calls, paths and maps, Paths; --kinds: words,
arguments and locals holding values of every datatype, Kinds); the suite runs a fixed small set of each, --long a larger one.
"""
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

TUL = "build/tul"
SEEDS = None   # --seeds N: hunt with N programs of one generator
FIRST = 1
TORTURE = False
GEN2 = None    # --more, --soup or --mutants: hunt with Gen2, Soup or Mutant

BIG = [0, 1, -1, 2, 5, 7, 10, 46340, 65536, 2147483647, -2147483648, 2147483646, 1073741824]
OPS = ["+", "-", "*", "%"]
COMPARE = ["=", "<>", "<", ">", "<=", ">="]
# What get-word path elements select: pair axes (and ones a pair refuses), object fields.
AXES = ["'x", "'y", "'z", "1", "3"]
FIELDS = ["'x", "'y", "'name", "'nope"]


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


# Values of other types: an operator's left operand that is no integer takes the operator's
# frame first (the second layout of its right operand).
OTHER = ['1.5', '#"a"', '1x2', '$2.50', '1.2.3', '10%', '1:30', '"s"', 'none', '2147483647',
         '-2147483648', '0']
# The control natives prepared code inlines while their words hold them.
CONTROL = ["loop", "repeat", "while", "either", "if", "unless", "until", "forever", "break", "continue",
           "return", "exit"]
TRUTHS = ['true', '1', '0', '[]', '"s"']


class Gen2(Gen):
    """The shapes the first generator does not reach: refinements, paths and set-paths, get- and
    lit-words, values that change type in the middle of a loop (a fused block's or a loop's
    micro-program stopping at a step), forever with break, loops nested three deep with break and
    continue at each depth, loop natives redefined in their own bodies, catch/throw, attempt,
    code built at run time (compose, reduce, append, bind), a function's body changed while it
    runs, errors in the middle of a fused step, recursion into either stack's limit, and
    collect-calls and trace inside prepared loops."""

    def __init__(self, seed):
        super().__init__(seed)
        self.loop_here = self.fn_here = False  # where the statement being made stands

    def value(self, names, fns):
        if self.depth > 2 or not self.chance(0.22):
            return super().value(names, fns)
        self.depth += 1
        try:
            v = lambda: self.value(names, fns)
            n = self.pick(names) if names else "g1"
            # An exit in the middle of an expression: an argument, a right operand, a paren.
            exits = []
            if self.loop_here:
                exits += [f"(if {self.cond(names, fns)} [break] {v()})", f"either {self.cond(names, fns)} [continue] [{v()}]",
                          "brk", f"(if {self.cond(names, fns)} [break/return {v()}] {v()})"]
            if self.fn_here:
                exits += [f"(if {self.cond(names, fns)} [return {v()}] {v()})", f"either {self.cond(names, fns)} [exit] [{v()}]"]
            if exits and self.chance(0.3):
                e = self.pick(exits)
                return self.pick([e, f"{self.pick(OTHER)} {self.pick(OPS)} {e}", f"{v()} {self.pick(OPS)} {e}",
                                  f"fr/r {v()} {e}", f"add {v()} {e}"])
            return self.pick([
                "obj/x", "obj/y", "obj/inner/z", f"blk/({v()})", f"obj/m {v()}", ":obj/x",
                f"fr {v()}", f"fr/r {v()} {v()}", f"fr/r/q {v()} {v()}",
                f"{self.pick(fns)[0]}/r {' '.join(v() for _ in range(self.pick(fns)[1] + 1))}" if fns else "g1",
                ":" + n, "'" + n, f"get '{n}", f"gw {n}", f"lw {n}",
                f"attempt [{v()}]", f"mold attempt [{v()}]",
                f"catch [{v()}]", f"catch [thr {v()} {v()}]",
                f"catch/name [throw/name {v()} 'n1 0] 'n1",
                f"switch/default {v()} [1 [{v()}] 2 3 [{v()}] 1.5 [{v()}]] [{v()}]",
                f"switch {v()} [0 [{v()}]]",
                f"case/all [{self.cond(names, fns)} [{v()}] {self.cond(names, fns)} [{v()}]]",
                f"case [{self.cond(names, fns)} [{v()}] true [{v()}]]",
                f"do compose [{v()} + ({v()})]",
                f"do reduce ['add {v()} ({v()})]",
                f"do append copy [g1 +] {v()}",
                f"do bind [x + {v()}] obj",
                f"pick reduce [{v()} {v()}] 2",
                f"type? {v()}",
                f"sm {v()}",
                self.pick(OTHER) + f" {self.pick(OPS)} {v()}",
                f"{self.pick(OTHER)} {self.pick(OPS)} {self.number()}",
                f"deep {self.pick([3, 50, 200])}",
                # The frames as a native sees them, from anywhere in an expression.
                f"(print mold collect-calls copy [] {v()})", "pick collect-calls copy [] 2",
                f"first collect [keep {v()} loop 2 [keep {v()}]]", f"also {v()} {v()}",
                # The stacks' tops as a routine sees them.
                "stack-size?", "frame-index?", f"(print [stack-size? frame-index?] {v()})",
                f"{v()} + stack-size?", f"integer? {v()}",
                # Code whose words are bound to a running function's locals, or to no
                # running function.
                f"do bind [{n} + {v()}] 'g1", f"do reflect :{self.pick(fns)[0] if fns else 'sm'} 'body",
                f"do bind copy [{n}: {v()}] '{n}",
                f"refx {self.r.randint(0, 3)}", "do reduce [:+ 1 2]", "do reduce ['g1 :+ 3]",
                f"lw ({v()})", f"lw :{n}", f"gw ({v()})", f"gw :{n}", "'obj/x", f"ft {v()} {v()}",
                "hq", "hp", f"hq + {v()}", f"{n} + hq", f"hp * {self.number()}",
            ])
        finally:
            self.depth -= 1

    def loop_form(self, names, targets, fns, in_fn, loops):
        """A loop whose body or condition changes type, overflows, divides by zero or exits."""
        c = f"c{self.r.randint(0, 999)}"
        t = self.pick(targets) if targets else "g1"
        n = self.r.randint(-1, 5)
        k = self.r.randint(0, 4)
        # A step that turns the target into another type on pass k (a plain load of a word
        # holding a float, a string, none...), or overflows, or divides by zero.
        odd = self.pick(["hf", "hs", "hn", "hb", "hz", "g3"])
        step = self.pick(["+ 1", "* 3", "- 2147483647", "+ 1073741824", "% 3", "+ hf", "* g1",
                          "% hz", "+ hs", "- 1", f"+ {c}", "// 2", "/ 2"])
        body = self.statements(names, targets, fns, in_fn, True, self.r.randint(1, 2), loops + 1) \
            if loops < 3 and self.chance(0.5) else ""
        form = self.r.randint(0, 13)
        if form == 12:
            # A fused body (set-words of plain arithmetic: a micro-program) whose words turn
            # into another type on a later pass, through a chain of loads.
            odd = self.pick(["hf", "hs", "hn", "hb", "hz", "g3", ":negate", ":fr", "2147483647", "-2147483648", ":+", ":<", "get 'o-add"])
            u = self.pick(["+", "-", "*", "%", "<"])
            kind = self.r.randint(0, 3)
            pre = f"hr: {odd} hp: {self.r.randint(0, 3)} hq: 1 {c}: 0 "
            chain = f"{t}: {t} {u} hq hq: hp hp: hr"
            if kind == 0:
                return pre + f"while [{c} < {n}] [{c}: {c} + 1 {chain}]"
            if kind == 1:
                return pre + f"repeat {c} {n} [{chain}]"
            if kind == 2:
                return pre + f"loop {n} [{chain} {c}: {c} + hq]"
            return pre + f"until [{c}: {c} + 1 {chain} {c} >= {n}]"
        if form == 13:
            # Counts that are no integer, and a count word changed in the body.
            count = self.pick(["2.5", '"ab"', "[1 2]", "none", "0", "-1", "1.5", "hq", "3", "obj/x", "fr 2", "fr/r 1 1", "blk/1 - 2", "(obj/x)"])
            return self.pick([f"loop {count} [{t}: {t} {step} {body}]",
                              f"repeat {c} {count} [{t}: {t} {step} {body}]",
                              f"repeat {c} {count} [{c}: {c} + {self.pick(['1', '0.5', 'hq', '2147483647'])} {t}: {t} + {c}]"])
        if form == 0:
            # The condition handing back (a path) or not.
            limit = self.pick([str(n), str(n), f"min obj/x {n}", f"min {n} fr {k}"])
            return f"{c}: 0 while [{c} < {limit}] [{c}: {c} + 1 {t}: {t} {step} hz: hz - 1 {body}]"
        if form == 1:
            # The word the fused body loads changes type on pass k.
            return f"hz: 3 {c}: 0 while [{c} < {n}] [{c}: {c} + 1 {t}: {t} {step} hq: {c} {body} if {c} = {k} [hq: {odd}]]"
        if form == 2:
            return f"{c}: 0 forever [{c}: {c} + 1 if {c} > {n} [break] {t}: {t} {step} {body}]"
        if form == 3:
            return f"repeat {c} {n} [{t}: {t} {step} {c}: {c} + {self.pick(['1', '0.5', '10', 'hf'])} {body}]"
        if form == 4:
            return f"hz: {k} loop {n} [{t}: {t} {step} hz: hz - 1 {body}]"
        if form == 5:
            return (f"{c}: 0 until [{c}: {c} + 1 {t}: {t} {step} {body} "
                    f"either {c} >= {n} [{self.pick(TRUTHS)}] [{self.pick(['false', 'none'])}]]")
        if form == 6:
            # A loop native redefined in its own body (a wrapper doing the same, and telling).
            w = self.pick(["loop", "repeat", "while", "either", "if"])
            return (f"{c}: 0 loop {n} [{c}: {c} + 1 if {c} = {k} [{w}: :{w}-tell] {t}: {t} {step} "
                    f"either {c} > 2 [g1: g1 + 1] [g2: g2 - 1] {body}] {w}: :o-{w}")
        if form == 7:
            return (f"print catch [{c}: 0 loop {n} [{c}: {c} + 1 repeat i 3 [if i + {c} = {k} "
                    f"[throw {self.value(names, fns)}] {body}]] {c}]")
        if form == 8:
            return f"loop {n} [{c}: 0 {t}: {t} {step} attempt [{c}: {c} + 1 if {c} > 1 [{self.pick(['break', 'continue'])}] {body}]]"
        if form == 9:
            # A body built at run time, run as a loop's block (not literal) and changed while it runs.
            return (f"lb: copy [{t}: {t} {step}] loop {n} [do lb if {c}: length? lb [append lb [g2: g2 + 1]] {body}] "
                    f"lb2: copy [g1: g1 + 1 if g1 > {k} [poke lb2 2 'g2]] loop {n} lb2")
        if form == 10:
            return (f"wc: copy [{c} < {n}] {c}: 0 while wc [{c}: {c} + 1 {t}: {t} {step} "
                    f"if {c} = {k} [poke wc 3 {self.pick(['1', '0', '1.5', '10'])}] {body}]")
        return (f"{c}: 0 loop {n} [{c}: {c} + 1 repeat j 3 [if j = {k} [{self.pick(['break', 'continue'])}] "
                f"loop 2 [if {c} + j > 4 [{self.pick(['break', 'continue'])}] {t}: {t} {step} {body}] "
                f"if {self.cond(names, fns)} [{self.pick(['break', 'continue'])}]]]")

    def statements(self, names, targets, fns, in_fn, in_loop, n, loops=0):
        saved = self.loop_here, self.fn_here
        self.loop_here, self.fn_here = in_loop, in_fn
        try:
            return self.statements2(names, targets, fns, in_fn, in_loop, n, loops)
        finally:
            self.loop_here, self.fn_here = saved

    def statements2(self, names, targets, fns, in_fn, in_loop, n, loops):
        out = []
        for _ in range(n):
            if not self.chance(0.4):
                # The first generator's statements without its loops: an `until` whose body
                # continues before the count can run forever. The loops come from loop_form.
                out.append(super().statements(names, targets, fns, in_fn, in_loop, 1, 2))
                continue
            k = self.r.random()
            v = lambda: self.value(names, fns)
            if k < 0.3 and loops < 3:
                out.append(self.loop_form(names, targets, fns, in_fn, loops))
            elif k < 0.4:
                out.append(self.pick([f"obj/x: {v()}", f"blk/2: {v()}", f"obj/inner/z: {v()}",
                                      f"obj/y: obj/y + {v()}", f"set '{self.pick(targets or ['g1'])} {v()}",
                                      f"blk/(g1 % 3 + 1): {v()}"]))
            elif k < 0.5 and in_fn:
                what = self.pick([f"return {v()}", "exit", f"loop 2 [repeat i 2 [if i = 2 [return {v()}]]]",
                                  f"try [loop 2 [return {v()}]]", f"attempt [while [true] [exit]]",
                                  f"catch [forever [return {v()}]]"])
                out.append(f"if {self.cond(names, fns)} [{what}]")
            elif k < 0.6 and in_loop:
                out.append(self.pick([f"if {self.cond(names, fns)} [break/return {v()}]",
                                      f"catch [if {self.cond(names, fns)} [continue]]",
                                      f"attempt [if {self.cond(names, fns)} [break]]",
                                      f"switch {v()} [1 [break] 2 [continue]]"]))
            elif k < 0.68:
                out.append(self.pick([f"print mold collect-calls copy []",
                                      f"loop 2 [if {self.cond(names, fns)} [print mold collect-calls copy []]]",
                                      f"trace [{v()}]",
                                      f"print mold try [deep {self.pick([1000, 20000, 100000])}]",
                                      f"print mold try [deepv {self.pick([1000, 20000, 100000])} 1 2 3 4 5]",
                                      f"print mold try [deep2 {self.pick([100, 20000])}]",
                                      f"print mold try [loop 2 [deep3 {self.pick([10, 100000])}]]"]))
            elif k < 0.76:
                fn = self.pick(fns)[0] if fns else "sm"
                out.append(self.pick([f"sm {v()}", f"print sm2 {v()}",
                                      f"if {self.cond(names, fns)} [poke reflect :{fn} 'body 1 {self.pick(['[g1: 1]', '42', 'g2:'])}]",
                                      f"if {self.cond(names, fns)} [insert reflect :{fn} 'body [g1: g1 + 1]]",
                                      "bind bc " + self.pick(["obj", "'bc"]) + " print do bc"]))
            elif k < 0.84:
                out.append(self.pick([f"print mold compose [{v()} ({v()})]", f"do compose [g1: ({v()})]",
                                      f"print mold reduce [{v()} '{self.pick(targets or ['g1'])} :{self.pick(targets or ['g1'])}]",
                                      f"do reduce [to set-word! 'g1 {v()}]",
                                      f"code3: copy [] append code3 [g2: g2 + 1] loop 2 [do code3]",
                                      f"do bind [x: x + 1 y: {v()}] obj"]))
            elif k < 0.87:
                # A control native's word given another control native (its arity too).
                pairs = [("continue", "break"), ("return", "exit"), ("exit", "return"),
                         ("either", "if"), ("if", "unless"), ("unless", "if"), ("forever", "until"),
                         ("loop", "repeat"), ("while", "until"), ("break", "return")]
                a, b = self.pick(pairs)
                out.append(f"if {self.cond(names, fns)} [{a}: :o-{b}]")
            elif k < 0.92:
                out.append(f"print mold attempt [{self.statements(names, targets, fns, in_fn, in_loop, 1, loops)}]")
            else:
                out.append(self.pick([f"unset '{self.pick(['hq', 'g3'])}", "hq: 1 g3: 2147483640",
                                      f"{self.pick(targets or ['g1'])}: {self.pick(OTHER)}",
                                      f"print mold try [{self.pick(targets or ['g1'])} + {v()}]",
                                      # Code ending early: a set-word, an operator, an argument.
                                      f"print mold try [{self.pick(['g1:', 'g1 +', '+', 'lw', 'fr', 'g1 + fr', 'either g1'])}]"]))
        return " ".join(out)

    def program(self):
        lines = ["x: 100 hf: 1.5 hs: \"s\" hn: none hb: [1] hz: 2 hq: 1",
                 "thr: func [v w] [if v > w [throw v] w]",
                 "gw: func [:w] [w] ft: func [a [integer!] b [number!]] [a + b] hr: 1 hp: 1",
                 "fr: func [a /r b /q /local l] [l: a if q [l: l * 2] either r [l + b] [l]] o-fr: :fr",
                 "deep: func [n] [either n <= 0 [0] [1 + deep n - 1]]",
                 "deepv: func [n a b c d e] [either n <= 0 [0] [1 + deepv n - 1 a b c d e]]",
                 "deep2: func [n /local s] [s: 0 loop 2 [s: s + 1] either n <= 0 [s] [s + deep2 n - 1]]",
                 "deep3: func [n] [if n > 0 [repeat i 1 [deep3 n - 1]] n]",
                 # A body that changes its own last constant while it runs.
                 "sm: func [v /local sb] [sb: reflect :sm 'body poke sb length? sb (last sb) + 1 g1: g1 + 5]",
                 "sm2: func [v /local sb] [sb: reflect :sm2 'body if 3 < length? sb [clear skip sb 3] 7 g1: 1 v]",
                 "bc: [x + g1]",
                 # A function redefining itself in the middle of its own recursion.
                 "refx: func [n] [if n > 1 [refx: func [n] [n * 100]] either n > 0 [n + refx n - 1] [0]]"]
        for w in CONTROL:
            lines.append(f"o-{w}: :{w}")
        lines += ["loop-tell: func [n b] [print 'loop o-loop n b]",
                  "repeat-tell: func ['w n b] [print 'repeat o-repeat :w n b]",
                  "while-tell: func [c b] [print 'while o-while c b]",
                  "either-tell: func [c a b] [print 'either o-either :c a b]",
                  "if-tell: func [c b] [print 'if o-if :c b]"]
        lines += ["o-add: :+ o-subtract: :- o-multiply: :* o-lesser: :<"]
        text = super().program()
        # An operator redefined keeps the loops ending: `+` adds and `<` compares (each a new
        # operator value all the same, which every guard on it sees).
        text = re.sub(r"\+: make op! :\w+\??", "+: make op! :add", text)
        text = re.sub(r"<: make op! :(add|subtract|multiply)", "<: make op! :lesser?", text)
        # The first generator's lines, after these; each run of `code` restores what it redefined.
        restore = " ".join(f"{w}: :o-{w}" for w in CONTROL) + " +: :o-add -: :o-subtract *: :o-multiply <: :o-lesser"
        obj = "obj: make object! [x: 1 y: 2.5 inner: make object! [z: 3] m: func [v] [x: x + 1 v]]"
        text = text.replace("\ncode: [", f"\n{obj}\ncode: [{restore} ", 1)
        # The functions take a refinement with an argument too.
        text = re.sub(r"^(f\d: func \[[a0-9 ]*?)(?= /local|\])", r"\1 /r rr", text, flags=re.M)
        return "\n".join(lines) + "\n" + text



class Paths(Gen2):
    """Refined calls through paths (select/case, put/case, copy/part, append/only, find/case/tail,
    a callee word redefined to a function of the same refinements), path reads of objects, blocks
    and maps (fields turning into functions, objects and maps made anew, keys that differ only in
    case under /case and without), field reads in loops, and parens inside fused arithmetic."""

    def value(self, names, fns):
        if self.depth > 2 or not self.chance(0.35):
            return super().value(names, fns)
        self.depth += 1
        try:
            v = lambda: self.value(names, fns)
            n = self.pick(names) if names else "g1"
            small = str(self.r.randint(-1, 7))
            key = self.pick(['"K"', '"k"', "'k", "'K", '"x"', "1"])
            return self.pick([
                f"select/case mp {key}", f"select mp {key}", f"select/case/skip pb {v()} 1",
                f"put/case mp {key} {v()}", f"put mp {key} {v()}", f"length? mp",
                "mp/k", "mp/K", "po/x", "po/y", "po/sub/z", "po/x + po/y", "pb/1", "pb/2/1", "pb/3", "pb/9",
                f"po/x * {v()}", f"{v()} + po/sub/z",
                f"length? copy/part ps {small}", f"copy/part ps {v()}", f"cpy/part ps {small}",
                f"length? append/only copy [] {v()}", f"first append/only copy [] {v()}",
                f"length? append/dup copy [] 0 {small}", "index? find/case/tail \"aAbB\" \"b\"",
                "index? find/tail \"aAbB\" \"b\"", f"pick pb {small}",
                f"{n} + ({n} % 7)", f"({n} * 2) - (hq + 1)", f"{v()} + ({v()} % 3)",
                f"select/case mp {key} = {v()}",
                # Functions called through paths: refinements in either order, named twice,
                # an argument that is an expression or is followed by an operator, fields down
                # to a method, a method that raises. Numbers only, and errors caught where they
                # happen: the trace line of an error raised in a function that a path called
                # from a prepared loop's pass lists other frames (stale records) than the
                # general evaluator's, with or without these calls prepared.
                f"fr/r {small} {small}", f"fr/q/r {small} {small}", f"fr/r/q {small} hq", f"fr/q hq",
                f"fr/r {small} {small} + 1", f"mold try [fr/r/r 1 2 3]", f"mold try [fr/r 1 none + 1]",
                f"mold try [fr/z 1]", f"fr/r {small} :hq", f"fr/r {small} ({small} * hq)",
                f"po/sub/f {small} {small}", f"mold try [po/sub/f 1 none + 1]", f"po/sub/f {small} hq * 2",
                f"mold try [po/sub/f \"a\" {small}]", f"po/m {small}", f"po/m/d {small}",
                f"po/m/d/k {small} 'w", f"po/m/k/d hq :hq", f"po/sub/f {small} hq + po/sub/f 1 2",
                # Set-paths (into a watched object, a pair, a block, a map), get-paths and
                # get-word elements.
                f"pw/x: {v()}", f"pw/y: pw/x + {small}", f"pp/:ax: {v()}", f"pp/:ax", f"pp/x * pp/y",
                f"pb/:pk", f"mold try [pb/:pk: {v()}]", f"mp/:key", f"(mp/:key: {small}) + 1",
                f"po/:fld", f":po/x", f"mold :po/sub/f", f"length? log", f"pw/x: pw/y: {small}",
                f"mold try [pp/:ax: \"s\"]", f"mold try [pw/nope: 1]",
                # Operators other than the standard ones.
                f"{v()} and {v()}", f"{v()} or 3", f"{v()} xor hq", f"mold try [{v()} / {v()}]",
                f"mold try [{v()} ** 2]", f"{v()} == {v()}",
                # A field path walked through objects of other word tables: the binding it
                # leaves in the path.
                "do pxb", "mold try [get second first pxb]",
                # Values compared with lit-words, and reduce of words and constants.
                f"either fld = 'x [{v()}] [2]", f"either ax <> 'Y [{v()}] [3]", "pk = 'a",
                f"length? reduce [hq {n} 'w 2 fld]", f"first reduce [{n} ax]", "mold reduce [pp ax]",
            ])
        finally:
            self.depth -= 1

    def statements2(self, names, targets, fns, in_fn, in_loop, n, loops):
        out = []
        for _ in range(n):
            if not self.chance(0.35):
                out.append(super().statements2(names, targets, fns, in_fn, in_loop, 1, loops))
                continue
            v = lambda: self.value(names, fns)
            t = self.pick(targets) if targets else "g1"
            c = f"c{self.r.randint(0, 999)}"
            cond = self.cond(names, fns)
            key = self.pick(['"K"', '"k"', "'k", "'K", '"x"'])
            out.append(self.pick([
                f"foreach p pbs [{t}: {t} + p/1 + p/2]",
                f"foreach w words [either q: select/case mp w [put/case mp w q + 1] [put/case mp w 1]]",
                f"po/x: {v()}", f"mp/k: {v()}",
                f"if {cond} [po: make po [x: {self.r.randint(-3, 9)}]]",
                f"if {cond} [mp: make map! [k 10 \"K\" 20]]",
                f"if {cond} [po/x: func [] [9]]",
                f"if {cond} [cpy: func [s /part k] [k]]",
                f"if {cond} [pb: [[1] 2]]",
                f"repeat {c} {self.r.randint(-1, 5)} [{t}: {t} + ({c} % 3)]",
                f"{c}: 0 while [{c} < {self.r.randint(0, 5)}] [{c}: {c} + 1 {t}: {t} - ({c} * {self.pick(['2', 'hq', 'hf', '2147483647'])})]",
                f"loop {self.r.randint(0, 4)} [{t}: ({t} % 5) + ({self.pick(['hq', 'g3', 'hz', '1'])} * 2)]",
                f"print mold try [put/case mp {key} {v()} select/case mp {key}]",
                # What a path call leads to, changed while code runs.
                f"if {cond} [po/sub/f: func [x y] [x - y]]",
                f"if {cond} [po/sub: make object! [f: :fr z: 1]]",
                f"if {cond} [po/m: func [a /d /k w] [reduce [a d w]]]",
                f"if {cond} [fr: func [a /r b /q] [reduce [a r b q]]]",
                f"if {cond} [hq: :fr]",
                f"pw/x: {v()}", f"pp/:ax: {v()}", f"po/sub/z: {v()}",
                f"if {cond} [ax: {self.pick(AXES)}]",
                f"if {cond} [pk: {self.pick(['1', '2', '9', 'quote a'])}]",
                f"if {cond} [fld: {self.pick(FIELDS)}]",
                f"if {cond} [pw: make pw [y: 0]]",
                f"if {cond} [po: make po [{c}: 1]]", f"if {cond} [po: make po []]",
                f"if {cond} [pp: {self.pick(['3x4', '1.5x2.5', '[1 2]', 'none'])}]",
            ]))
        return " ".join(out)

    def program(self):
        text = super().program()
        setup = ("po: make object! [x: 1 y: 2 name: \"n\" m: func [a /k w /d] [either d [a * 2] [reduce [a w]]]"
                 " sub: make object! [z: 4 f: func [x y] [x * y]]] "
                 "pb: [1 [2 3] \"s\"] pbs: [[1 2] [3 4] [5 6]] ps: \"abcdef\" "
                 "words: [\"K\" \"k\" \"a\" \"K\" \"A\" \"k\"] log: copy [] "
                 # A watcher that records, raises on one value and answers another with an exit.
                 "pw0: make object! [x: 0 y: 1 on-change*: func [w o n] [append log w"
                 " if n = 7 [1 / 0] if n = -1 [throw 'w]]] key: \"k\" pxb: [po/x po/y]")
        # Each run of `code` starts from the same objects, maps and callees.
        restore = ("mp: make map! [\"K\" 1 \"k\" 2 k 3] po/x: 1 pb: [1 [2 3] \"s\"] cpy: :copy hq: 1 "
                   "po/sub: make object! [z: 4 f: func [x y] [x * y]] fr: :o-fr "
                   "po/m: func [a /k w /d] [either d [a * 2] [reduce [a w]]] "
                   "pw: make pw0 [] clear log pp: 1x2 ax: 'x pk: 2 fld: 'x ")
        text = text.replace("\ncode: [", f"\n{setup}\ncode: [{restore}", 1)
        return text


class Soup(Gen2):
    """Token soup: blocks of words, operators, literals, set-words, paths, parens and blocks in any
    order (callees short of arguments, operators at a block's start or end, set-words at the end,
    control natives given no block), each run several times."""
    WORDS = ["g1", "g2", "g3", "hq", "hf", "obj/x", "blk/2", "fr", "fr/r", "ft", "lw", "gw", "f0", "f1",
             "if", "either", "unless", "loop", "repeat", "until", "break", "continue",
             "return", "exit", "brk", "negate", "add", "print", "do", "reduce", "try", "catch", "throw",
             "+", "-", "*", "%", "<", "=", "g1:", "g2:", "hq:", "obj/x:", ":g1", "'g1", "c", "c:",
             "1", "0", "2", "-1", "2147483647", "1.5", '"s"', "none", "true", "#a", "sm", "deep",
             "stack-size?", "collect-calls"]

    def soup(self, n, depth=0):
        out = []
        for _ in range(n):
            k = self.r.random()
            if k < 0.12 and depth < 3:
                out.append("[" + self.soup(self.r.randint(0, 5), depth + 1) + "]")
            elif k < 0.2 and depth < 3:
                out.append("(" + self.soup(self.r.randint(0, 4), depth + 1) + ")")
            else:
                out.append(self.pick(self.WORDS))
        return " ".join(out)

    def program(self):
        text = super().program()
        # Soups in function bodies too, with their arguments and locals in the pot.
        self.WORDS = self.WORDS + ["a", "b", "l", "a:", "l:", "s0", "s1", "s0 1 2"]
        fns = "\n".join(f"s{i}: func [a b /local l] [l: 0 {self.soup(self.r.randint(2, 10))}]" for i in range(2))
        main = " ".join(f"show try [c: 0 {self.soup(self.r.randint(1, 5))}]" for _ in range(self.r.randint(4, 14)))
        text = text.replace("\nobj: make object! [x: 1 y:", f"\n{fns}\nobj: make object! [x: 1 y:", 1)
        restore = " ".join(f"{w}: :o-{w}" for w in CONTROL) + " +: :o-add -: :o-subtract *: :o-multiply <: :o-lesser"
        return re.sub(r"\ncode: \[.*\n", f"\ncode: [{restore} {main}]\n", text)



class Mutant(Soup):
    """The second generator's programs with a few tokens of their functions and main block
    deleted, repeated, swapped or replaced by soup (brackets kept balanced): code near valid
    code, stopping or turning at any token."""

    def program(self):
        lines = Gen2.program(self).split("\n")
        out = []
        for line in lines:
            if not re.match(r"(f\d|code): ", line):
                out.append(line)
                continue
            head, _, body = line.partition(": ")
            toks = re.findall(r'"[^"]*"|[\[\]()]|[^\s\[\]()]+', body)
            # Not the spec's words, nor the main block's restoring of the natives.
            skip = 2 if head != "code" else 1 + 2 * (len(CONTROL) + 4)
            plain = [i for i, t in enumerate(toks) if t not in "[]()" and i > skip]
            for _ in range(self.r.randint(1, 4)):
                if not plain:
                    break
                i = self.pick(plain)
                k = self.r.random()
                if k < 0.3:
                    toks[i] = ""
                elif k < 0.5:
                    toks[i] = toks[i] + " " + toks[i]
                elif k < 0.7:
                    j = self.pick(plain)
                    toks[i], toks[j] = toks[j], toks[i]
                else:
                    toks[i] = self.pick(self.WORDS)
            # `recycle` gives the memory in use (which differs with what ran when) unless given none.
            text = re.sub(r"\brecycle\b(?!\s+none\b)", "recycle none", " ".join(t for t in toks if t))
            out.append(head + ": " + text)
        return "\n".join(out)



# What a word, an argument or a local may hold: a value of every datatype. Read through the
# word each is the value as it is (a lit-word stays a lit-word), but unset (no-value), a
# callable (its call) and an operator (an infix call, or no-op-arg).
KINDS = ["first ['w]", "first [:w]", "first [w:]", "first ['ko/x]", "first [:ko/x]", "first [ko/x]",
         "first [(1 + 2)]", "[1 'w]", "'w", "'ko", "first [/w]", "#w", ":kf", ":negate", ":+",
         "try [1 / 0]", "none", "1", "2.5", '"s"', "true", "ko", "()"]
# One-type predicates (prepared code answers them without their call).
PREDICATES = ["word?", "lit-word?", "get-word?", "set-word?", "refinement?", "issue?", "path?",
              "lit-path?", "get-path?", "paren?", "block?", "none?", "error?", "function?",
              "native?", "op?", "object?", "integer?", "string?", "logic?", "unset?"]


class Kinds(Gen):
    """Words, arguments and locals holding values of every datatype (KINDS), read by each fused
    step and fast path of prepared code: reduce of a block of words, all and any of words,
    predicates of a word in if/either/unless, `=` with a lit-word, calls of functions and of
    methods through paths, fields, foreach, sort/compare reducing its arguments. The words get
    values of other types from run to run, as the code stays prepared."""

    def word(self, names):
        return self.pick(names)

    def expr(self, names):
        n = lambda: self.word(names)
        items = lambda: " ".join(self.pick([n(), n(), n(), "'w", "1", '"t"', "ko/x", ":" + n()])
                                 for _ in range(self.r.randint(1, 4)))
        return self.pick([
            f"reduce [{items()}]", f"reduce [{n()}]", f"reduce [{n()} 1]", f"reduce ['w {n()}]",
            f"all [{n()} {n()}]", f"any [{n()} {n()}]", f"all [{self.pick(PREDICATES)} {n()} {n()}]",
            f"any [{self.pick(PREDICATES)} {n()} {self.pick(PREDICATES)} :{n()}]",
            f"if {self.pick(PREDICATES)} {n()} [{n()}]", f"unless {self.pick(PREDICATES)} {n()} [1]",
            f"either {self.pick(PREDICATES)} :{n()} [{n()}] ['no]",
            f"{n()} = 'w", f"{n()} <> 'w", f"{n()} = 'ko", f":{n()} = 'w", f"{n()} = {n()}",
            n(), ":" + n(), f"type? :{n()}", f"mold :{n()}", f"do [{n()}]", f"case [{n()} [{n()}]]",
            f"kfn {n()} {n()}", f"kfn :{n()} 'w", f"kred {n()}", f"ko/m {n()}", f"ko/m :{n()}",
            f"lw {n()}", f"gw {n()}", f"first reduce [{n()}]", f"length? reduce [{n()} {n()}]",
            f"kt: {n()} :kt", f"ko/x: :{n()} ko/x", f"ko/x: :{n()} :ko/x", f"ko/x",
            f"collect [foreach v reduce [:{n()} :{n()} 'w] [keep/only reduce [v]]]",
            f"sort/compare reduce [:{n()} :{n()} 'b] func [p q] [(mold reduce [p]) < mold reduce [q]]",
            f"loop 2 [kt: reduce [{items()}]]", f"{n()} + 1", f"1 + {n()}",
            f"if {n()} [{n()}]", f"either {n()} [1] [2]",
            # Fused arithmetic and loops (micro-programs) reading such a word.
            f"if {n()} < 2 [1]", f"either {n()} = 1 ['one] [{n()}]", f"kt: {n()} + 0",
            f"loop 2 [kt: {n()}] kt", f"kt: 0 while [kt < 2] [kt: kt + 1 ku: {n()}] ku",
            f"kt: 0 repeat i 2 [kt: {n()}] kt",
        ])

    def statements(self, names, n):
        return " ".join(f"show try [{self.expr(names)}]" for _ in range(n))

    def program(self):
        kinds = " ".join(f"({k})" for k in KINDS)
        lines = ["kf: func [] [7] ko: make object! [x: 1 m: func [v] [reduce [v 'w]]]",
                 "kfn: func [a [any-type!] b [any-type!] /local l] [l: :a reduce [a b l]]",
                 "kred: func [v [any-type!]] [reduce [v 1]]",
                 "lw: func ['w] [w] gw: func [:w] [w]",
                 f"kvals: reduce [{kinds}] kc: {self.r.randint(0, len(KINDS))}",
                 # A word's next value: the next of kvals (unset for the last).
                 "kset: func ['w] [kc: kc + 1 set/any w pick kvals 1 + (kc % length? kvals)]",
                 "show: func [r [any-type!]] [print mold :r if error! = type? :r [print form :r]]"]
        fns = []
        for i in range(self.r.randint(1, 3)):
            args = [f"a{j}" for j in range(self.r.randint(1, 2))]
            local = [f"l{j}" for j in range(self.r.randint(0, 2))]
            spec = " ".join(f"{a} [any-type!]" for a in args) + (" /local " + " ".join(local) if local else "")
            sets = " ".join(f"{l}: :{self.pick(args)}" for l in local)
            body = self.statements(args + local + ["k0"], self.r.randint(2, 5))
            # A return of a word's value alone in its branch (one fused step).
            body += f" if {self.pick(PREDICATES)} :{self.pick(args)} [return {self.pick(args + local)}] 'end"
            lines.append(f"kg{i}: func [{spec}] [{sets} {body}]")
            fns.append((f"kg{i}", len(args)))
        main = []
        for _ in range(self.r.randint(3, 6)):
            if self.chance(0.3):
                main.append(f"kset {self.pick(['k0', 'k1', 'k2'])}")
            elif self.chance(0.4):
                name, arity = self.pick(fns)
                main.append(f"{name} " + " ".join(f"pick kvals {self.r.randint(1, len(KINDS) + 1)}"
                                                  if self.chance(0.5) else f":k{self.r.randint(0, 2)}"
                                                  for _ in range(arity)))
            else:
                main.append(self.statements(["k0", "k1", "k2"], 1))
        start = " ".join(f"k{j}: pick kvals {self.r.randint(1, len(KINDS))}" for j in range(3))
        lines.append(f"{start}")
        lines.append(f"code: [{' '.join(main)}]")
        # The main block and the functions run several times: their code is prepared from the
        # second run, and fused steps change after their first.
        lines.append("loop 4 [loop 1 [show try code]]")
        return "\n".join(lines)


def run(text, prepare, torture, timeout=60):
    f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
    f.write("Tul []\n" + text + "\n")
    f.close()
    env = dict(os.environ, TUL_PREPARE="1" if prepare else "0")
    if torture:
        env["TUL_GC_TORTURE"] = "3"
    try:
        p = subprocess.run([TUL, f.name], capture_output=True, timeout=timeout, env=env)
        return p.returncode, p.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", ""
    finally:
        os.unlink(f.name)


def compare(case, gen, seeds, torture):
    for seed in seeds:
        text = gen(seed).program()
        with case.subTest(seed=seed):
            # A program the general evaluator does not finish in 10 s (an operator redefined
            # so that a loop never ends) says nothing about either evaluator.
            off = run(text, False, torture, 10)
            if off[0] == "timeout":
                continue
            on = run(text, True, torture)
            case.assertEqual(on, off, "seed %d:\n%s" % (seed, text))


class RandomPrograms(unittest.TestCase):
    # Programs per generator: `make test` runs a fixed small set; --long (make test-long) the
    # full one.
    COUNTS = {"Gen": 30, "Gen2": 20, "Soup": 20, "Mutant": 10, "Paths": 20, "Kinds": 12, "torture Gen": 4,
              "torture Gen2": 3, "torture Paths": 3, "torture Kinds": 1}
    LONG = {"Gen": 100, "Gen2": 60, "Soup": 60, "Mutant": 30, "Paths": 60, "Kinds": 80, "torture Gen": 8,
            "torture Gen2": 6, "torture Paths": 6, "torture Kinds": 6}

    def test_programs(self):
        if GEN2:
            compare(self, GEN2, range(FIRST, FIRST + (SEEDS or 100)), TORTURE)
            return
        compare(self, Gen, range(FIRST, FIRST + (SEEDS or self.COUNTS["Gen"])), TORTURE)

    def test_more_shapes(self):
        # The second generator's programs, token soups and mutants: seeds that all end well
        # within the timeout.
        if GEN2 or SEEDS:
            return
        compare(self, Gen2, range(1, 1 + self.COUNTS["Gen2"]), False)
        compare(self, Soup, range(1, 1 + self.COUNTS["Soup"]), False)
        compare(self, Mutant, range(1, 1 + self.COUNTS["Mutant"]), False)
        compare(self, Paths, range(1, 1 + self.COUNTS["Paths"]), False)
        compare(self, Kinds, range(1, 1 + self.COUNTS["Kinds"]), False)

    def test_programs_under_collector_torture(self):
        # Prepared code holds node ids and cell copies only: everything moves at every
        # collection.
        if TORTURE or GEN2 or SEEDS:
            return
        compare(self, Gen, range(FIRST, FIRST + self.COUNTS["torture Gen"]), True)
        compare(self, Gen2, range(1, 1 + self.COUNTS["torture Gen2"]), True)
        compare(self, Paths, range(1, 1 + self.COUNTS["torture Paths"]), True)
        compare(self, Kinds, range(1, 1 + self.COUNTS["torture Kinds"]), True)


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and not args[0].startswith("-"):
        TUL = args.pop(0)
    while args and args[0] in ("--seeds", "--first", "--torture", "--more", "--soup", "--mutants",
                               "--paths", "--kinds", "--long"):
        flag = args.pop(0)
        if flag == "--torture":
            TORTURE = True
        elif flag == "--more":
            GEN2 = Gen2
        elif flag == "--soup":
            GEN2 = Soup
        elif flag == "--mutants":
            GEN2 = Mutant
        elif flag == "--paths":
            GEN2 = Paths
        elif flag == "--kinds":
            GEN2 = Kinds
        elif flag == "--long":
            RandomPrograms.COUNTS = RandomPrograms.LONG
        elif flag == "--seeds":
            SEEDS = int(args.pop(0))
        else:
            FIRST = int(args.pop(0))
    sys.argv = sys.argv[:1] + args
    unittest.main()
