#!/usr/bin/env python3
"""Modifying actions on series whose owner's handler changes them while they run.

An object's `on-deep-change*` handler hears of a change to one of its series before and after
it, and may do anything to the series in between. The table here crosses every modifying action
(of blocks, strings, binaries, vectors, images, and of bitsets and maps, which have no owner)
with handlers that clear the series at the first notification or at every one, grow it,
shrink it, insert into it or raise an error, over each series type. Each case runs the action
on a series held by such an object and prints the outcome: the action's result, the series
molded, its length, and for a hash! whether every value is still found through its index.

Nothing may read or write outside a series (the sanitizer build faults on that), and the series
must stay consistent. Where the handler empties a block or a string at its first notification,
the action must then work on what is left, as it would on an empty series: the outcome is
compared with the same action on an empty series that no one owns (replace/all, which finds
its matches again after each change, has its own expected outcome).

    test_owner_handlers.py TUL [--long] [unittest names]

The table runs under a collection at every allocation (TUL_GC_TORTURE=1) too: a slice of it
(the actions once mended for handlers), or with --long all of it. --long also runs every case
with a deep reactor's reaction as the handler.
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
    "paren": ("to paren! [1 2 3 4 5 6]", "7", "[8 9]", "3", "to paren! []"),
    "string": ('copy "abcdef"', '#"x"', '"yz"', '#"c"', 'copy ""'),
    "wide": ('copy "aé€bcd"', '#"😀"', '"yz"', '#"b"', 'copy ""'),
    "file": ("copy %abcdef", '#"x"', '"yz"', '#"c"', 'to file! ""'),
    "binary": ("copy #{010203040506}", "7", "#{0809}", "3", "copy #{}"),
    "vector": ("make vector! [1 2 3 4 5 6]", "7", "[8 9]", "3", "make vector! []"),
}

# Actions on a series S: (name, source, types or None for all of TYPES). V and W are values of
# the series' kind, K a key of it, and T another series of the same type (not owned).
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
    ("remove-key", "remove/key S K", ["block", "hash", "paren"]),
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
    ("move", "move S skip S 3", None),
    ("move-part", "move/part S skip S 4 2", None),
    ("move-back", "move/part skip S 3 S 2", None),
    ("move-out", "move/part S T 2", None),
    ("move-in", "move/part T S 2", None),
    ("swap", "swap S T", ["block", "hash", "paren", "string", "wide", "file", "binary"]),
    ("swap-in", "swap T S", ["block", "hash", "paren", "string", "wide", "file", "binary"]),
    ("trim", "trim S", ["block", "paren", "string", "wide", "file", "binary"]),
    ("trim-all", "trim/all S", ["string", "wide", "file"]),
    ("trim-with", "trim/with S K", ["string", "wide", "file"]),
    ("trim-lines", "trim/lines S", ["string", "wide", "file"]),
    ("sort", "sort S", ["block", "paren", "string", "wide", "file", "binary"]),
    ("sort-reverse", "sort/reverse S", ["block", "paren", "string", "wide", "file", "binary"]),
    ("sort-skip", "sort/skip S 2", ["block", "paren", "string", "wide", "file", "binary"]),
    ("sort-part", "sort/part skip S 1 3", ["block", "paren", "string", "wide", "file", "binary"]),
    ("sort-compare", "sort/compare S func [a b][a > b]", ["block", "paren", "string", "wide", "file", "binary"]),
    ("put", "put S K V", ["block", "hash", "paren"]),
    ("put-new", "put S 'zz V", ["block", "hash", "paren"]),
    ("lowercase", "lowercase S", ["string", "wide", "file"]),
    ("uppercase", "uppercase/part S 3", ["string", "wide", "file"]),
    ("replace", "replace S K V", None),
    ("replace-all", "replace/all S K V", None),
    ("replace-all-seq", "replace/all S copy/part skip S 1 2 W", None),
    ("replace-deep", "replace/deep/all S K V", ["block", "paren"]),
    ("alter", "alter S K", ["block", "hash", "paren", "string", "wide", "file"]),
    ("parse-insert", "parse S [skip insert V to end]", ["block", "string", "wide", "binary"]),
    ("parse-change", "parse S [change skip V to end]", ["block", "string", "wide", "binary"]),
    ("parse-remove", "parse S [skip remove skip to end]", ["block", "string", "wide", "binary"]),
]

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

# Handlers: the body run after k is counted (T is the target series at the head, E what to grow
# it with). Every change is attempted: a handler's own error must not hide the action's.
HANDLERS = {
    "clear-first": "if k = 1 [attempt [clear head target]]",
    # Its own clear is notified too: the guard keeps it from calling itself to the stack's limit.
    "clear-every": "unless busy [busy: true attempt [clear head target] busy: false]",
    "grow": "if k = 1 [attempt [loop 40 [append head target E]]]",
    "shrink": "if k = 1 [attempt [remove/part head target 4]]",
    "insert": "if k = 1 [attempt [insert head target E]]",
    "insert-every": "if k < 4 [attempt [insert head target E]]",
    # An error out of the handler ends the action where it stands.
    "raise": "if k = 1 [1 / 0]",
}

HEADER = r"""Tul []
show: func [r][either error? :r [rejoin ["ERR " r/id]] [mold/flat/all :r]]
state: func [s /local bad][
	unless series? s [return rejoin [mold/flat/all s " len " length? s]]
	bad: 0
	if hash? s [repeat i length? s [unless find/only/case s pick s i [bad: bad + 1]]]
	rejoin [mold/flat/all head s " len " length? head s " at " index? s either hash? s [rejoin [" lost " bad]] [""]]
]
run: func [name made code /local r][
	set/any 'r try code
	print rejoin [name " | " show :r " | " state made]
]
"""


def cases(reactor=False):
    """(label, Tul lines) for each case of the table."""
    out = []
    for handler, body in HANDLERS.items():
        for tname, (fresh, v, w, key, empty) in TYPES.items():
            for aname, src, only in SERIES_ACTIONS:
                if only and tname not in only:
                    continue
                out.append(case(tname, fresh, empty, handler, body, aname, src,
                                {"V": v, "W": w, "K": key}, v, reactor))
        for tname, (fresh, empty, actions) in OTHER.items():
            if reactor:
                continue
            grow = {"image": "1.1.1", "bitset": "#\"z\"", "map": "[zz 1]"}[tname]
            for aname, src in actions:
                out.append(case(tname, fresh, empty, handler, body, aname, src, {}, grow, False))
    return out


def case(tname, fresh, empty, handler, body, aname, src, subst, grow, reactor):
    label = f"{tname}/{aname}/{handler}" + ("/reactor" if reactor else "")
    code = src
    for k, val in subst.items():
        code = code.replace(k, val)
    owned = code.replace("S", "o/s").replace("T", "t")
    plain = code.replace("S", "e").replace("T", "t")
    h = body.replace("E", grow)
    lines = [f"t: {fresh}"]
    if reactor:
        # The reaction runs at each change of o/s, with the series as the target.
        lines.append(f"clear-reactions o: deep-reactor [s: {fresh}] kk: 0 busy: false")
        lines.append(f"react/later [target: o/s kk: kk + 1 k: kk {h}]")
    else:
        lines.append(f"o: make object! [s: {fresh} k: 0 busy: false on-deep-change*: func [owner word target action new index part][k: k + 1 {h}]]")
    lines.append(f"run \"{label}\" o/s [{owned}]")
    if handler == "clear-first" and tname in ("block", "hash", "paren", "string", "wide", "file"):
        lines.append(f"t: {fresh} e: {empty}")
        lines.append(f"run \"{label} empty\" e [{plain}]")
    return label, lines


def outcome(line):
    return line.split(" | ", 1)[1] if " | " in line else line


EMPTIED = {"block": "[]", "hash": "make hash! []", "paren": "()", "string": '""', "wide": '""',
           "file": '%""'}
# The series after the action where the handler emptied it at the first notification, for the
# actions that do not act as they would on an empty series.
EXPECTED = {
    # Each match is found again after the change before it: the handler empties the series at
    # the first match, the change puts the new value in, and nothing after it matches again.
    "replace-all": {"block": "[7]", "hash": "make hash! [d]", "paren": "(7)", "string": '"x"',
                    "wide": '"^(1F600)"', "file": "%x"},
    "replace": {"block": "[7]", "hash": "make hash! [d]", "paren": "(7)", "string": '"x"',
                "wide": '"^(1F600)"', "file": "%x"},
    "replace-deep": {"block": "[7]", "paren": "(7)"},
    "replace-all-seq": {"block": "[8 9]", "hash": "make hash! [e 5]", "paren": "(8 9)",
                        "string": '"yz"', "wide": '"yz"', "file": "%yz"},
    # The key is found before the notification; the removal of what is left removes nothing.
    "alter": EMPTIED,
    "remove-key": EMPTIED,
    # The series receives the elements, then hears of it (its first notification) and empties.
    "move-in": EMPTIED,
}
# No exact outcome: put's key and parse's position were found before the handler ran.
UNFIXED = {"put", "put-new", "parse-insert", "parse-change", "parse-remove"}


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
        self.assertFalse(failures, "\n".join(failures[:20]) + f"\n({len(failures)} failures)")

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
            if " lost " in rest and not rest.endswith(" lost 0"):
                failures.append(f"{label}: a value of the hash! is not found through its index: {rest}")
            seen[label] = rest
            if not label.endswith(" empty"):
                continue
            owned = label[:-len(" empty")]
            tname, aname, _ = owned.split("/")[:3]
            got = seen.get(owned)
            if aname in UNFIXED:
                continue
            if got is not None and got.startswith("ERR ") and got.split(" | ")[0] == rest.split(" | ")[0]:
                continue  # refused before any notification, as on an empty series
            if aname in EXPECTED:
                want = EXPECTED[aname][tname]
                if got is None or got.split(" | ")[1].split(" len ")[0] != want:
                    failures.append(f"{owned}: the series is {got}, expected {want}")
            elif got != rest:
                failures.append(f"{owned}: {got}\n    on an empty series: {rest}")
        return failures

    def test_table(self):
        self.check_table(cases())

    def test_reactor_table(self):
        if not LONG:
            self.skipTest("--long")
        self.check_table(cases(reactor=True))

    def test_table_under_collector_torture(self):
        # A handler's changes move and free buffers the action still holds: a collection at
        # every allocation finds a pointer kept across one. Without --long, the actions mended
        # for handlers under the handler that moves the buffer, over a block and a string.
        table = cases()
        if not LONG:
            table = [(label, lines) for label, lines in table
                     if label.split("/")[1] in ("reverse", "replace-all")
                     and label.split("/")[2] == "grow" and label.split("/")[0] in ("block", "string")]
        self.check_table(table, dict(os.environ, TUL_GC_TORTURE="1"), fine=LONG)


if __name__ == "__main__":
    args = sys.argv[1:]
    if args and not args[0].startswith("-") and "." not in args[0].split("/")[-1][:1]:
        TUL = os.path.abspath(args.pop(0))
    if "--long" in args:
        args.remove("--long")
        LONG = True
    unittest.main(argv=[sys.argv[0]] + args)
