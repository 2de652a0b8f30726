#!/usr/bin/env python3
"""Writers into series whose owner's handler changes them while they write.

An object's `on-deep-change*` handler hears of a change to one of its series before and after
it, and may do anything to the series in between. The table here crosses every writer into a
series (the modifying actions of blocks, strings, binaries, vectors, images, and of bitsets and
maps, which have no owner; the natives that write into a series given to them: `reduce/into`,
`compose/into`, parse's `collect into`, `collect after`, `keep`, `insert`, `change` and
`remove`, `remove-each`, `transcode/into`; the library's routines that do: `repend`, `alter`,
`pad`, `collect/into`, `extract/into`, `load/into`, `replace`) with handlers that clear, shrink,
grow or insert into the series, raise an error, throw or break out of a loop around the writer,
at the first notification, the last one (counted in a run with a handler that does nothing) or
every one, over each series type (a hash! of words and one of integers: a stale index shows in
the integers' search where the words' hides it). Each case runs the writer on a series held by
such an object and prints the outcome: the writer's result, the series molded, its length, for a
hash! whether every value is still found through its index, how many notifications came, and
how many values of a hash! its index did not find when the handler ran (none may be lost).

Nothing may read or write outside a series (the sanitizer build faults on that), and the series
must stay consistent. A writer that notifies must tell the owner (the rows of a handler that
clears at the first notification check that it came). Where the handler empties a series (not an
image) at its first notification, the writer must then work on what is left, as it would on an
empty series: the outcome is compared with the same writer on an empty series that no one owns
(replace/all, which finds its matches again after each change, has its own expected outcome).

    test_owner_handlers.py TUL [--long] [unittest names]

Without --long the table runs the handlers at the first notification and at every one, and
those at the last one over a block, a hash! of integers and a string. The table runs under a
collection at every allocation (TUL_GC_TORTURE=1) too: a slice of it (the actions once mended
for handlers, and a few writers that came to the door later), or with --long all of it. --long also runs the handlers at the last
notification over every type, and every case with a deep reactor's reaction as the handler.
"""
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import unittest

TUL = "build/tul"
LONG = False

# Series of each type: a fresh value (Tul source), a value of the kind its actions take, a
# second such value, a key for remove/key and put, and the empty series of the type.
TYPES = {
    "block": ("copy [1 2 3 4 5 6]", "7", "[8 9]", "3", "copy []"),
    "hash": ("make hash! [a 1 b 2 c 3]", "'d", "[e 5]", "'b", "make hash! []"),
    "hashint": ("make hash! [1 2 3 4 5 6]", "7", "[8 9]", "3", "make hash! []"),
    "paren": ("to paren! [1 2 3 4 5 6]", "7", "[8 9]", "3", "to paren! []"),
    "string": ('copy "abcdef"', '#"x"', '"yz"', '#"c"', 'copy ""'),
    "wide": ('copy "aé€bcd"', '#"😀"', '"yz"', '#"b"', 'copy ""'),
    "file": ("copy %abcdef", '#"x"', '"yz"', '#"c"', 'to file! ""'),
    "binary": ("copy #{010203040506}", "7", "#{0809}", "3", "copy #{}"),
    "vector": ("make vector! [1 2 3 4 5 6]", "7", "[8 9]", "3", "make vector! []"),
}

BLOCKS = ["block", "hash", "hashint", "paren"]
TEXTS = ["string", "wide", "file"]
PARSED = BLOCKS + TEXTS + ["binary"]
SORTED = ["block", "paren"] + TEXTS + ["binary", "vector"]

# Writers into a series S: (name, source, types or None for all of TYPES). V and W are values of
# the series' kind (W a series of it, which parse takes as its input), K a key of it, and T
# another series of the same type (not owned).
SERIES_ACTIONS = [
    ("insert", "insert S V", None),
    ("insert-part", "insert/part S W 1", None),
    ("insert-dup", "insert/dup S V 3", None),
    ("insert-at", "insert skip S 2 W", None),
    ("insert-tail", "insert tail S V", None),
    ("insert-self", "insert S S", None),
    ("append", "append S W", None),
    ("append-part", "append/part S W 1", None),
    ("change", "change S V", None),
    ("change-part", "change/part S W 3", None),
    ("change-dup", "change/dup S V 2", None),
    ("change-at", "change skip S 3 W", None),
    ("change-past", "change/part skip S 1 W 10", None),
    ("change-self", "change/part S S 2", None),
    ("poke", "poke S 2 V", None),
    ("poke-last", "poke S 6 V", None),
    ("set-path", "S/3: V", None),
    ("clear", "clear S", None),
    ("clear-at", "clear skip S 2", None),
    ("remove", "remove S", None),
    ("remove-part", "remove/part S 3", None),
    ("remove-at", "remove skip S 2", None),
    ("remove-past", "remove/part skip S 1 10", None),
    ("remove-key", "remove/key S K", BLOCKS),
    ("reverse", "reverse S", None),
    ("reverse-at", "reverse skip S 2", None),
    ("reverse-part", "reverse/part S 4", None),
    ("reverse-skip", "reverse/skip S 2", None),
    ("reverse-part-skip", "reverse/part/skip S 4 2", None),
    ("random", "length? random S", None),
    ("take", "take S", None),
    ("take-last", "take/last S", None),
    ("take-part", "take/part S 3", None),
    ("take-part-last", "take/part/last S 3", None),
    ("take-at", "take/part skip S 2 10", None),
    ("take-back", "take/part skip S 4 -3", None),
    ("move", "move S skip S 3", None),
    ("move-part", "move/part S skip S 4 2", None),
    ("move-back", "move/part skip S 3 S 2", None),
    ("move-out", "move/part S T 2", None),
    ("move-in", "move/part T S 2", None),
    ("swap", "swap S T", BLOCKS + TEXTS + ["binary"]),
    ("swap-in", "swap T S", BLOCKS + TEXTS + ["binary"]),
    ("trim", "trim S", ["block", "paren", "string", "wide", "file", "binary"]),
    ("trim-all", "trim/all S", TEXTS),
    ("trim-with", "trim/with S K", TEXTS),
    ("trim-lines", "trim/lines S", TEXTS),
    ("trim-at", "trim skip S 1", ["block", "paren"] + TEXTS + ["binary"]),
    ("trim-all-at", "trim/all skip S 1", TEXTS + ["binary"]),
    ("trim-with-at", "trim/with skip S 1 K", TEXTS + ["binary"]),
    ("sort", "sort S", SORTED),
    ("sort-reverse", "sort/reverse S", SORTED),
    ("sort-skip", "sort/skip S 2", SORTED),
    ("sort-part", "sort/part skip S 1 3", SORTED),
    ("sort-compare", "sort/compare S func [a b][a > b]", SORTED),
    ("put", "put S K V", BLOCKS),
    ("put-new", "put S 'zz V", BLOCKS),
    ("lowercase", "lowercase S", TEXTS),
    ("uppercase", "uppercase/part S 3", TEXTS),
    ("replace", "replace S K V", None),
    ("replace-all", "replace/all S K V", None),
    ("replace-all-seq", "replace/all S copy/part skip S 1 2 W", None),
    ("replace-deep", "replace/deep/all S K V", ["block", "paren"]),
    ("alter", "alter S K", BLOCKS + TEXTS),
    ("parse-insert", "parse S [skip insert V to end]", PARSED),
    ("parse-change", "parse S [change skip V to end]", PARSED),
    ("parse-remove", "parse S [skip remove skip to end]", PARSED),
    # Natives and library routines that write into a series given to them.
    ("parse-insert-tail", "parse S [to end insert V]", PARSED),
    ("parse-change-part", "parse S [change 2 skip W to end]", PARSED),
    ("parse-remove-part", "parse S [remove 2 skip to end]", PARSED),
    ("collect-into", "p: S parse W [collect into p [keep skip keep skip]]", PARSED),
    ("collect-into-tail", "p: tail S parse W [collect into p [keep skip keep skip]]", PARSED),
    ("collect-after", "p: S parse W [collect after p [keep skip keep skip]]", PARSED),
    ("collect-after-at", "p: skip S 2 parse W [collect after p [keep skip keep skip]]", PARSED),
    ("keep-copy", "p: S parse W [collect into p [keep copy x 2 skip]]", PARSED),
    ("reduce-into", "reduce/into [V 1 + 1] S", BLOCKS),
    ("reduce-into-at", "reduce/into [V] skip S 2", BLOCKS),
    ("reduce-into-tail", "reduce/into [V 1 + 1] tail S", BLOCKS),
    ("compose-into", "compose/into [(V) x] S", BLOCKS),
    ("compose-into-tail", "compose/into [(V) x] tail S", BLOCKS),
    ("remove-each", "n: 0 remove-each x S [odd? n: n + 1]", None),
    ("transcode-into", "transcode/into {7 8} S", ["block"]),
    ("load-into", "load/into {7 8} skip S 2", ["block"]),
    ("new-line", "new-line/all S true", BLOCKS),
    ("repend", "repend S W", None),
    ("repend-only", "repend/only S W", BLOCKS),
    ("collect-lib", "collect/into [keep V keep W] S", None),
    ("extract-into", "extract/into T 2 S", None),
    ("pad", "pad S 9", ["string", "wide"]),
    ("pad-left", "pad/left S 9", ["string", "wide"]),
]
# Writers that tell no owner: what compose/into writes is told to no one, nor a line marker, nor
# what the lexer scans into a block.
SILENT = {"compose-into", "compose-into-tail", "new-line", "transcode-into", "load-into"}

# Images, bitsets and maps: their own values and actions (none is compared with an empty one).
OTHER = {
    "image": ("make image! [3x2 255.0.0]", "make image! 0x0", [
        ("poke", "poke S 2 0.255.0"),
        ("set-path", "S/5: 0.0.255"),
        ("change", "change S 1.2.3"),
        ("change-at", "change skip S 4 make image! [2x1 9.9.9]"),
        ("change-image", "change S make image! [2x2 7.7.7]"),
        ("pick", "pick S 6"),
    ]),
    "bitset": ("charset \"abc\"", "make bitset! 0", [
        ("append", "append S \"xyz\""),
        ("insert", "insert S #\"q\""),
        ("poke", "poke S 200 true"),
        ("set-path", "S/300: true"),
        ("remove", "remove/key S #\"a\""),
        ("clear", "clear S"),
    ]),
    "map": ("make map! [a 1 b 2]", "make map! []", [
        ("put", "put S 'c 3"),
        ("set-path", "S/a: 10"),
        ("remove", "remove/key S 'b"),
        ("clear", "clear S"),
        ("extend", "extend S [d 4]"),
    ]),
}

# Handlers: what the handler does (T is the target series at the head, E what to grow it with),
# and the notifications at which it does it. Every change is attempted: a handler's own error
# must not hide the writer's. An error, a throw or a break out of the handler ends the writer
# where it stands (at every notification it is the first one's).
HANDLERS = {
    "clear": "attempt [clear head target]",
    "grow": "attempt [loop 40 [append head target E]]",
    "shrink": "attempt [remove/part head target 4]",
    "insert": "attempt [insert head target E]",
    "raise": "1 / 0",
    "throw": "throw 'thrown",
    "break": "break",
}
MOMENTS = {
    "first": "k = 1",
    # The count of notifications a run with a handler that does nothing heard.
    "last": "k = last-k",
    # The handler's own changes are notified too: the guard keeps it from calling itself to the
    # stack's limit, and the cap ends a writer that walks a series the handler keeps growing.
    "every": "all [not busy k <= 12]",
}
ENDING = {"raise", "throw", "break"}


def handlers():
    """(name, condition, body) of each handler at each moment."""
    return [(f"{h}-{m}", cond, body) for h, body in HANDLERS.items() for m, cond in MOMENTS.items()
            if not (h in ENDING and m == "every")]


HEADER = r"""Tul []
show: func [r [any-type!]][
	case [unset? get/any 'r ["unset"] error? :r [rejoin ["ERR " r/id]] true [mold/flat/all :r]]
]
; The values of a hash! that its index does not find.
lost: func [s /local n][
	n: 0
	if hash? s [s: head s repeat i length? s [unless find/only/case s pick s i [n: n + 1]]]
	n
]
state: func [s][
	unless series? s [return rejoin [mold/flat/all s " len " length? s]]
	rejoin [mold/flat/all head s " len " length? head s " at " index? s either hash? s [rejoin [" lost " lost s]] [""]]
]
whole: func [s][mold/flat/all either series? s [head s] [s]]
run: func [name made code /local r was][
	was: whole made
	set/any 'r try code
	print rejoin [name " | " show :r " | " state made " | told " told
		either was == whole made [" unchanged"] [""] " | heard lost " heard-lost]
]
"""


def cases(reactor=False, sample=False):
    """(label, Tul lines) for each case of the table; sample: the slice that `make test` runs."""
    out = []
    for handler, cond, body in handlers():
        moment = handler.rsplit("-", 1)[1]
        if reactor and (moment == "last" or handler.split("-")[0] in ("throw", "break")):
            continue  # a reaction's count and its way out are the reactor's own
        for tname, (fresh, v, w, key, empty) in TYPES.items():
            if sample and moment == "last" and tname not in ("block", "hashint", "string"):
                continue
            for aname, src, only in SERIES_ACTIONS:
                if only and tname not in only:
                    continue
                out.append(case(tname, fresh, empty, handler, cond, body, aname, src,
                                {"V": v, "W": w, "K": key}, v, reactor))
        for tname, (fresh, empty, actions) in OTHER.items():
            if reactor or (sample and moment == "last"):
                continue
            grow = {"image": "1.1.1", "bitset": "#\"z\"", "map": "[zz 1]"}[tname]
            for aname, src in actions:
                out.append(case(tname, fresh, empty, handler, cond, body, aname, src, {}, grow,
                                False))
    return out


def case(tname, fresh, empty, handler, cond, body, aname, src, subst, grow, reactor):
    label = f"{tname}/{aname}/{handler}" + ("/reactor" if reactor else "")
    code = src
    for k, val in subst.items():
        code = code.replace(k, val)
    owned = code.replace("S", "o/s").replace("T", "t")
    plain = code.replace("S", "u").replace("T", "t")  # not e: the hash's W holds that word
    # A throw is caught, and a break ends a loop, around the writer.
    wrap = {"throw": "catch [{}]", "break": "loop 1 [{}]"}.get(handler.split("-")[0], "{}")
    h = f"if {cond} [busy: true {body.replace('E', grow)} busy: false]"
    spec = "[owner word target action new index part]"
    # A hash! finds all its values whenever its owner hears of a change, before it and after it.
    heard = "heard-lost: heard-lost + lost target"
    lines = ["heard-lost: 0"]
    if handler.endswith("-last"):
        lines.append(f"t: {fresh} o: make object! [s: {fresh} k: 0 on-deep-change*: func {spec}[k: k + 1]]")
        lines.append(f"try [{wrap.format(owned)}] last-k: o/k")
    lines.append(f"t: {fresh}")
    if reactor:
        # The reaction runs at each change of o/s, with the series as the target.
        lines.append(f"clear-reactions o: deep-reactor [s: {fresh}] kk: 0 busy: false told: does [kk]")
        lines.append(f"react/later [target: o/s kk: kk + 1 k: kk {heard} {h}]")
    else:
        lines.append(f"o: make object! [s: {fresh} k: 0 busy: false on-deep-change*: func {spec}[k: k + 1 {heard} {h}]] told: does [o/k]")
    lines.append(f"run \"{label}\" o/s [{wrap.format(owned)}]")
    if handler == "clear-first" and tname in EMPTIED:
        lines.append(f"t: {fresh} u: {empty}")
        lines.append(f"run \"{label} empty\" u [{plain}]")
    return label, lines


def outcome(line):
    return line.split(" | ", 1)[1] if " | " in line else line


EMPTIED = {"block": "[]", "hash": "make hash! []", "hashint": "make hash! []", "paren": "()",
           "string": '""', "wide": '""', "file": '%""', "binary": "#{}",
           "vector": "make vector! [integer! 32 []]"}
# The series after the action where the handler emptied it at the first notification, for the
# actions that do not act as they would on an empty series.
EXPECTED = {
    # Each match is found again after the change before it: the handler empties the series at
    # the first match, the change puts the new value in, and nothing after it matches again.
    "replace-all": {"block": "[7]", "hash": "make hash! [d]", "hashint": "make hash! [7]",
                    "paren": "(7)", "string": '"x"', "wide": '"^(1F600)"', "file": "%x",
                    "binary": "#{07}", "vector": "make vector! [7]"},
    "replace": {"block": "[7]", "hash": "make hash! [d]", "hashint": "make hash! [7]",
                "paren": "(7)", "string": '"x"', "wide": '"^(1F600)"', "file": "%x",
                "binary": "#{07}", "vector": "make vector! [7]"},
    "replace-deep": {"block": "[7]", "paren": "(7)"},
    "replace-all-seq": {"block": "[8 9]", "hash": "make hash! [e 5]",
                        "hashint": "make hash! [8 9]", "paren": "(8 9)", "string": '"yz"',
                        "wide": '"yz"', "file": "%yz", "binary": "#{0809}",
                        "vector": "make vector! [8 9]"},
    # The key is found before the notification; the removal of what is left removes nothing.
    "alter": EMPTIED,
    "remove-key": EMPTIED,
    # The series receives the elements, then hears of it (its first notification) and empties.
    "move-in": EMPTIED,
    # Told once, after the values are appended: the handler empties the series last.
    "reduce-into-tail": EMPTIED,
    "repend": {t: EMPTIED[t] for t in BLOCKS},
    # The result is the series after what was inserted there, on an empty one what was appended.
    "reduce-into": {"block": "[7 2]", "hash": "make hash! [d 2]", "hashint": "make hash! [7 2]",
                    "paren": "(7 2)"},
    "reduce-into-at": {"block": "[7]", "hash": "make hash! [d]", "hashint": "make hash! [7]",
                       "paren": "(7)"},
}
# No exact outcome: put's key, parse's position and pad's count were found before the handler ran.
UNFIXED = {"put", "put-new", "parse-insert", "parse-change", "parse-remove", "parse-insert-tail",
           "parse-change-part", "parse-remove-part", "pad", "pad-left"}
# A binary's or a vector's change by itself takes the value before the owner hears of it.
UNFIXED_TYPES = {("change-self", "binary"), ("change-self", "vector")}
WRITERS = {name for name, _, _ in SERIES_ACTIONS}


def run_script(lines, env=None):
    # Under torture a case costs about a second where a plain run takes milliseconds.
    timeout = 1800 if env and env.get("TUL_GC_TORTURE") else 300
    with tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8") as f:
        f.write(HEADER + "\n".join(lines) + "\n")
        path = f.name
    try:
        p = subprocess.run([TUL, path], capture_output=True, timeout=timeout, env=env,
                           encoding="utf-8", errors="replace")
    finally:
        os.unlink(path)
    return p


class OwnerHandlers(unittest.TestCase):
    def check_table(self, table, env=None, fine=False):
        # One process per handler (fine: per handler and series type, a few side by side); the
        # first case of a process that dies is named by halving its cases.
        groups = {}
        for label, lines in table:
            parts = label.split("/")
            groups.setdefault((parts[2], parts[0] if fine else ""), []).append((label, lines))
        failures = []

        def one(group):
            p = run_script([l for _, ls in group for l in ls], env)
            if p.returncode != 0 or p.stderr.strip():
                return [self.name_fault(group, p, env)]
            return self.compare(p.stdout.splitlines())
        with concurrent.futures.ThreadPoolExecutor(4 if fine else 1) as pool:
            for found in pool.map(one, groups.values()):
                failures += found
        if failures:
            self.fail("\n".join(failures[:20]) + f"\n({len(failures)} failures)")

    def name_fault(self, group, p, env):
        """The first case of a group whose process died that dies alone (halving the group)."""
        while len(group) > 1:
            half = group[:len(group) // 2]
            q = run_script([l for _, ls in half for l in ls], env)
            if q.returncode != 0 or q.stderr.strip():
                group, p = half, q
            else:
                group = group[len(group) // 2:]
                q = run_script([l for _, ls in group for l in ls], env)
                if q.returncode == 0 and not q.stderr.strip():
                    break  # the cases fault only together
                p = q
        return f"{group[0][0]}: exit {p.returncode}\n{p.stdout[-1500:]}{p.stderr[-3000:]}"

    def compare(self, out):
        failures = []
        seen = {}
        for line in out:
            label, _, rest = line.partition(" | ")
            rest, _, heard = rest.rpartition(" | heard lost ")
            rest, _, told = rest.rpartition(" | told ")
            if heard not in ("", "0") and not label.endswith(" empty"):
                failures.append(f"{label}: the owner heard of a change to a hash! whose index did not find {heard} of its values: {rest}")
            if " lost " in rest and not rest.endswith(" lost 0"):
                failures.append(f"{label}: a value of the hash! is not found through its index: {rest}")
            seen[label] = (rest, told)
            # A writer that changed the series and told no one (told is "0 unchanged" where the
            # writer found nothing to change).
            tname, aname, handler = (label.split("/") + ["", "", ""])[:3]
            if (handler == "clear-first" and tname in TYPES and aname in WRITERS
                    and not label.endswith(" empty")
                    and aname not in SILENT and told == "0" and not rest.startswith("ERR ")):
                failures.append(f"{label}: the owner was not told: {rest}")
            if not label.endswith(" empty"):
                continue
            owned = label[:-len(" empty")]
            tname, aname, _ = owned.split("/")[:3]
            got, told = seen.get(owned, (None, ""))
            if aname in UNFIXED or (aname, tname) in UNFIXED_TYPES or told.startswith("0"):
                continue  # the handler never ran: nothing was emptied
            if got is not None and got.startswith("ERR ") and got.split(" | ")[0] == rest.split(" | ")[0]:
                continue  # refused before any notification, as on an empty series
            if tname in EXPECTED.get(aname, {}):
                want = EXPECTED[aname][tname]
                if got is None or got.split(" | ")[1].split(" len ")[0] != want:
                    failures.append(f"{owned}: the series is {got}, expected {want}")
            elif got != rest:
                failures.append(f"{owned}: {got}\n    on an empty series: {rest}")
        return failures

    def test_table(self):
        self.check_table(cases(sample=not LONG))

    def test_reactor_table(self):
        if not LONG:
            self.skipTest("--long")
        self.check_table(cases(reactor=True))

    def test_table_under_collector_torture(self):
        # A handler's changes move and free buffers the writer still holds: a collection at
        # every allocation finds a pointer kept across one. Without --long, the actions mended
        # for handlers under the handler that moves the buffer, over a block and a string, and
        # the writers that came to the door later under the one that empties it.
        table = cases()
        if not LONG:
            def sample(tname, aname, handler):
                if handler == "grow-first":
                    return aname in ("reverse", "replace-all") and tname in ("block", "string")
                return (handler == "clear-first" and tname in ("block", "hashint", "string")
                        and aname in ("repend", "reduce-into", "collect-after", "take-back"))
            table = [(label, lines) for label, lines in table if sample(*label.split("/")[:3])]
        self.check_table(table, dict(os.environ, TUL_GC_TORTURE="1"), fine=LONG)


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and not args[0].startswith("-") and "." not in args[0].split("/")[-1][:1]:
        TUL = os.path.abspath(args.pop(0))
    if "--long" in args:
        args.remove("--long")
        LONG = True
    unittest.main(argv=[sys.argv[0]] + args)
