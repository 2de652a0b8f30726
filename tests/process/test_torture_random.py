#!/usr/bin/env python3
"""Random programs of everyday operations, run plain and under collector torture.

Each program is made from a seed out of steps over strings, binaries, bitsets, blocks, maps,
`parse`, JSON, CSV, Tulbin, compression, images, files, dates and money, with steps between them
that fill memory and drop it again, and steps that drive the natives which build blocks past the
sizes where a block's buffer grows (8, 16, 32, 1,024 and 16,384 elements). Every step prints its
result molded (or a digest of a big one, or "ERR id"). The program runs from an empty folder
(it writes files) once plain and once with a collection at every allocation
(TUL_GC_TORTURE=1): neither may crash, and their lines must be the same, but for a step marked
`~` (a sort of maps, whose order follows the maps' places in memory), whose line
must only hold the same characters.

The programs that once failed are kept in tests/torture-programs/random/ (NAME.tul with the plain
run's output in NAME.out) and run both ways every time.

    test_torture_random.py TUL [--long] [--seeds N] [--first K] [--minimize SEED|FILE.tul]
                           [--keep DIR] [unittest names]

--seeds N --first K hunts with N programs from seed K and prints each failure; --minimize
drops lines of a failing program (a seed's or a file's) while it still fails the same way and
prints what is left; --keep DIR writes each failing program with its plain output into DIR.
"""
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

TUL = "build/tul"
SEEDS = None
FIRST = 1
MINIMIZE = None
KEEP = None
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(os.path.dirname(HERE), "torture-programs", "random")
SANITIZED = os.environ.get("TUL_TEST_SANITIZED") == "1"

HEADER = r"""Tul []
out: func [code /local r][set/any 'r try code either error? :r [print ["ERR" r/id]][print mold/flat/all :r]]
dig: func [code /local r][set/any 'r try code either error? :r [print ["ERR" r/id]][either any [series? :r map? :r] [print [type? :r length? :r checksum mold/flat/all :r 'crc32]] [print mold/flat/all :r]]]
hold: copy []
churn: func [n k /local j][j: copy [] loop n [append j append/dup make binary! k #{5A} k append j append/dup make string! k #"Z" k] j: none recycle]
write-read: func [x][write %w.dat x read/binary %w.dat]
"""

# Characters of the generated text: ASCII, the escapes a string literal needs, and characters of
# two, three and four UTF-8 bytes (a string widens its units for them).
CHARS = list("abcxZ19 ,;:-/'[]{}\\") + ['"', "^", "\n", "\t", "\r", "\x00", "\x1b", "é", "ß",
                                         "ą", "Ω", "€", "😀"]
ESC = {'"': '^"', "^": "^^", "\n": "^/", "\t": "^-", "\r": "^M", "\x00": "^@", "\x1b": "^["}
# Sizes either side of where a block's buffer grows.
GROWTH = [7, 8, 9, 15, 16, 17, 31, 32, 33, 1023, 1024, 1025, 16383, 16384, 16385]
SMALL = [n for n in GROWTH if n < 100]
INDENTS = ['""', '" "', '"^-"']
DELIMITERS = ['#";"', '";;"', '#"^-"']
URLS = ['"http://h"', '"x"', '"http://u:p@h:81/a/b?q=1#f"']
QUOTED = '^"q^"'


def lit(s):
    """A string literal."""
    return '"' + "".join(ESC.get(c, c) for c in s) + '"'


class Gen:
    def __init__(self, seed, big=True):
        self.r = random.Random(seed)
        self.big = big  # steps past 1,024 elements
        self.n_vars = 0

    def pick(self, xs):
        return self.r.choice(xs)

    def chance(self, p):
        return self.r.random() < p

    def int(self, a, b):
        return self.r.randint(a, b)

    # Values ------------------------------------------------------------------------------

    def text(self, n=None):
        if n is None:
            n = self.pick([0, 1, 2, 3, 5, 8, 15, 16, 17, 31, 40])
        pool = self.r.sample(CHARS, self.int(1, 6))
        return "".join(self.pick(pool) for _ in range(n))

    def string(self, n=None):
        return lit(self.text(n))

    def binary(self, n=None):
        if n is None:
            n = self.pick([0, 1, 2, 3, 7, 16, 17, 40])
        pool = self.pick([[0x00, 0x0A, 0x2C, 0x22, 0xA5, 0xFF], list(range(256))])
        return "#{" + "".join("%02X" % self.pick(pool) for _ in range(n)) + "}"

    def char(self):
        c = self.pick(CHARS)
        return '#"' + ESC.get(c, c) + '"'

    def money(self):
        return self.pick(["", "-"]) + "$%d.%02d" % (self.int(0, 9999), self.int(0, 99))

    def date(self):
        d = "%d-%s-%d" % (self.int(1, 28), self.pick(["Jan", "Feb", "Mar", "Jun", "Dec"]),
                          self.int(1900, 2100))
        if self.chance(0.4):
            d += "/%d:%02d:%02d" % (self.int(0, 23), self.int(0, 59), self.int(0, 59))
            if self.chance(0.5):
                d += self.pick(["+5:00", "-8:00", "+0:30"])
        return d

    def scalar(self):
        k = self.int(0, 19)
        return [
            lambda: str(self.int(-999, 999)), lambda: "%.2f" % self.r.uniform(-99, 99),
            self.money, lambda: "%d%%" % self.int(0, 200), lambda: "%dx%d" % (self.int(-9, 9), self.int(-9, 9)),
            lambda: "%d.%d.%d" % (self.int(0, 255), self.int(0, 255), self.int(0, 255)),
            self.date, lambda: "%d:%02d:%02d" % (self.int(0, 23), self.int(0, 59), self.int(0, 59)),
            lambda: "none", lambda: self.pick(["true", "false"]), lambda: "#iss%d" % self.int(0, 9),
            lambda: "<t%d>" % self.int(0, 9), lambda: "%%file%d" % self.int(0, 9),
            lambda: "'w%d" % self.int(0, 9), lambda: "http://h/p%d" % self.int(0, 9),
            lambda: "u%d@h.x" % self.int(0, 9), self.char, lambda: self.string(),
            lambda: self.binary(), lambda: "1.2.3",
        ][k]()

    def value(self, depth=0):
        k = self.r.random()
        if depth < 2 and k < 0.15:
            return self.block(depth + 1)
        if depth < 2 and k < 0.22:
            return self.map(depth + 1)
        return self.scalar()

    def block(self, depth=0, n=None):
        if n is None:
            n = self.pick([0, 1, 2, 3, 5, 8, 9])
        return "[" + " ".join(self.value(depth) for _ in range(n)) + "]"

    def key(self):
        return self.pick([lambda: str(self.int(0, 30)), lambda: "k%d:" % self.int(0, 20),
                          lambda: self.pick(['"a"', '"b"', '"é"', '"key"', '"A"']),
                          lambda: self.pick(["#iss1", "<t2>", "%file3", "1.5", "$1.00"])])()

    def map(self, depth=0):
        n = self.pick([0, 1, 2, 4, 8, 9])
        parts = []
        for _ in range(n):
            k = self.key()
            parts.append(k + " " + self.value(depth))
        return "#[" + " ".join(parts) + "]"

    def var(self):
        self.n_vars += 1
        return "v%d" % self.n_vars

    # Steps -------------------------------------------------------------------------------

    def s_string(self):
        s, t = self.string(), self.string()
        return self.pick([
            f"append copy {s} {t}", f"head insert/dup copy {s} {t} {self.int(0, 20)}",
            f"find {s} {t}", f"find/case {s} {t}", f"replace/all copy {s} {self.string(1)} {t}",
            f"uppercase copy {s}", f"lowercase copy {s}", f"reverse copy {s}", f"sort copy {s}",
            f"unique {s}", f"union {s} {t}", f"trim copy {s}", f"trim/all copy {s}",
            f"trim/lines copy {s}", f"trim/with copy {s} {t}", f"take/part copy {s} {self.int(-3, 20)}",
            f"copy/part skip {s} {self.int(0, 5)} {self.int(-3, 20)}", f"form {s}", f"mold {s}",
            f"enhex {s}", f"dehex enhex {s}", f"to-binary {s}", f"checksum {s} 'crc32",
            f"checksum {s} 'sha256", f"pad copy {s} {self.int(-5, 30)}",
            f"(s: copy {s} change/part s {t} {self.int(0, 9)} s)",
            f"(s: copy {s} remove-each c s [c = #\"a\"] s)",
            f"(s: copy {s} move/part s skip s {self.int(0, 20)} {self.int(0, 5)} s)",
            f"rejoin [{s} {self.scalar()} {self.scalar()}]", f"to-string {self.binary()}",
            f"enbase {s}", f"debase enbase/base {s} 16 16", f"enbase/base {s} 58",
            f"split {s} {self.pick([t, self.char(), 'charset ' + t])}", f"to-issue {s}",
            f"to-file {s}", f"to-tag {s}", f"mold to-url {s}",
        ])

    def s_binary(self):
        b, c = self.binary(), self.binary()
        return self.pick([
            f"append copy {b} {c}", f"find {b} {c}", f"reverse copy {b}", f"sort copy {b}",
            f"difference {b} {c}", f"union {b} {c}", f"intersect {b} {c}", f"unique {b}",
            f"head insert/part copy {b} {c} {self.int(0, 30)}", f"to-string {b}",
            f"checksum {b} 'adler32", f"enbase/base {b} 64", f"debase enbase {b}", f"write-read {b}",
            f"head change/part copy {b} {c} {self.int(0, 30)}", f"take/last copy {b}",
            f"copy/part {b} {self.int(-3, 20)}", f"to-hex {self.int(-99999, 99999)}",
            f"parse {b} [any [copy x {self.int(1, 5)} skip]]", f"replace/all copy {b} #{{00}} {c}",
        ])

    def s_bitset(self):
        def cs():
            return self.pick([f"charset {self.string()}", f"charset [{self.int(0, 300)} - {self.int(0, 900)}]",
                              f"complement charset {self.string()}", f"make bitset! {self.int(0, 300)}",
                              'charset [#"a" - #"z"]'])
        return self.pick([
            f"union {cs()} {cs()}", f"intersect {cs()} {cs()}", f"difference {cs()} {cs()}",
            f"exclude {cs()} {cs()}", f"find {cs()} {self.string()}", f"mold {cs()}",
            f"to-binary {cs()}", f"(b: {cs()} poke b {self.int(0, 900)} true b)",
            f"(b: {cs()} clear b b)", f"pick {cs()} {self.int(-1, 900)}",
            f"find {self.string()} {cs()}", f"trim/with copy {self.string()} {cs()}",
        ])

    def s_block(self):
        b, c = self.block(), self.block()
        return self.pick([
            f"append copy {b} {c}", f"append/only copy {b} {c}", f"head insert/dup copy {b} {self.value()} {self.int(-1, 20)}",
            f"copy/deep {b}", f"copy/part {b} {self.int(-3, 12)}", f"reverse copy {b}", f"unique {b}",
            f"union {b} {c}", f"intersect {b} {c}", f"difference {b} {c}", f"exclude {b} {c}",
            f"sort/compare copy {b} func [a b][(mold a) < mold b]", f"extract {b} {self.int(0, 3)}",
            f"find {b} {self.value()}", f"select {b} {self.value()}", f"take/part copy {b} {self.int(-2, 9)}",
            f"head remove/part skip copy {b} {self.int(0, 3)} {self.int(0, 9)}",
            f"head change/part copy {b} {c} {self.int(0, 9)}", f"form {b}", f"mold/only {b}",
            f"rejoin {b}", f"to-json {b}", f"(x: copy {b} collect [forall x [keep/only first x]])",
            f"(x: copy {b} remove-each v x [string? :v] x)", f"reduce [{self.value()} {self.value()}]",
            f"compose [a ({b}) (length? {c})]", f"replace/all copy {b} {self.value()} {self.value()}",
            f"(x: copy {b} swap x skip x {self.int(0, 9)} x)", f"new-line/all copy {b} true",
            f"to-block {self.pick([self.string(), self.map()])}", f"load {self.string()}",
            f"transcode {self.pick([self.string(), lit('1 a [b] ' + self.text(5)), lit('{x} #{00} $1 2x3')])}",
        ])

    def s_map(self):
        m = self.map()
        k = self.key().rstrip(":")
        if k.startswith("k"):
            k = "'" + k
        return self.pick([
            f"keys-of {m}", f"values-of {m}", f"words-of {m}", f"to-block {m}", f"body-of {m}",
            f"(m: {m} put m {k} {self.value()} m)", f"(m: {m} remove/key m {k} m)",
            f"select {m} {k}", f"(m: {m} m/({k}))", f"length? {m}", f"copy {m}",
            f"(m: {m} extend m [k99 1 \"z\" 2] m)", f"to-map {self.block()}",
            f"(m: make map! {self.int(0, 40)} repeat i {self.int(0, 40)} [put m i i * 2] remove/key m 3 reduce [length? m select m 1 keys-of m])",
            f"(m: {m} clear m m)", f"to-json {m}", f"find {m} {k}",
        ])

    def s_parse(self):
        s = self.string()
        return self.pick([
            f"parse {s} [collect [any [keep some charset {self.string()} | skip]]]",
            f"parse {s} [any [to {self.string(2)} copy x thru {self.string(1)}]]",
            f"parse copy {s} [any [change {self.string(1)} {self.string()} | skip]]",
            f"parse copy {s} [any [remove {self.string(1)} | skip]]",
            f"parse copy {s} [any [insert {self.string(1)} skip]]",
            f"parse {self.block()} [collect any [keep {self.pick(['integer!', 'string!', 'skip', 'block!'])} | skip]]",
            f"parse {s} [collect [any [keep copy x {self.int(1, 3)} skip]]]",
            f"parse {s} [collect [some [keep pick skip] | end]]",
            f"parse {self.block()} [collect [any [keep copy x {self.int(1, 3)} skip]]]",
            f"(x: none parse {s} [collect set x any [keep skip]] x)",
            f"(x: copy [] parse {s} [collect into x any [keep skip]] x)",
        ])

    def json_text(self, depth=0):
        k = self.r.random()
        if depth < 3 and k < 0.2:
            return "[" + ",".join(self.json_text(depth + 1) for _ in range(self.pick([0, 1, 3, 9]))) + "]"
        if depth < 3 and k < 0.35:
            return "{" + ",".join('"%s":%s' % (self.pick(["a", "b", "k", "é", "x y", "a"]), self.json_text(depth + 1))
                                  for _ in range(self.pick([0, 1, 3, 9]))) + "}"
        return self.pick([str(self.int(-99, 99)), "1.5", "-2e3", "true", "false", "null",
                          '"s"', '"\\u00e9\\n"', '"x\\"y"', "123456789012345678901", "1e400"])

    def s_json(self):
        j = lit(self.json_text())
        return self.pick([
            f"load-json {j}", f"to-json load-json {j}", f"to-json/pretty load-json {j} {self.pick(INDENTS)}",
            f"load-json to-json {self.value()}", f"to-json {self.value()}",
            f"load-json {lit(self.text())}", f"(write %w.json {j} load %w.json)",
        ])

    def csv_text(self):
        rows = self.int(0, 9)
        cols = self.int(1, 4)
        out = []
        for _ in range(rows):
            fields = []
            for _ in range(cols if self.chance(0.9) else self.int(1, 4)):
                f = self.text(self.pick([0, 1, 3]))
                if self.chance(0.2):
                    f = '"' + f.replace('"', '""') + '"'
                fields.append(f)
            out.append(",".join(fields))
        return lit(self.pick(["\n", "\r\n"]).join(out) + self.pick(["", "\n"]))

    def s_csv(self):
        c = self.csv_text()
        return self.pick([
            f"load-csv {c}", f"load-csv/as-columns {c}", f"load-csv/header {c}", f"load-csv/as-records {c}",
            f"load-csv/flat {c}", f"load-csv/trim {c}", f"load-csv/with {c} {self.pick(DELIMITERS)}",
            f"load-csv/quote {c} #\"'\"", f"to-csv load-csv {c}", f"to-csv [{self.block()} {self.block()}]",
            f"to-csv [[{self.string()} {self.string()}] [{self.string()} {self.string()}]]",
            f"(write %w.csv {c} load %w.csv)", f"(save %w.csv [[{self.string()} {self.string()}]] load %w.csv)",
        ])

    def s_tulbin(self):
        v = self.pick([self.value(), self.block(), self.map(), self.string()])
        return self.pick([
            f"load/as save/as #{{}} {v} 'tulbin 'tulbin", f"save/as #{{}} {v} 'tulbin",
            f"load/as {self.binary()} 'tulbin", f"load/as append #{{54554C42494E}} {self.binary()} 'tulbin",
            f"(save %w.tulbin {v} load %w.tulbin)", f"(save %w.tul {v} load %w.tul)",
        ])

    def s_compress(self):
        d = self.pick([self.string(), self.binary(), f"append/dup copy {self.string(3)} {self.string(2)} {self.int(0, 300)}"])
        m = self.pick(["'zlib", "'gzip", "'zstd", "'deflate"])
        return self.pick([
            f"decompress compress {d} {m} {m}", f"compress {d} {m}", f"length? compress/level {d} {m} {self.int(0, 19)}",
            f"decompress {self.binary()} {m}", f"to-string decompress compress {d} {m} {m}",
        ])

    def s_image(self):
        size = "%dx%d" % (self.int(0, 5), self.int(0, 5))
        codec = self.pick(["'png", "'bmp", "'gif", "'jpeg"])
        return self.pick([
            f"make image! {size}", f"(i: make image! {size} i/rgb)", f"(i: make image! {size} i/alpha)",
            f"(i: make image! {size} poke i {self.int(-1, 9)} 1.2.3.4 to-binary i)",
            f"copy/part make image! [{size} 255.0.0] {self.int(0, 12)}",
            f"draw make image! {size} [pen red line 0x0 3x2]",
            f"(i: make image! [{size} 10.20.30] j: load/as save/as #{{}} i {codec} {codec} j/size)",
            f"(i: make image! [{size} 10.20.30] save %w.png i j: load %w.png reduce [j/size j/rgb])",
            f"load/as {self.binary()} {codec}", f"(i: make image! [{size} 1.2.3] i/2)",
        ])

    def s_file(self):
        v = self.pick([self.block(), self.string(), self.value()])
        return self.pick([
            f"(write %w.txt {self.string()} read %w.txt)", f"(write/lines %w.txt {self.block()} read/lines %w.txt)",
            f"(write %w.txt {self.string()} read/lines %w.txt)",
            f"(write %w.txt {self.string()} write/append %w.txt {self.string()} read %w.txt)",
            f"(write %w.bin {self.binary()} read/binary %w.bin)", f"(save %w.tul {v} load %w.tul)",
            f"(write %w.txt {self.string()} size? %w.txt)", f"exists? %nope.txt", f"read %nope.txt",
            f"(make-dir %d/ write %d/a.txt {self.string()} write %d/b.txt {self.string()} sort read %d/)",
            f"(write %w.txt {self.string()} rename %w.txt %w2.txt exists? %w2.txt)",
            f"(write %w.txt {self.string()} delete %w.txt exists? %w.txt)",
            f"split-path {self.pick(['%a', '%a/b/c.txt', '%/', '%', '%a/'])}", f"clean-path %/a//b/../c",
            f"suffix? %a.b.txt", f"(write %w.txt {self.string()} read/part %w.txt {self.int(0, 9)})",
        ])

    def s_date(self):
        d = self.date()
        return self.pick([
            f"{d} + {self.int(-999, 999)}", f"{d} - {self.date()}", f"(d: {d} d/month: {self.int(-13, 14)} d)",
            f"(d: {d} reduce [d/week d/yearday d/julian d/timezone d/time form d])",
            f"(d: {d} d/day: {self.int(-40, 40)} d)", f"to-date {lit(d)}", f"form {d}", f"{d} < {self.date()}",
            f"sort [{d} {self.date()} {self.date()}]", f"to-json {d}", f"mold/all {d}",
            f"{self.scalar()}", f"to-time {self.int(-99999, 99999)}",
        ])

    def s_money(self):
        m = self.money()
        return self.pick([
            f"{m} * {self.int(-99, 99)}", f"{m} + {self.money()}", f"{m} / {self.pick(['3', '7', '0', '0.5'])}",
            f"round/to {m} {self.pick(['0.5', '$0.01', '1', '$10'])}", f"form {m}", f"to-money {lit(m)}",
            f"to-money {self.int(-999, 999)}", f"{m} > {self.money()}", f"sort [{m} {self.money()} {self.money()}]",
            f"mold/all {m}", f"to-integer {m}", f"{m} // {self.pick(['$3', '7'])}", f"absolute {m}",
        ])

    def s_misc(self):
        return self.pick([
            f"(o: make object! [a: {self.value()} b: {self.value()}] reduce [o/a mold o words-of o values-of o])",
            f"(o: make object! [a: 1] o2: make o [b: {self.scalar()}] mold o2)",
            f"(v: make vector! [integer! 32 {self.int(0, 20)}] append v {self.int(-9, 9)} v)",
            f"(h: make hash! [] repeat i {self.int(0, 70)} [append h i] remove/part h {self.int(0, 40)} find h {self.int(0, 70)})",
            f"random/seed {self.int(0, 99)} random {self.int(1, 999)}", f"decode-url {self.pick(URLS)}",
            f"(o: make binary! 0 call/output \"printf ab\" o o)", f"{self.scalar()}",
        ])

    # Block builders past the growth sizes. Under torture every allocation collects, so a step
    # whose elements allocate (strings) costs a collection an element: those go past 1,024 only
    # in the long run; those of integers, words and none allocate only when the block grows.
    def s_grow(self, sizes):
        s = self.pick(['"ab"', '"é"', '""', '"x y"'])
        line = lit(self.pick(["ab", "", "é😀"]) + self.pick(["\n", "\r\n"]))
        cheap = [
            "collect [repeat i {n} [keep i]]",
            "(x: copy [] collect/into [repeat i {n} [keep i]] x)",
            "parse append/dup copy [] [1 a] {n} [collect any [keep integer! | skip]]",
            "parse append/dup copy [] [1 a] {n} [collect any [keep copy x 2 skip]]",
            "load-json rejoin [\"[\" append/dup copy \"\" \"1,\" {n} \"2]\"]",
            "load-json rejoin [\"[\" append/dup copy \"\" \"true,null,\" {n} \"2]\"]",
            "(m: make map! [] repeat i {n} [put m i i] keys-of m)",
            "(m: make map! [] repeat i {n} [put m i i] values-of m)",
            "(m: make map! [] repeat i {n} [put m i i] to-block m)",
            "(m: make map! [] repeat i {n} [put m i none] words-of m)",
            "extract collect [repeat i {n2} [keep i]] 2",
            "extract/index append/dup copy [] [1 a] {n} 2 2",
            "reduce append/dup copy [] [1 + 1] {n}",
            "compose append/dup copy [] [(1 + 1) a] {n}",
            "compose/deep append/dup copy [] [[(1 + 1)]] {n}",
            "transcode append/dup copy \"\" \"1 a \" {n}",
            "load append/dup copy \"\" \"1 \" {n}",
            "to-block append/dup copy \"\" \"x \" {n}",
            "unique collect [repeat i {n} [keep i % {m}]]",
            "union collect [repeat i {n} [keep i]] [0]",
            "intersect collect [repeat i {n} [keep i]] collect [repeat i {n} [keep i * 2]]",
            "difference collect [repeat i {n} [keep i]] [1]",
            "exclude collect [repeat i {n} [keep i]] [1]",
            "sort collect [repeat i {n} [keep {n} - i]]",
            "sort/compare collect [repeat i {n} [keep i]] func [a b][a > b]",
            "copy append/dup copy [] 'w {n}",
            "append/dup copy [] none {n}", "append/dup/only copy [] [1] {n}",
            "head insert/dup copy [1 2] 3 {n}",
            "to-block make vector! [integer! 32 {n}]",
            "load/as save/as #{{}} collect [repeat i {n} [keep i]] 'tulbin 'tulbin",
            "(x: collect [repeat i {n} [keep i]] remove-each v x [odd? v] x)",
            "(x: collect [repeat i {n} [keep i]] replace/all x 1 [2 3])",
            "to-map collect [repeat i {n} [keep i keep i]]",
            "reverse collect [repeat i {n} [keep i]]",
            "take/part collect [repeat i {n} [keep i]] {n1}",
            "copy/part collect [repeat i {n} [keep i]] {n1}",
            "(h: make hash! [] repeat i {n} [append h i] h)",
        ]
        costly = [
            "(write %l.txt append/dup copy \"\" " + line + " {n} read/lines %l.txt)",
            "(write/lines %l.txt append/dup copy [] " + s + " {n} read/lines %l.txt)",
            "split append/dup copy \"\" \"a,\" {n} \",\"",
            "split append/dup copy \"\" \"é;\" {n} charset \";\"",
            "collect [repeat i {n} [keep form i]]",
            "collect [repeat i {n} [keep/only reduce [i]]]",
            "parse append/dup copy \"\" \"ab\" {n} [collect [any [keep \"a\" | skip]]]",
            "parse append/dup copy \"\" \"ab\" {n} [collect [any [keep copy x 2 skip]]]",
            "parse append/dup copy [] [1 \"s\"] {n} [collect any [keep string! | skip]]",
            "load-csv append/dup copy \"\" \"a,b^/\" {n}",
            "load-csv append/dup copy \"\" \"" + self.pick(["a", QUOTED]) + "^/\" {n}",
            "load-csv/flat append/dup copy \"\" \"a,b^/\" {n}",
            "load-csv/as-columns append/dup copy \"\" \"a,b^/\" {n}",
            "load-csv/as-records append/dup copy \"h,k^/\" \"a,b^/\" {n}",
            "load-csv/trim append/dup copy \"\" \" a , b ^/\" {n}",
            "load-csv/with append/dup copy \"\" \"a;;b^/\" {n} \";;\"",
            "load-json rejoin [\"[\" append/dup copy \"\" \"^\"s^\",\" {n} \"[]]\"]",
            "load-json rejoin [\"[\" append/dup copy \"\" \"1e400,\" {n} \"2]\"]",
            "load-json rejoin [\"[\" append/dup copy \"\" \"{{^\"a^\":[1]}},\" {n} \"2]\"]",
            "load-json rejoin [\"{{\" (x: copy \"\" repeat i {n} [append x rejoin [\"^\"k\" i \"^\":\" i \",\"]] x) \"^\"z^\":0}}\"]",
            "(m: make map! [] repeat i {n} [put m form i i] keys-of m)",
            "(m: make map! [] repeat i {n} [put m to-word rejoin [\"k\" i] i] words-of m)",
            "(m: make map! [] repeat i {n} [put m i copy \"v\"] to-block m)",
            "extract collect [repeat i {n2} [keep form i]] 2",
            "reduce append/dup copy [] [copy \"x\"] {n}",
            "compose append/dup copy [] [(copy \"x\")] {n}",
            "transcode append/dup copy \"\" \"a ^\"s^\" \" {n}",
            "load append/dup copy \"\" \"[1] \" {n}",
            "unique collect [repeat i {n} [keep form i % {m}]]",
            "union collect [repeat i {n} [keep form i]] [\"z\"]",
            "sort collect [repeat i {n} [keep form {n} - i]]",
            "copy/deep append/dup copy [] [[\"x\"]] {n}",
            "append/dup copy [] copy " + s + " {n}",
            "head insert/dup copy [1 2] copy " + s + " {n}",
            "load/as save/as #{{}} collect [repeat i {n} [keep form i]] 'tulbin 'tulbin",
            "(save %b.tul collect [repeat i {n} [keep form i]] load %b.tul)",
            "(o: make object! collect [repeat i {n} [keep to-set-word rejoin [\"f\" i] keep i]] words-of o)",
            "(o: make object! collect [repeat i {n} [keep to-set-word rejoin [\"f\" i] keep form i]] values-of o)",
            "(x: copy [] repeat i {n} [append x form i] replace/all x \"1\" [\"a\" \"b\"])",
            "(h: make hash! [] repeat i {n} [append h form i] h)",
            "to-map collect [repeat i {n} [keep i keep form i]]",
            "take/part collect [repeat i {n} [keep form i]] {n1}",
        ]
        if self.chance(0.5):
            n = self.pick(sizes)
            t = self.pick(cheap)
            if n > 100 and ("copy x" in t or "/deep" in t):  # a new block an element
                n = 1025 if self.big else 33
        else:
            n = self.pick([k for k in sizes if k < 100 or (self.big and k < 2000)])
            t = self.pick(costly)
        return t.format(n=n, n1=n - 1, n2=2 * n, m=self.pick([n, 7])), n > 100

    def step(self):
        k = self.r.random()
        kinds = [self.s_string, self.s_binary, self.s_bitset, self.s_block, self.s_map, self.s_parse,
                 self.s_json, self.s_csv, self.s_tulbin, self.s_compress, self.s_image, self.s_file,
                 self.s_date, self.s_money, self.s_misc]
        if k < 0.25:
            return self.s_grow(GROWTH if self.chance(0.2) else SMALL)
        return self.pick(kinds)(), False

    def program(self, n=None):
        if n is None:
            n = self.int(20, 35)
        lines = [HEADER.rstrip("\n")]
        for i in range(n):
            k = self.r.random()
            if k < 0.12:
                lines.append(f"churn {self.int(1, 40)} {self.pick([16, 100, 1000])}")
            elif k < 0.16:
                lines.append(f"junk: make block! 1 loop {self.int(1, 300)} [append junk copy \"junk\"] junk: none")
            code, big = self.step()
            arbitrary = False
            if self.chance(0.03):
                code = f"sort [{self.map()} {self.map()} {self.map()}]"
                arbitrary, big = True, False
            label = f"{i}~" if arbitrary else str(i)
            if self.chance(0.15) and not arbitrary:
                # A result kept live to the end: later collections move it again and again.
                lines.append(f"prin \"{label}: \" {'dig' if big else 'out'} [last append/only hold ({code})]")
            else:
                lines.append(f"prin \"{label}: \" {'dig' if big else 'out'} [{code}]")
        lines.append('print ["held" length? hold checksum mold/flat/all hold \'crc32]')
        return "\n".join(lines) + "\n"


# Running and comparing ----------------------------------------------------------------------

def run(text, torture, timeout):
    """(status, output) of the program run from an empty folder."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "prog.tul")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        work = os.path.join(d, "work")
        os.mkdir(work)
        env = dict(os.environ, HOME=d)
        env.pop("TUL_GC_TORTURE", None)
        if torture:
            env["TUL_GC_TORTURE"] = "1"
        try:
            p = subprocess.run([os.path.abspath(TUL), path], capture_output=True, timeout=timeout, env=env,
                               cwd=work, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return "timeout", ""
        return p.returncode, p.stdout.decode("utf-8", "replace") + p.stderr.decode("utf-8", "replace")


def same_lines(a, b):
    """The first line that differs (beyond an order left open: a sort of maps), or None."""
    la, lb = a.split("\n"), b.split("\n")
    for i in range(max(len(la), len(lb))):
        x = la[i] if i < len(la) else "<none>"
        y = lb[i] if i < len(lb) else "<none>"
        if x == y:
            continue
        if re.match(r"\d+~: ", x) and sorted(x) == sorted(y):
            continue
        return "differs at line %d:\n  plain:   %s\n  torture: %s" % (i + 1, x[:300], y[:300])
    return None


def check(text, expected=None):
    """None when the program runs alike both ways (and as expected), else what went wrong."""
    slow = 20 if SANITIZED else 1
    plain = run(text, False, 60 * slow)
    if plain[0] != 0:
        return "plain run: status %s\n%s" % (plain[0], plain[1][-2000:])
    if expected is not None:
        d = same_lines(expected, plain[1])
        if d:
            return "plain run differs from the expected output, " + d
    tort = run(text, True, 300 * slow)
    if tort[0] != 0:
        return "torture run: status %s\n%s" % (tort[0], tort[1][-3000:])
    return same_lines(plain[1], tort[1])


def signature(problem):
    """What stays the same while a failing program is cut down: the kind of failure and, for
    a line that differs, the step's label."""
    if problem is None:
        return None
    if problem.startswith("torture run: status"):
        m = re.search(r"\*\*\* .*", problem)
        return "crash " + (m.group(0) if m else problem.split("\n")[0])
    m = re.search(r"plain: +(\S+)", problem)
    return problem.split(",")[0].split(" at line ")[0] + (" at " + m.group(1) if m else "")


def minimize(text):
    """Drops lines while the program still fails the same way."""
    want = signature(check(text))
    if want is None:
        return text
    head = HEADER.count("\n")
    lines = text.rstrip("\n").split("\n")
    m = re.search(r" at (\S+:)$", want)
    if m:  # nothing after the step that differs matters
        at = [i for i, l in enumerate(lines) if l.startswith('prin "%s ' % m.group(1))]
        if at:
            lines = lines[:at[0] + 1]
    chunk = max(1, (len(lines) - head) // 2)
    while chunk >= 1:
        i = head
        while i < len(lines):
            trial = lines[:i] + lines[i + chunk:]
            if signature(check("\n".join(trial) + "\n")) == want:
                lines = trial
            else:
                i += chunk
        chunk //= 2
    return "\n".join(lines) + "\n"


class TortureRandom(unittest.TestCase):
    # `make test` runs a fixed slice of seeds in two halves side by side, without the steps
    # whose elements allocate past 1,024; --long (make test-long) more seeds with them.
    SLICE = range(1, 13)
    LONG = range(1, 61)
    BIG = False

    def run_seeds(self, seeds):
        # The long run and a hunt check two programs at a time (each is one process at a time).
        workers = 2 if SEEDS or self.BIG else 1
        with concurrent.futures.ThreadPoolExecutor(workers) as pool:
            texts = {seed: Gen(seed, self.BIG).program() for seed in seeds}
            problems = dict(zip(seeds, pool.map(check, [texts[s] for s in seeds])))
        for seed in seeds:
            if problems[seed] and KEEP:
                keep(seed, texts[seed])
            with self.subTest(seed=seed):
                self.assertIsNone(problems[seed], "seed %d:\n%s" % (seed, problems[seed]))

    def test_programs(self):
        if SEEDS:
            self.run_seeds(range(FIRST, FIRST + SEEDS))
        else:
            self.run_seeds(self.SLICE[:len(self.SLICE) // 2])

    def test_more_programs(self):
        if not SEEDS:
            self.run_seeds(self.SLICE[len(self.SLICE) // 2:])

    def test_kept_programs(self):
        if SEEDS:
            return
        for name in sorted(os.listdir(FIXTURES)):
            if not name.endswith(".tul"):
                continue
            path = os.path.join(FIXTURES, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with open(path[:-4] + ".out", encoding="utf-8") as f:
                expected = f.read()
            with self.subTest(program=name):
                self.assertIsNone(check(text, expected), name)


def keep(seed, text):
    os.makedirs(KEEP, exist_ok=True)
    base = os.path.join(KEEP, "seed-%d" % seed)
    with open(base + ".tul", "w", encoding="utf-8") as f:
        f.write(text)
    with open(base + ".out", "w", encoding="utf-8") as f:
        f.write(run(text, False, 120)[1])


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and not args[0].startswith("-"):
        TUL = os.path.abspath(args.pop(0))
    while args and args[0] in ("--seeds", "--first", "--long", "--minimize", "--keep", "--big"):
        flag = args.pop(0)
        if flag == "--long":
            TortureRandom.SLICE = TortureRandom.LONG
            TortureRandom.BIG = True
        elif flag == "--big":
            TortureRandom.BIG = True
        elif flag == "--seeds":
            SEEDS = int(args.pop(0))
        elif flag == "--first":
            FIRST = int(args.pop(0))
        elif flag == "--keep":
            KEEP = args.pop(0)
        else:
            MINIMIZE = args.pop(0)
    if MINIMIZE:
        if MINIMIZE.isdigit():
            text = Gen(int(MINIMIZE), TortureRandom.BIG).program()
        else:
            with open(MINIMIZE, encoding="utf-8") as f:
                text = f.read()
        print(signature(check(text)))
        print(minimize(text), end="")
        sys.exit(0)
    sys.argv = sys.argv[:1] + args
    unittest.main()
