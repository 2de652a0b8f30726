#!/usr/bin/env python3
"""Prepared code against the general evaluator.

Each row is a setup and a snippet. The snippet runs several times in one process (from the
second run on, its block runs from prepared code), and each run prints the molded result or,
for an error, the molded error (near, where, stack depth) and its report (Where, Near, Stack).
The whole output must be the same with preparation on and off (TUL_PREPARE=0); rows whose runs
do not change anything must print the same for every run.
"""
import os
import subprocess
import sys
import tempfile
import unittest

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"

RUNNER = """
show: func [r] [
    print mold :r
    if error! = type? :r [print form :r]
]
loop {runs} [show try code]
"""

# (name, setup, snippet, the runs print the same)
ROWS = [
    # Changes to a body, between runs and while it runs.
    ("body changed through reflect and append",
     "f: func [x] [x + 1]",
     "r: f 1 append reflect :f 'body [* 10] r", False),
    ("poke into the running body",
     "g: func [/local b] [b: reflect :g 'body poke b 9 20 1 + 2]",
     "g", True),
    ("change of the running body",
     "n: 0 h: func [] [n: n + 1 if n = 2 [change skip reflect :h 'body 14 [n * 100]] n + 1]",
     "h", False),
    ("insert into the running body",
     "k: func [/local b] [b: reflect :k 'body if 30 > length? b [insert tail b [1 + 1]] length? b]",
     "k", False),
    ("clear of the running body",
     "m: func [] [clear skip reflect :m 'body 5 7 8]",
     "m", False),
    ("bind of a prepared body",
     "x: 100 q: func [x] [x + 1]",
     "r: q 1 bind reflect :q 'body 'x r", False),
    ("a block that modifies itself while it runs",
     "i: 0 blk: [i: i + 1 if i < 6 [append blk [i: i * 2]] i]",
     "do blk", False),
    ("a block that clears itself while it runs",
     "c: 0 selfclear: [c: c + 1 clear skip selfclear 4 c: c + 100]",
     "r: do selfclear append selfclear [c: c + 100] r", False),
    # Words whose values change under prepared code.
    ("a function redefined with another arity between calls",
     "flip: false f2: func [a] [a * 2]",
     "r: f2 3 5 f2: either flip [func [a] [a * 2]] [func [a b] [a + b]] flip: not flip r", False),
    ("an operator replaced by make op!",
     "old: :+",
     "r: 2 + 3 set '+ make op! func [a b] [a * b] s: 2 + 3 set '+ :old r * 100 + s", True),
    ("a plain word turned into an operator",
     "p: 10",
     "r: 1 p p: make op! func [a b] [a - b] s: 7 p 2 p: 10 r * 100 + s", True),
    ("a function redefined inside its own argument",
     "fr: func [a] [a + 1]",
     "r: fr (fr: func [a] [a * 100] 5) fr: func [a] [a + 1] r", True),
    ("a word that comes to hold a function",
     "v: 1 vv: func [] [v + 1]",
     "r: vv v: func [] [50] s: vv v: 1 r * 1000 + s", True),
    # Locals and recursion.
    ("locals resolve to the latest activation",
     "rec: func [n b] [either n = 0 [do b] [rec n - 1 [n]]]"
     " acc: func [n /local b] [b: [n] either n = 0 [do b] [(acc n - 1) + do b]]",
     "reduce [rec 3 [0] acc 5]", True),
    ("recursion",
     "fib: func [n] [either n < 2 [n] [(fib n - 1) + fib n - 2]]",
     "fib 15", True),
    ("runaway recursion",
     "deep: func [n] [1 + deep n + 1]",
     "deep 0", True),
    ("runaway recursion through a loop",
     "deeper: func [n] [while [true] [return deeper n + 1]]",
     "deeper 0", True),
    # Exits.
    ("break inside a called function ends the caller's loop",
     "brk: func [] [break] brv: func [] [break/return 9]",
     "r: 0 loop 5 [r: r + 1 if r = 3 [brk]] s: 0 while [true] [s: s + 1 if s = 4 [brk]]"
     " u: repeat i 5 [if i = 2 [brv]] reduce [r s u]", True),
    ("break and continue in inlined loops",
     "",
     "a: 0 b: 0 repeat i 10 [if i = 7 [break] if odd? i [continue] a: a + i]"
     " c: until [b: b + 1 if b < 3 [continue] b > 5] d: loop 3 [break/return 4]"
     " reduce [a b c d]", True),
    ("return from a block run by do",
     "rd: func [] [do [return 5] 6] re: func [x] [while [x > 0] [if x = 3 [return x * 10] x: x - 1] 0]",
     "reduce [rd re 5 re 2]", True),
    ("exit and return in branches",
     "ex: func [x] [if x > 1 [exit] 7] rt: func [x] [either x [return 1] [return 2] 3]",
     "reduce [ex 0 ex 5 rt true rt false]", True),
    ("throw and catch across prepared code",
     "th: func [x] [if x > 2 [throw x * 2] x]",
     "reduce [catch [th 1 th 5 th 9] catch/name [throw/name 4 'q] 'q]", True),
    ("an error caught inside an expression",
     "",
     "reduce [try [1 / 0] 5 + 1 try [undefined-word] 7]", True),
    # Conditions and results.
    ("either on an unset condition raises no-return",
     "",
     "either print \"\" [1] [2]", True),
    ("while on an unset condition",
     "",
     "while [print \"\"] [1]", True),
    ("the results of if, while and repeat",
     "",
     "a: if false [1] b: if true [2] c: type? while [false] [1] d: repeat i 3 [i * 2] e: repeat i 0 [1]"
     " f: loop 0 [1] g: until [true] h: unless false [3] j: either 1 [4] [5] k: loop 2.7 [7]"
     " m: if true [] n: forever [break/return 8] reduce [a b c d e f g h j k m n]", True),
    ("a loop count that is not a number",
     "",
     "loop \"x\" [1]", True),
    # Arithmetic.
    ("integer overflow, remainder, negative operands and floats",
     "",
     "a: 2147483647 + 1 b: -2147483648 - 1 c: 7 % -3 d: -7 % 3 e: 3 + 1.5 f: 46341 * 46341"
     " g: 1.5 * 2 h: 2 < 3.5 j: -5 - -5 k: 5 - 7 reduce [a b c d e f g h j k]", True),
    ("a word read that does its operator itself",
     "fz: func [n] [reduce [n + 1 n - 1 n * 3 n % -1 n % 4 n < 2 n >= 2]] gz: 2147483647",
     "reduce [fz 5 fz -7 fz 1.5 fz -2147483648 gz % 7 gz = 2147483647 gz - 1]", True),
    ("overflow in a word read that does its operator",
     "ov: func [n] [n * 2]",
     "ov 2147483647", True),
    ("remainder by zero in a word read that does its operator",
     "rz: func [n] [n % 0]",
     "rz 5", True),
    ("an operator redefined under a word read that does it",
     "old: :+ w: 2",
     "r: w + 3 set '+ make op! func [a b] [a * b] s: w + 3 set '+ :old r * 100 + s", True),
    # An operator whose left operand is no integer and whose right operand is computed: its
    # frame is made before the right operand runs (the second layout).
    ("float and overflowing sums with a computed right operand",
     "fid: func [x] [x] fm: [1 2 3]",
     "s: 0.5 i: 0 while [i < 3] [i: i + 1 s: s + pick fm i] t: 2147483000 j: 0"
     " while [j < 4] [j: j + 1 t: t + fid 300] u: 1.5 * (2 + fid 3) v: 2.5 - fid 1 + fid 2"
     " w: 3.0 < fid 4 x: \"a\" = fid \"a\" reduce [s t u v w x]", True),
    ("float arithmetic with a computed, constant or word right operand",
     "fi: func [x] [x] fa: 1.5 fb2: 1e308 fp3: 10%",
     "reduce [fa + fi 2 fa - fi 0.25 fa * fi 3 2 + fi 0.5 fa + 2 fa * fa fa - 1 fb2 * fi 10.0"
     " (0.0 - fb2) * fi 10.0 fb2 * 10 fa * fi -0.0 fp3 + fi 5% fp3 * fi 2 fa + fi 5% 1:00 + fi 1.5"
     " fa + fi #\"a\" fa * fi 2147483647 fa - fa]", True),
    ("a computed right operand that raises",
     "fe: func [x] [x / 0] fz2: func [] [1.5 + fe 3]",
     "fz2", True),
    ("a computed right operand of the wrong type, and a left one",
     "fq: func [] [1.5 + copy \"a\"] fr2: func [] [\"a\" + fid2 cnt: cnt + 1] fid2: func [x] [x]",
     "cnt: 0 reduce [try [fq] try [fr2] mold try [1.5 * fid2 none] cnt]", True),
    ("the calls and the stack depth seen from a computed right operand",
     "cc: func [] [collect-calls copy []]",
     "x: 1.5 + length? v: cc y: 2.5 * (z: cc 1) w: 2 + length? cc reduce [x v y z w mold try [1.5 + nope]]", True),
    ("an operator redefined between runs under a float left operand",
     "old: :+ fo: func [x] [x]",
     "r: 1.5 + fo 2 set '+ make op! func [a b] [a * b] s: 1.5 + fo 2 set '+ :old reduce [r s]", True),
    ("break and return inside a computed right operand",
     "fb: func [] [x: 1.5 + either true [return 7] [1] 9]",
     "a: 0 loop 3 [a: a + 1 b: 1.5 + either a = 2 [break] [1]] c: fb"
     " d: 0.5 e: 0 while [e < 5] [e: e + 1 d: d + either e = 3 [continue] [e]] reduce [a b c d e]", True),
    ("a collection and a hand-back inside a computed right operand",
     "fp: [10 20 30] fk: func [x] [recycle x]",
     "a: 1.5 + (fk 2) b: 2.5 + fp/2 c: 0.5 + (q: 1 q + fp/3) d: 1.5 + (e: 2 e * fk 3) reduce [a b c d]", True),
    ("a function redefined with another arity inside a computed right operand",
     "flip3: false g3: func [a] [a * 2]",
     "r: 1.5 + g3 3 5 g3: either flip3 [func [a] [a * 2]] [func [a b] [a + b]] flip3: not flip3 r", False),
    ("runaway recursion through a computed right operand",
     "deepf: func [n] [1.5 + deepf n + 1]",
     "deepf 0", True),
    ("a computed right operand changing the running block",
     "blk3: [x: 1.5 + (append blk3 [x: x + 1] 2) x]",
     "do blk3", False),
    # Sets, conditions and branches of integer arithmetic done without their frames.
    ("integer sets done without their frame",
     "gb: 7 fs: func [n /local x y] [x: n * 3 + gb y: x % 4 - n z: y < x reduce [x y z]] q: 2147483647",
     "r1: fs 4 ov: try [w: q + 1] s1: \"a\" t: s1 u: 7 v: q reduce [r1 fs -3 ov t u v]", True),
    ("an error in a set done without its frame",
     "sf: func [a] [b: a % 0 b]",
     "sf 5000", True),
    ("a word under such a set comes to hold a function, then nothing",
     "sv: 1 sg: func [] [t: sv + 1 t]",
     "r: sg sv: func [] [10] s: sg unset 'sv u: try [sg] sv: 1 reduce [r s u]", True),
    ("a word after such a set turned into an operator",
     "p2: 10 k2: 3",
     "r: k2 + 1 p2 p2: make op! func [a b] [a - b] s: k2 + 1 p2 2 p2: 10 reduce [r s]", True),
    ("conditions and branches done without their frame",
     "bf: func [n] [either n < 2 [n] [n * 2]] bu: func [] [if true [nothing-here]]",
     "a: bf 1 b: bf 5 c: try [bf 2147483647] d: try [bu] i: 0 while [i < 3] [i: i + 1]"
     " e: either i < 3 [0] [i - 3] reduce [a b c d e i]", True),
    ("loop bodies of such sets, a later step not the plain case",
     "lw: 0",
     "a: 0 b: 0 while [a < 6] [a: a + 1 b: b + a * 1000 c: a % 2]"
     " d: 0 e: 2147483600 loop 3 [d: d + 1 e: e + 20 f: 1]"
     " g: 0 h: 0 repeat j 4 [g: g + j if g > 5 [h: h + 1]]"
     " k: 0 m: 0 until [k: k + 1 m: k * 3 m > 10]"
     " n: 0 u: try [loop 3 [n: n + 1 n: n % (n - 2)]] reduce [a b c d e f g h k m n u]", True),
    ("a word in such a loop body turned into a function, then an operator",
     "wv: 1 wp: 5",
     "x: 0 loop 4 [x: x + wv if x = 2 [wv: does [10]]] wv: 1"
     " y: 0 loop 3 [y: y + 1 z: 3 wp 2 if y = 2 [wp: make op! func [a b] [a * b]]] wp: 5 reduce [x y z]", True),
    # While loops whose condition and body are such blocks run from a micro-program of their
    # own; a step that is not the plain case goes on in the ops from that statement.
    ("while loops of integer sets in one step: results, overflow, locals, logic values",
     "wl: func [n /local i s] [i: 0 s: 0 while [i < n] [s: s + i * 2 i: i + 1] s]",
     "a: 0 b: 1 while [a < 40] [a: a + 1 b: b * 3] c: 0 k: 0 while [c < 5] [c: c + 1 k: c > 2]"
     " m: 0 while [m < 3] [m: m + 1 mm: m] reduce [a b c k m mm wl 10 wl 0 type? while [m < 5] [m: m + 1]]", True),
    ("a one-step while loop on the locals of another function",
     "wo: func [/local z w] [z: 0 w: 1 wi: does [while [z < 4] [z: z + 1 w: w * z]] wi reduce [z w]]",
     "wo", True),
    ("an error in a later pass of a while loop in one step",
     "",
     "c: 0 d: 10 e: 0 while [c < 12] [c: c + 1 d: d - 1 e: 100 % d]", True),
    ("an operator, a word and a word after a value of a one-step while loop changed between runs",
     "old: :+ wv: 1 p3: 10",
     "x: 0 while [x < 5] [x: x + wv] set '+ make op! func [a b] [a - b] y: 10 while [y > 5] [y: y + 1]"
     " set '+ :old wv: 1.5 z: 0 while [z < 3] [z: z + wv] wv: 1 q: 0 while [q < 3] [q: q + 1 u: q p3]"
     " p3: make op! func [a b] [a * b] g: try [q: 0 while [q < 3] [q: q + 1 u: q p3]] p3: 10 reduce [x y z u g]", True),
    ("an error in the middle of such a loop body",
     "",
     "q: 0 while [q < 5] [q: q + 1 r: q % (3 - q) q]", True),
    # loop, repeat and until whose body is such a block run from the same micro-program, with
    # the loop's own step (the count, repeat's word, until's test) at the body's end.
    ("loop, repeat and until of integer sets in one step: results, counts, nesting, locals",
     "lf: func [n /local s i] [s: 0 i: 0 repeat k n [s: k % 7 + s] loop n [i: i + 2] until [i: i - 3 i <= 0]"
     " reduce [s i k]]",
     "a: 0 b: loop 5 [a: a + 1] c: 0 d: repeat j 6 [c: c + j c > 9] e: 0 f: until [e: e + 1 e >= 7]"
     " g: 0 h: until [g: g + 1] m: 0 loop 3 [loop 4 [m: m + 1] repeat q 2 [m: m * 2 + q]]"
     " reduce [a b c d j e f g h m q lf 10 lf 0 lf -4 loop 0 [a: 0] loop -2 [a: 0] repeat z 0 [a: 0]"
     " repeat z -1 [a: 0] a loop 2.7 [a: a + 1] repeat y 2.2 [a: a + y]]", True),
    ("loops of one step on the locals of another function",
     "lo: func [/local z w] [z: 0 w: 1 li: does [repeat k 4 [z: z + k w: w * k] loop 2 [w: w - 1]"
     " until [z: z - 4 z < 0]] li reduce [z w]]",
     "lo", True),
    ("a pass that overflows to a float, or starts on one",
     "",
     "a: 2147483000 loop 5 [a: a + 200 b: 1] c: 2147483600 repeat i 4 [c: c + i * 10] e: 2147483640"
     " until [e: e + 3 e > 2147483646] f: 1.5 loop 3 [f: f + 1] g: 0 repeat i 3 [g: g + 1.5]"
     " reduce [a b c e f g]", True),
    ("the repeat word changed inside the body",
     "",
     "s: 0 r: repeat i 5 [i: i * 10 s: s + i] t: 0 repeat i 4 [t: t + i i: i + 100 t: t + i] reduce [s r t i]", True),
    ("an error in a later pass of such a loop",
     "",
     "c: 10 d: 0 loop 12 [c: c - 1 d: 100 % c]", True),
    ("an error in a later pass of repeat and until in a function",
     "er: func [/local c] [c: 3 repeat i 5 [c: c - 1 i: 10 % c]] eu: func [/local c] [c: 4 until [c: c - 2 5 % c > 9]]",
     "reduce [try [er] try [eu]]", True),
    ("an operator, a word and a repeat word of such loops changed between runs and inside them",
     "old: :+ wv: 1 p3: 10",
     "x: 0 loop 5 [x: x + wv] set '+ make op! func [a b] [a - b] y: 10 repeat i 3 [y: y + i]"
     " u1: 0 until [u1: u1 + 1 u1 < -2] set '+ :old wv: 1.5 z: 0 loop 3 [z: z + wv] wv: 1"
     " q: 0 loop 3 [q: q + 1 u: q p3] p3: make op! func [a b] [a * b] g: try [q: 0 loop 3 [q: q + 1 u: q p3]]"
     " h: try [until [q: q + 1 u: q p3 q > 6]] p3: 10"
     " n: 0 loop 3 [set '+ make op! func [a b] [add multiply a b 1] loop 2 [n: n + 2] set '+ :old]"
     " w: 0 repeat i 4 [repeat j 3 [w: w + j] if i = 2 [wv: make op! func [a b] [a - b]] w: w + 1 wv 3]"
     " wv: 1 reduce [x y u1 z u g h n w]", True),
    # if, unless and either whose condition is a word read and an operator with an integer
    # constant: the native's frame, the condition and the blocks made in one step.
    ("conditions of a word read and an operator, and their fall-backs",
     "cf: func [n] [reduce [either n < 2 [n] [n * 2] if n > 5 [n] unless n = 3 [n + 1]]]"
     " co: func [n] [either n + 1 [1] [2]] cg: 4 cu: func [] [either cz < 2 [1] [2]]",
     "reduce [cf 1 cf 7 cf 3 cf 1.5 cf -2147483648 try [co 2147483647] co 5 either cg < 5 ['lt] ['ge]"
     " if cg * 2 [cg] try [cf none] try [cf \"a\"] try [cu] try [unless cg % 0 [1]]]", True),
    ("either, if and the operator of such a condition redefined between and inside runs",
     "old-either: :either old-lt: :< old-if: :if re: func [n] [either n < 2 ['a] ['b]]"
     " ri: func [n] [if n > 2 [set 'if func [c b] ['replaced] 'x]] rw: func [n] [if n > 2 [1] n2]",
     "r: re 1 set 'either func [c a b] ['mine] s: re 1 set 'either :old-either"
     " set '< make op! func [a b] [true] t: re 5 set '< :old-lt u: ri 3 v: ri 3 set 'if :old-if"
     " n2: 5 w: rw 3 n2: make op! func [a b] [a] x: try [rw 3] n2: 5 reduce [r s t u v w x]", True),
    ("branches holding only a return",
     "rf: func [x] [if x > 5 [return x * 2] x] rg: func [x [integer!]] [either x > 0 [return x - 1] [return x < 0]]"
     " rx: func [x] [if x > 5 [exit] x]",
     "reduce [rf 3 rf 9 rf 2147483647 rg 5 rg -5 rx 9 rx 2 do [if 2 > 1 [1 + 1]]]", True),
    ("return redefined under a branch holding only a return",
     "rh: func [x] [if x > 5 [return x * 2] x] oldret: :return",
     "r: rh 9 set 'return func [v] [v + 1000] s: rh 9 set 'return :oldret reduce [r s]", True),
    ("an error in a branch holding only a return",
     "rw: func [x] [if x > 5 [return x % 0] x]",
     "rw 9", True),
    ("a condition word that holds nothing",
     "",
     "unset 'cw while [cw] [1]", True),
    ("remainder by zero",
     "",
     "x: 5 x % 0", True),
    ("division by zero in a function",
     "dz: func [x] [x / 0]",
     "dz 1", True),
    ("an operator on a string",
     "",
     "x: \"a\" x + 1", True),
    # Errors: where, near, stack.
    ("Where and Near inside an inlined branch",
     "wn: func [x] [if x > 1 [y: x + undefined-word]]",
     "wn 5", True),
    ("Where and Near in an either condition",
     "wn2: func [x] [either x > nope [1] [0]]",
     "wn2 5", True),
    ("an error in a loop body",
     "wn3: func [/local i] [i: 0 while [i < 2] [i: i + 1 if i = 2 [nope]]]",
     "wn3", True),
    ("an error in a paren argument",
     "wn4: func [a b] [a] wn5: func [] [wn4 (1 + 2) (3 + nope)]",
     "wn5", True),
    ("a missing argument",
     "ma: func [a b] [a + b] mb: func [] [ma 1]",
     "mb", True),
    ("an argument of the wrong type",
     "mt: func [a [integer!]] [a] mu: func [] [mt \"s\"]",
     "mu", True),
    ("argument types after a comparison and after arithmetic",
     "ta: func [a [integer!]] [a] tb: func [a [logic!]] [a] tc: func [] [x: tb 1 < 2 ta 1 + 1]",
     "tc", True),
    ("a comparison's logic! where an integer! is wanted",
     "ta: func [a [integer!]] [a] td: func [] [ta 1 = 1]",
     "td", True),
    ("need-value for a set-word",
     "nv: func [] [q: print \"\"]",
     "nv", True),
    # Loops run by their natives from their second pass on (a loop at a block's top level).
    ("loops at the top level, with exits",
     "",
     "a: 0 while [a < 50] [a: a + 1 if a = 40 [break]] b: 0 until [b: b + 2 b > 9]"
     " c: 0 loop 6 [c: c + 1 if c = 3 [continue] c: c + 10] d: 0 repeat j 7 [d: d + j]"
     " e: 0 forever [e: e + 1 if e > 4 [break/return e * 3]] reduce [a b c d e]", True),
    ("an error in a later pass of a top-level loop",
     "",
     "n: 0 while [n < 10] [n: n + 1 if n = 7 [n: n + undefined-word]]", True),
    ("a loop body changed while the loop runs",
     "lb: [t: t + 1 if t = 3 [append lb [t: t + 100]]]",
     "t: 0 loop 6 lb t", False),
    ("a word in a loop condition comes to hold a function",
     "lim: 5",
     "m: 0 while [m < lim] [m: m + 1 if m = 3 [lim: func [] [4]]] lim: 5 m", True),
    ("a repeat counter that is a local",
     "rl: func [/local i s] [s: 0 repeat i 5 [s: s + i] s * 10 + i]",
     "rl", True),
    ("nested loops and a function breaking the outer one",
     "nb: func [] [break]",
     "o: 0 loop 3 [loop 4 [o: o + 1 if o = 9 [nb]]] o", True),
    # What a callee sees of the frames prepared code made for its caller.
    ("collect-calls and the stack depth inside callees",
     "cc: func [x] [collect-calls copy []] cd: func [x] [if x > 0 [return cc x] cc x]"
     " ce: func [n] [either n < 1 [cc n] [(ce n - 1)]] depth: func [b] [length? b]",
     "a: cc 1 b: cd 1 c: cd 0 d: ce 3 e: 0 s: 0 repeat i 3 [s: s + length? cd i]"
     " reduce [a b c d s depth ce 5 (depth cc 1) + 0]", True),
    ("an error inside a branch of a called function, at depth",
     "eb: func [n] [either n < 1 [if n = 0 [n + nope]] [(eb n - 1) + 1]]",
     "eb 4", True),
    ("an error inside a returned value of a called function",
     "er: func [x] [if x > 5 [return x * nope] x] es: 0",
     "repeat i 8 [es: es + er i]", True),
    ("the stacks overflow at the same depth through branches and parens",
     "ov2: func [n] [either n < 0 [n] [(ov2 n + 1) + 1]]"
     " ov3: func [x] [if x > -1 [return ov3 x + 1] x]",
     "reduce [try [ov2 0] try [ov3 0]]", True),
    ("a collection in the middle of a called function",
     "gc: func [n] [either n < 1 [recycle n] [(gc n - 1) + 1]] gt: 0",
     "gt: 0 repeat i 4 [gt: gt + gc i] gt", True),
    ("the global values moved while prepared code runs",
     "gw: func [i] [repeat k 200 [do rejoin [\"gmv\" i \"x\" k \": \" k]] i]"
     " gs: 0 gi: 0",
     "gi: gi + 1 repeat i 6 [gs: gs + gw gi * 10 + i] reduce [gs gi]", False),
    # Calls made from prepared code: the frames they push (set-words, parens, words of another
    # function's context, library functions) and a callee that changes under its own call.
    ("the frames of set-words, parens and calls through an argument, as callees see them",
     "cw: func [x] [collect-calls copy []] cx: func [x] [x + nope] ca: func [h n] [h n]"
     " sc: func [] [collect-calls copy []]",
     "a: sc b: (sc) reduce [a b ca :cw 1 mold try [ca :cx 3]]", True),
    ("an error named by a word of another function's context",
     "cx: func [x] [x + nope] ca: func [h n] [h n]",
     "ca :cx 3", True),
    ("a library function called from prepared code, and an error inside it",
     "lf: func [s] [to-integer s]",
     "reduce [lf \"12\" to-integer \"7\" mold try [lf \"x\"]]", True),
    ("an error inside a library function called from prepared code",
     "lf: func [s] [to-integer s]",
     "lf \"x\"", True),
    ("an error caught in an outer activation, its locals read after it",
     "ce: func [n /local x] [either n > 0 [x: try [ce n - 1] reduce [n type? x n * 10]] [1 + nope]]",
     "reduce [ce 2 ce 1]", True),
    ("a function redefined inside its own call",
     "rr0: func [n] [if n = 2 [rr: func [n] [n * 100]] either n > 0 [(rr n - 1) + 1] [0]]",
     "rr: :rr0 a: rr 4 b: rr 4 rr: :rr0 reduce [a b]", True),
    ("a called body changed inside the call, then called again",
     "cb: func [n] [if n = 1 [append clear skip reflect :cb 'body 0 [n * 7]] n + 1]"
     " cb0: copy/deep reflect :cb 'body",
     "a: cb 1 b: cb 2 change clear reflect :cb 'body cb0 reduce [a b cb 3]", True),
    # Paths, refinements and other hand-backs.
    ("paths and refinements",
     "blk2: [1 2 3] o: 0",
     "a: blk2/2 blk2/3: 10 b: append/only copy [] [x] c: pick blk2 1 reduce [a blk2 b c]", True),
    ("a forced collection between runs",
     "fibr: func [n] [either n < 2 [n] [(fibr n - 1) + fibr n - 2]]",
     "recycle r: fibr 10 recycle s: copy [a b] append s r s", True),
    ("collections inside a loop",
     "",
     "t: copy [] repeat i 30 [append t copy \"x\" if i = 15 [recycle]] length? t", True),
    # Preparation's own limits: the registers of a block and the count registers of loops
    # used up by the code that comes before them.
    ("registers used up before either's second branch",
     "g: 3",
     "either g < 3 [" + " ".join("(%d)" % i for i in range(34)) + "] [\"else\"]", True),
    ("count registers used up inside a loop's count",
     "n: 0",
     " ".join(["loop 1 [n: n + 1]"] * 15) + " loop (loop 1 [2]) [n: n + 10] repeat i (repeat j 1 [3]) [n: n + 100] n", False),
    # A block's registers are free again after its native: blocks that follow one another
    # reuse them (more than the registers there are), blocks nested in one another use them up.
    ("many blocks in turn, their errors and hand-backs",
     "k: 0 hb: func [n /local r] [r: 0 " + " ".join("if n > %d [r: r + 1]" % i for i in range(36))
     + " unless n < 37 [r: r + k] either n > 38 [r: r * 2 r: r / 0] [(r + 1)] ]",
     "k: k + 1 if k = 3 [k: func [] [1000]] reduce [hb 2 hb 35 hb 37 k] hb 40", False),
    ("blocks nested past the registers",
     "g: 3",
     "either g < 4 [" + "if g > 0 [" * 34 + "g / 0" + "]" * 34 + "] [\"else\"]", True),
    # if, unless and either of a one-type predicate of a word are one step: without the
    # native's frame when the branch does not run, with it (its where) when it does.
    ("one-type predicates as conditions",
     "n: 0 g: [1] tp: func [v /local l r] [l: v r: copy [] if block? :v [append r v]"
     " unless string? l [append r 1 / 0] either integer? g [append r g] [append r length? :g]"
     " if none? :l [append r 0] r]",
     "n: n + 1 if n = 2 [g: 7] reduce [try [tp [2]] try [tp \"s\"] try [tp none] either block? g [0] [g]]", False),
    ("a one-type predicate's words changing under its step",
     "n: 0 c: [x] b: [9] a: 1 k: func [/local r] [r: copy [] if block? c [append r 1]"
     " either block? :b [append r 2] [append r 3] unless block? a [append r 4] r]",
     "n: n + 1 r: k if n = 2 [block?: :string?] if n = 3 [block?: func [v] [true]]"
     " if n = 4 [block?: :paren? c: func [] [[]]] if n = 5 [a: :append] r", False),
    # all and any of words and one-type predicates of words are one step.
    ("all and any of words and predicates",
     "n: 0 p: none q: 2 s: \"x\" aw: func [a /local b r] [b: none r: copy []"
     " append r any [b a q] append r all [a q] append r any [b p] append r all [q :p q]"
     " append r any [string? s block? :a] append r all [string? s integer? a]"
     " append r any [block? s :b] append r all [a string? :q] r]",
     "n: n + 1 if n = 3 [p: 7 q: false] r: copy [] append r any [p n] append r all [n q]"
     " append r any [block? p q] reduce [aw 1 aw none aw \"t\" r]", False),
    ("all and any whose words change under their step",
     "n: 0 x: 1 y: 2 z: none ak: func [/local r] [r: copy [] append r any [z x y] append r all [x y z]"
     " append r any [integer? x y] r]",
     "n: n + 1 if n = 2 [y: make op! func [a b] [a]] if n = 3 [y: 2 x: func [] [99]] if n = 4 [x: 1 z: :append]"
     " if n = 5 [z: none integer?: :string?] if n = 6 [unset 'x] ak", False),
    ("a word after a predicate's block turning into an operator",
     "n: 0 w: 5 c: [] k3: func [] [if block? c [n] w]",
     "n: n + 1 if n = 3 [w: make op! func [a b] [a]] r: k3 if block? c [r] w", False),
    ("loops nested past the count registers",
     "n: 0",
     "n: 0 " + "loop 1 [" * 17 + "n: n + 1" + "]" * 17 + " " + " ".join(["loop 2 [n: n + 1]"] * 20) + " n", True),
    # A fused step leaves out frames and cells the general evaluator pushes: near either
    # stack's limit the overflow must still come at the same place (each run reaches the
    # limit from depths that move the overflow through the callee's steps).
    ("runaway recursion reaching the limits in fused steps",
     "f: func [a0] [if a0 > 0 [a0: a0 - 1 d0: f a0] 0] "
     "fv: func [a0 /local p q r s t u v w] [if a0 > 0 [a0: a0 - 1 d0: fv a0] 0] "
     "h1: func [n g x /local a] [either n > 0 [h1 n - 1 :g x] [g x]] "
     "h2: func [n g x /local a b] [either n > 0 [h2 n - 1 :g x] [g x]]",
     "hit: copy [] repeat k 8 [foreach g reduce [:f :fv] [foreach x [2147483647 2147483647.0] ["
     "foreach h reduce [:h1 :h2] [r: try [h k :g x] append hit reduce [r/id r/where r/near]]]]] unique hit", True),
    # Routines: called from prepared code like natives.
    ("routines with checked arguments",
     "rv: 0",
     "rv: rv + 1 reduce [integer? rv any-block? [] as-color 1 2 3 shift-left rv 2 pick-stack 0 frame-index? = frame-index?]", False),
    ("a routine refusing its argument",
     "",
     "as-color 1 2 \"x\"", True),
    ("a routine raising its own error",
     "",
     "as-ipv4 1 -2 3 4", True),
    ("a routine word redefined between runs",
     "flip2: false pr: :integer?",
     "r: pr 1 pr: either flip2 [:integer?] [func [a] [a]] flip2: not flip2 r", False),
    # Calls through a path naming refinements, and path reads, run prepared.
    ("refined calls of natives and actions",
     "m: make map! [] b: copy [] s: \"abcdef\"",
     "put/case m \"K\" 1 put/case m \"k\" 2 append/only b [1 2] "
     "reduce [select/case m \"k\" select m \"K\" copy/part s 3 find/case/tail \"aAb\" \"A\" "
     "length? b append/dup copy [] 0 2 select/case m \"x\"]", False),
    ("a refined call whose refinement argument is refused",
     "s: \"abc\"",
     "copy/part s \"x\"", True),
    ("a refined call missing its refinement argument",
     "s: \"abc\"",
     "do [copy/part s]", True),
    ("a refined call's argument handing back",
     "n: 0 f: func [x] [x + 1] s: \"abcdef\"",
     "n: n + 1 if n = 3 [f: func [x] [x - 1]] r: copy/part s f 2 reduce [r n]", False),
    ("a refined call's word redefined between runs",
     "n: 0 cp: :copy",
     "n: n + 1 r: cp/part \"abcdef\" 2 if n = 2 [cp: func [s /part k] [k]] r", False),
    ("the path of a refined call changed between runs",
     "n: 0",
     "n: n + 1 r: copy/part \"abcdef\" 2 if n = 2 [remove back tail pick code 6] r", False),
    ("a refinement named twice or not at all",
     "",
     "reduce [try [copy/part/part \"ab\" 1 1] try [copy/nothing \"ab\"]]", True),
    # Set-paths and get-paths run prepared: the store is the path walk's, so an object's
    # change watcher runs from inside it as in the general evaluator (its exits and errors too).
    ("set-paths into objects, blocks, maps and pairs",
     "ax: 'y k: 2",
     "o: make object! [x: 1 p: 1x2 b: [1 2]] b: copy/deep [1 [2 3]] m: make map! [] p: 3x4"
     " o/x: o/x + 1 o/p/:ax: 7 b/2/1: o/x b/:k: 9 m/a: 5 p/:ax: p/x * 2 o/b/(k): 3"
     " reduce [o/x o/p b m/a p o/b o/p/:ax b/:k]", True),
    ("a set-path into an object with a watcher",
     "log: copy [] w: make object! [x: 1 y: 2 on-change*: func [word old new] [append log reduce [word old new]]]",
     "w/x: w/x + 10 w/y: 'a n: w/x: 3 reduce [log n w/x]", False),
    ("a watcher raising, breaking and returning",
     "w: make object! [x: 0 on-change*: func [word old new] [if new = 2 [1 / 0] if new = 3 [break] if new = 4 [throw 'up]]]"
     " f: func [v] [w/x: v 'done]",
     "r: copy [] foreach v [1 2 4 5 3 6] [append r try [catch [f v]]] append r w/x"
     " loop 2 [w/x: 3 append r 'after] r", True),
    ("set-path errors",
     "o: make object! [x: 1] p: 1x2 b: [1] ax: 'z",
     "reduce [try [o/nope: 1] try [p/:ax: 1] try [p/x: \"a\"] try [b/5: 1] try [none/x: 1] try [do [o/x:]]]", True),
    ("a set-path whose value hands back or calls",
     "o: make object! [x: 1] n: 0 f: func [a] [a + 1]",
     "n: n + 1 if n = 3 [f: func [a] [a * 100]] o/x: f n o/x: o/x + f 1 + 2 reduce [o/x n]", False),
    ("the head of a set-path changed between runs",
     "n: 0 t: make object! [x: 1]",
     "n: n + 1 t/x: n if n = 2 [t: [1 2]] if n = 3 [t: 5x6] if n = 4 [t: make map! []] t", False),
    ("get-paths and get-word elements",
     "o: make object! [x: 1 f: func [] [7] s: make object! [p: 2x3]] ax: 'y b: [4 5 6] i: 2 fld: 'x",
     "reduce [:o/f :o/x :o/s/p/x o/s/p/:ax b/:i o/:fld try [:o/nope] try [o/s/p/:fld] :b/:i]", True),
    ("a field path read through objects of other tables keeps the binding it found",
     "o1: make object! [a: 1 x: 10] o2: make object! [x: 20 a: 2] o3: make o1 [c: 3] blk: [o/x o/:w q/x q/y]"
     " q: 3x4",
     "o: o1 w: 'a r1: do blk o: o2 r2: do blk o: o3 w: 'c r3: do blk e: try [o: o2 do blk]"
     " reduce [r1 r2 r3 get second first blk e/id]", True),
    # Operators other than the standard ones are called as the general evaluator calls them.
    ("other operators",
     "n: 0 bits: 12 x: 2.5",
     "n: n + 1 reduce [bits and 8 8 = (bits and 8) bits or 3 bits xor 5 true and false 7 / 2 x / 2 2 ** 3"
     " \"a\" == \"a\" x =? x 10 and (bits + n) try [1 and \"a\"] try [\"a\" or 1] try [1 / 0] 7 // 3]", False),
    ("an operator redefined or turned into a plain value between runs",
     "n: 0 old-and: :and",
     "n: n + 1 r: try [12 and 10] if n = 2 [and: make op! :or~] if n = 3 [and: 5] if n = 4 [and: :old-and] r", False),
    ("path reads of objects, blocks and maps",
     "o: make object! [x: 1 y: [4 5 6] z: none] b: [10 20 [30 40]] m: make map! [k 1 \"K\" 2]",
     "reduce [o/x + o/x o/y/2 b/1 b/3/2 m/k m/K b/9 o/z]", True),
    ("path reads through objects three deep, the objects and fields changing",
     "n: 0 a: make object! [b: make object! [c: 1 f: func [] [5] u: none] d: 2]"
     " a2: make object! [d: 3 b: make object! [u: 4 c: 7]]"
     " pr: func [/local r] [r: copy [] append r a/b/c append/only r :a/b/c append r a/d append r a/b/u r]",
     "n: n + 1 if n = 2 [a: a2] if n = 3 [a/b/c: func [] [9]] if n = 4 [a/b: 5x6] if n = 5 [a/b: make object! []]"
     " r: try [pr] reduce [r try [a/b/x] try [:a/b/f]]", False),
    ("if and unless of an integer comparison whose branch does not run, a word after it turned into an operator",
     "n: 0 p: 10",
     "n: n + 1 r: copy [] append r if n < 0 [1] append r unless n > 0 [2] append r try [if n > 9 [3] p]"
     " if n = 2 [p: make op! func [a b] [b]] append r try [if n < 0 [4] p 5] if n = 3 [p: 10] r", False),
    ("a value compared with a lit-word",
     "n: 0 vs: reduce ['abc 'ABC first [abc:] first [:abc] first [/abc] #abc \"abc\" none 5 'abd]",
     "n: n + 1 r: copy [] foreach v vs [append r v = 'abc append r v <> 'Abc append r v == 'abc append r v = 'abd]"
     " if n = 2 [old: := set '= make op! func [a b] [a] append r 7 = 'x set '= :old] r", False),
    ("reduce of a block of words and constants, the words and the block changing",
     "n: 0 a: 1 b: \"s\" rb: func [x /local l] [reduce [x l 'w 2 b]]",
     "n: n + 1 r: copy [] append/only r rb 5 append r try [reduce [a b]]"
     " if n = 2 [b: func [] [9] append/only r reduce [a b] b: make op! func [x y] [x * 10]"
     " append/only r try [reduce [a b 3]] append/only r try [reduce [b 3]] b: \"s\"]"
     " if n = 3 [unset 'b append r try [reduce [a b]] b: [1] append second body-of :rb 'a append first r 0]"
     " append/only r rb 6 x: reduce [a b] append x 7 append/only r reduce [a b] r", False),
    ("object paths read field by field, their elements, objects and fields changing",
     "n: 0 a: make object! [b: make object! [c: 1 d: none u: none] e: 2] a2: make a []"
     " pc: [x1: a/b/c x2: :a/b/d x3: a/e reduce [x1 :x2 x3]] unset in a/b 'u",
     "n: n + 1 r: copy []"
     " if n = 2 [a: a2 append/only r try [do pc] a/b/d: func [] [5] poke pc/4 3 'u]"
     " if n = 3 [append/only r try [do pc] append r try [a/b/d] poke pc/4 3 'd a/b: 1x2]"
     " if n = 4 [append/only r try [do pc] a/b: make object! [c: 3 d: 4] append pc/4 'x]"
     " append/only r try [do pc] append r reduce [try [a/b/d] try [:a/b/d] try [a/b/u]] r", False),
    ("path reads that fail",
     "o: make object! [x: 1] b: [1 2]",
     "reduce [try [o/nothing] try [b/1/2] try [o/x/y]]", True),
    ("a path read whose field turns into a function",
     "n: 0 o: make object! [x: 1]",
     "n: n + 1 if n = 3 [o/x: func [] [100]] o/x + n", False),
    ("a path read whose head turns into a function",
     "n: 0 o: make object! [x: 1]",
     "n: n + 1 r: o/x if n = 2 [o: func [/x] [either x [7] [8]]] r", False),
    ("path reads through a refinement's argument or a local none when prepared",
     "o: make object! [x: 1 p: none] o/p: o g: func [a /with w /local l] ["
     "unless with [w: a] l: w r: reduce [w/x l/p/x] l: func [/x] [5] append r l/x]",
     "reduce [g o g/with none o try [g [9]] try [g/with o :append]]", True),
    ("path reads in a loop and an error inside the loop",
     "o: make object! [x: 1 y: 2] bs: [[1 2] [3 4] [5]]",
     "s: 0 foreach p bs [s: s + p/1 + p/2] s", True),
    # Each object's copy of a method is prepared later than other code (its sixteenth call): called
    # ten times a run, copies run in the general evaluator, then prepared, then changed under
    # their code.
    ("copies of a method, one copy's body changed",
     "proto: make object! [x: 1 m: func [k] [either k > 5 [x * 10 + k] [x - k]]] "
     "a: make proto [x: 2] b: make proto [x: 3] n: 0",
     "n: n + 1 r: copy [] repeat k 10 [append r a/m k append r b/m k] "
     "if n = 2 [append reflect get in b 'm 'body [+ 1000]] r", False),
    ("copies of a method, one copy rebound to another object",
     "proto: make object! [x: 1 m: func [k] [x * 10 + k]] "
     "a: make proto [x: 2] b: make proto [x: 3] n: 0",
     "n: n + 1 r: copy [] repeat k 10 [append r a/m k append r b/m k] "
     "if n = 2 [bind reflect get in a 'm 'body b] r", False),
    ("copies of a method in grown objects and copies of copies",
     "proto: make object! [x: 1 m: func [k /local t] [t: x * k foreach v [1 2] [t: t + v] t]] "
     "c: make proto [y: 5 x: 4] d: make c [x: 6 z: 7] e: make d [x: 8]",
     "r: copy [] repeat k 10 [append r reduce [proto/m k c/m k d/m k e/m k]] r", True),
    ("copies of a method collected, new series on their nodes",
     "proto: make object! [x: 1 m: func [k] [x + k]]",
     "r: 0 repeat j 12 [o: make proto [x: j] loop 20 [r: r + o/m 1] "
     "if j % 4 = 0 [recycle] blk: copy [r: r + 1] loop 3 [do blk]] r", True),
    ("copies of a change watcher",
     "w: make object! [x: 0 log: 0 on-change*: func [word old new] [if word = 'x [log: log + new]]] "
     "a: make w [] b: make w [x: 5]",
     "repeat k 10 [a/x: k b/x: k * 2] a/x: 'none reduce [a/log b/log try [a/x: 1 / 0]]", False),
    # all, any and case of a literal block run prepared.
    ('all and any',
     't: true f: func [x] [x * 2] e: []',
     'r: copy [] append/only r all [1 2 f 3] append/only r all [1 none 3] append/only r all [t false] append/only r any [none false f 4] append/only r any [none false] append/only r all [] append/only r any [] append/only r all e append/only r any e append/only r all [()] append/only r any [() 1] append/only r all [1 + 1 = 2 3 > 2] append/only r any [all [none] all [5]] r', True),
    ('an error inside all and any, at depth',
     'g: func [x] [all [x 10 / x]] h: func [x] [any [none g x]]',
     'r: copy [] append/only r h 2 append/only r try [h 0] append/only r try [any [none 1 + none]] append/only r try [all [1 do [1 / 0]]] print mold r all [1 1 / 0]', True),
    ('break, continue, return and throw through all and any',
     'ra: func [x] [any [none all [x return x + 1] 0] 99] s: 0',
     's: 0 q: copy [] foreach i [1 2 3 4 5] [if all [i > 1 any [i = 4 continue]] [break] append q i] i: 0 while [i < 6] [i: i + 1 all [i = 2 continue] s: s + i] r: copy [] append/only r q append/only r s append/only r ra 1 append/only r ra none append/only r catch [all [1 throw 7 2]] append/only r loop 3 [all [true break/return 8]] r', True),
    ('frames and the stacks inside all and any',
     '',
     'r: copy [] append/only r (all [frame-index?]) = frame-index? append/only r (any [none stack-size?]) - stack-size? append/only r try [all [1 2 make error! "x"]] append/only r all [try [1 / 0]] r', True),
    ('all and any redefined mid-run',
     'n: 0 all0: :all any0: :any',
     'n: n + 1 r: copy [] append r all [1 2] append r any [none 3] if n = 2 [all: func [b] [99] any: :all] if n = 3 [all: :all0 any: :any0] r', False),
    ('a call inside all redefined mid-run, its block changed while it runs',
     'n: 0 k: func [x] [x + 1]',
     "n: n + 1 if n = 2 [k: func [x y] [x * y]] if n = 3 [k: func [x] [x + 1]] r: all [1 k 2 3 n] s: any [none (if n = 4 [clear skip second find code 'any 2] none) 5 6] q: copy [] append q r append q s q", False),
    ('case',
     "f: func [x] [case [x < 0 ['neg] x = 0 [] x < 10 [x * 2] true ['big]]] t: true",
     'r: copy [] append/only r f -1 append/only r f 0 append/only r f 5 append/only r f 50 append/only r case [] append/only r case [false [1]] append/only r case [none [1] 1 + 1 = 2 [2 3]] append/only r case [t [1] 2] append/only r case [false [1] true 2] append/only r case/all [true [1] true [2]] append/only r case [f 1 [f 2]] r', True),
    ('errors inside case, at depth',
     'g: func [x] [case [x = 3 [1 / 0] x = 4 [()] x [x + none]]]',
     'r: copy [] append/only r try [case [true]] append/only r try [case [() [1]]] append/only r try [case [false [1] 1 / 0 [2]]] append/only r try [g 3] append/only r g 4 append/only r try [g 5] print mold r case [true [1 / 0]]', True),
    ('break, continue, return and throw through case',
     "g: func [x] [case [x = 1 [return 'one] x = 2 [throw 'two] x = 3 [exit]] 'none] s: 0",
     's: 0 q: copy [] foreach i [1 2 3 4 5 6] [case [i = 2 [continue] i = 5 [break] i > 0 [append q i]]] i: 0 while [i < 6] [i: i + 1 case [i = 3 [continue] true [s: s + i]]] r: copy [] append/only r q append/only r s append/only r g 1 append/only r catch [g 2] append/only r g 3 append/only r g 4 append/only r loop 2 [case [true [break/return 7]]] r', True),
    ('case redefined mid-run, its block changed while it runs',
     'n: 0 case0: :case',
     "n: n + 1 r: case [n > 2 [n] true [0]] if n = 2 [case: func [b] [99]] if n = 3 [case: :case0] s: case [(if n = 4 [clear skip second find code 'case 2] false) [1] true [5]] q: copy [] append q r append q s q", False),
    # A local holding another function than the one its call was prepared for.
    ('a loop calling each function of a list through a local',
     "fs: reduce [func [a b] [a + b] func [a b] [a * b] func [x y /r] [either r [0] [x - y]] :add func [a] [a * 100] func [a [string!] b] [a] func [a b /local c] [c: a c * b] func [a b] [return b] func [a b] [throw a] func [a b] [a / 0] func [a b] [all [a b]] func ['a b] [a]] run-all: func [fs /local f r] [r: copy [] foreach f fs [append/only r catch [try [f 3 4]]] r]",
     'run-all fs', True),
    ("a function's argument called with another function each time",
     'g: func [f] [f 6 2] k: 0 fresh: does [k: k + 1 func [a b] compose [a + b + (k)]]',
     'r: copy [] append/only r g :add append/only r g func [a b] [a - b] append/only r g func [a b] [a * b] append/only r g fresh append/only r g :g append/only r try [g func [a [string!] b] [a]] r', False),
    # Calls of functions through paths: refinements, object fields.
    ("refined calls of functions and calls through object paths",
     "o: make object! [f: func [a /b c /d] [reduce [a b c d]] in: make object! [g: func [x y] [x * y]]]"
     " h: func [a /r b [integer!] /s /local z] [z: 1 reduce [a r b s z]] n: 0 t: 5",
     "n: n + 1 r: copy [] append/only r h 1 append/only r h/r 1 2 append/only r h/s/r 1 2"
     " append/only r h/r/s 'q 3 append/only r o/f 1 append/only r o/f/b 1 2 append/only r o/f/d/b :t 2"
     " append/only r o/in/g 3 4 append/only r o/in/g t t append/only r h/r 1 (n) append/only r o/in/g n (n)"
     " append/only r attempt/safer [1 / 0] append/only r o/in/g 1 2 + 3 append/only r h/r 1 2 * 2 r", False),
    ("refined calls of functions and object path calls refused or raising",
     "o: make object! [in: make object! [g: func [x y] [x * y]]] h: func [a /r b [integer!]] [reduce [a r b]]",
     "r: copy [] append/only r try [h/r 1 \"x\"] append/only r try [h/r/r 1 2 3] append/only r try [h/z 1]"
     " append/only r try [o/in/g 1 none + 1] append/only r try [o/in/g 1] append/only r try [o/in/g \"a\" 2]"
     " print mold r o/in/g 1 none", True),
    ("a function path whose function or argument changes between runs",
     "n: 0 o: make object! [in: make object! [g: func [x y] [x * y]]] h: func [a /r b] [reduce [a r b]] v: 3",
     "n: n + 1 r: copy [] append/only r o/in/g v 2 append/only r h/r v 2"
     " if n = 2 [o/in/g: func [x y] [x - y] v: func [] [10]] if n = 3 [o/in: make object! [g: :h] v: 3]"
     " if n = 4 [h: func [a /r b] [b] foreach x code [if all [path? x 'h = first x] [remove back tail x]]] r", False),
    ("the frames of functions called through paths, and an argument word turned into an operator",
     "o: make object! [in: make object! [c: func [a /w b] [reduce [a w b collect-calls copy []]]]]"
     " h: func [a /r b] [collect-calls copy []] n: 0 v: 2",
     "n: n + 1 r: copy [] append/only r o/in/c 1 append/only r o/in/c/w 1 v append/only r h/r v 1"
     " append/only r try [o/in/c/w 1 v 5] if n = 2 [v: make op! func [a b] [a * b]] if n = 3 [v: 2] r", False),
    # What a trace callback's rule stack hands out: triples, which an any-type! argument refuses,
    # reaching code prepared before the first of them.
    ("a triple from a parse trace callback, given to code prepared before it",
     "g: func [x [any-type!]] [2] h: func [] [error? try [g :t]] t: 1 n: 0 done: false",
     "n: n + 1 if n = 2 [parse/trace [1] [skip] func [e m u i s] [unless done [done: true t: second s] true]]"
     " r: copy [] loop 3 [append r h append r error? try [type? :t] append/only r attempt [mold :t]"
     " append r error? try [same? :t :t]] r", False),
    # The frame of a method called through a path is named by the path's word as the walk bound
    # it, from the first walk on.
    ("the stack of an error in a method called through a path",
     "o: make object! [mz: func [] [1 / 0] in: make object! [mq: func [x] [x / 0]]] k: func [] [o/mz]"
     " o2: make object! [mz: func [] [1 / 0]]",
     "r: copy [] append/only r get in try/keep [k] 'stack append/only r get in try/keep [o/in/mq 1] 'stack"
     " append r find/tail form try [o2/mz] {*** Stack: } r", True),
    ('a word after the block of all turned into an operator',
     'n: 0 w: 5',
     'n: n + 1 r: all [1 2] w if n = 2 [w: make op! func [a b] [a + b]] if n = 3 [w: 5] r', False),
]


# Rows that recurse to the stacks' limits many times over.
DEEP = {"runaway recursion reaching the limits in fused steps"}
# Rows that make thousands of global words: a minute under collector torture.
MANY_WORDS = {"the global values moved while prepared code runs"}


def script(text):
    f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
    f.write("Tul []\n" + text + "\n")
    f.close()
    return f.name


def run(text, prepare, extra_env=None):
    path = script(text)
    env = dict(os.environ, TUL_PREPARE="1" if prepare else "0", TUL_PREPARE_STATS="1")
    if extra_env:
        env.update(extra_env)
    try:
        p = subprocess.run([TUL, path], capture_output=True, timeout=120, env=env)
    finally:
        os.unlink(path)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def program(setup, snippet, runs):
    return setup + "\ncode: [" + snippet + "]\n" + RUNNER.format(runs=runs)


class Prepared(unittest.TestCase):
    def check_row(self, name, setup, snippet, same, runs=4):
        text = program(setup, snippet, runs)
        rc_on, out_on, err_on = run(text, True)
        rc_off, out_off, _ = run(text, False)
        self.assertEqual((rc_on, out_on), (rc_off, out_off), name)
        self.assertIn("prepared-runs:", err_on, name)
        prepared_runs = int(err_on.split("prepared-runs:")[1].split()[0])
        self.assertGreater(prepared_runs, 0, name + ": nothing ran prepared")
        if same:
            lines = out_on.split("\n")
            chunk = len(lines) // runs
            first = lines[:chunk]
            for k in range(1, runs):
                self.assertEqual(lines[k * chunk:(k + 1) * chunk], first, name + ": run %d" % (k + 1))

    # The rows in parts the suite runs side by side: the recursions to the stacks' limits in
    # one (two minutes in the sanitizer build), the others in two interleaved halves.
    def check_rows(self, rows):
        for name, setup, snippet, same in rows:
            with self.subTest(name):
                self.check_row(name, setup, snippet, same)

    def test_rows_1(self):
        self.check_rows([r for r in ROWS if r[0] not in DEEP][0::2])

    def test_rows_2(self):
        self.check_rows([r for r in ROWS if r[0] not in DEEP][1::2])

    def test_deep_rows(self):
        # In the sanitizer build each run of them takes minutes: there, two runs (the second
        # prepared) and two of the eight depths; four runs and every depth in the release build.
        sanitized = os.environ.get("TUL_TEST_SANITIZED")
        for name, setup, snippet, same in [r for r in ROWS if r[0] in DEEP]:
            if sanitized:
                snippet = snippet.replace("repeat k 8 ", "repeat k 2 ")
            with self.subTest(name):
                self.check_row(name, setup, snippet, same, 2 if sanitized else 4)

    def test_a_body_is_prepared_from_its_second_call(self):
        # Start-up and code run once gain nothing from preparing: the first call of a function
        # runs its body in the general evaluator.
        def prepared_blocks(calls):
            rc, _, err = run("f: func [x][x + 1] g: func [n][either n > 0 [f n] [0]] " + calls, True)
            self.assertEqual(rc, 0)
            return int(err.split("prepared-blocks:")[1].split()[0])
        base = prepared_blocks("")  # what the launch prepares of loading the script
        self.assertEqual([prepared_blocks("f 1 " * n) - base for n in (1, 2, 3)], [0, 1, 1])
        # Called from prepared code (g's body from its second call): f's body from its second.
        self.assertEqual([prepared_blocks("g 0 g 0 " + "g 1 " * n) - base for n in (0, 1, 2)], [1, 1, 2])

    def test_a_method_copy_is_prepared_from_its_sixteenth_call(self):
        # Objects made from a prototype get their own copies of its methods, most of them
        # called a few times: a copy's body is prepared on its sixteenth evaluation.
        def prepared_blocks(calls):
            rc, _, err = run("p: make object! [x: 1 m: func [] [x + 1]] o: make p [] " + calls, True)
            self.assertEqual(rc, 0)
            return int(err.split("prepared-blocks:")[1].split()[0])
        base = prepared_blocks("")
        self.assertEqual([prepared_blocks("o/m " * n) - base for n in (2, 15, 16, 17)], [0, 0, 1, 1])
        # The prototype's own method and a block copied from a copy's body are prepared as
        # other code is.
        self.assertEqual(prepared_blocks("p/m p/m") - base, 1)
        self.assertEqual(prepared_blocks("b: copy reflect get in o 'm 'body do b do b") - base, 1)

    def test_the_listing_names_the_operations(self):
        # TUL_PREPARE_LIST=1: each prepared code listed as it is made, by operation name (a
        # fused while loop, its micro-program's steps, a set-path, and a path of a string
        # handed back).
        rc, out, err = run("t: \"5\" f: func [n /local i s b] [i: 0 s: 0 while [i < n] [i: i + 1 s: s + i] "
                           "b: [0] b/1: s s + (length? copy/part [1 2 3] 2) + to integer! t/1] print f 10 print f 20",
                           True, {"TUL_PREPARE_LIST": "1"})
        self.assertEqual((rc, out), (0, "110\n265\n"))
        names = [line.split()[1] for line in err.splitlines() if line[:5].strip().isdigit()]
        for name in ("while_fast", "set_fast", "read_local", "m_cond_end", "m_op_k", "set_path", "set_path_end",
                     "hand_back"):
            self.assertIn(name, names)
        self.assertNotIn("?", names)
        _, _, quiet = run("f: func [x] [x + 1] f 1 f 2 f 3", True)
        self.assertNotIn("prepared block", quiet)

    # The code of every row moved at every collection, and collections at every 3rd
    # allocation: prepared code holds node ids and cell copies only. In parts the suite runs side
    # by side: the row that makes thousands of global words alone, the others in two halves.
    def check_rows_under_torture(self, rows):
        for name, setup, snippet, _ in rows:
            if "runaway" in name:
                continue  # thousands of calls deep: too slow moving everything each time
            with self.subTest(name):
                # Torture moves the global values at every collection already: a tenth of the
                # new globals keeps the row to seconds, not minutes on two cores.
                setup = setup.replace("repeat k 200 ", "repeat k 20 ")
                text = program(setup, snippet, 3)
                on = run(text, True, {"TUL_GC_TORTURE": "3"})
                off = run(text, False, {"TUL_GC_TORTURE": "3"})
                self.assertEqual(on[:2], off[:2], name)

    def test_rows_under_collector_torture_1(self):
        self.check_rows_under_torture([r for r in ROWS if r[0] not in MANY_WORDS][0::2])

    def test_rows_under_collector_torture_2(self):
        self.check_rows_under_torture([r for r in ROWS if r[0] not in MANY_WORDS][1::2])

    def test_rows_under_collector_torture_3(self):
        self.check_rows_under_torture([r for r in ROWS if r[0] in MANY_WORDS])


if __name__ == "__main__":
    unittest.main()
