#!/usr/bin/env python3
"""Runs a table of Tul cases (tests/cases/*.cases) against the tul program.

Usage: run-cases.py TUL FILE.cases [-v] [--times]

--times prints the ten cases that took longest (for finding what makes a table slow, under
collector torture say).

The format is in tests/cases/README.md. All cases of a file run in one tul process, in order,
sharing the global words; when that process dies or stalls at a case, that case runs again on
its own (to name its fault) and a new process goes on with the cases after it.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

MARK = "#@@"
# Collector torture moves the whole heap every few allocations: a run takes several times longer.
TIMEOUT = 900 if os.environ.get("TUL_GC_TORTURE") else 400
# Under torture the cases' big inputs are scaled down (the word torture? is true) and the cases
# marked ;!torture are left out, unless TUL_CASES_FULL is set (make test-long).
LIGHT = os.environ.get("TUL_GC_TORTURE", "0") not in ("", "0") and not os.environ.get("TUL_CASES_FULL")


class Case:
    def __init__(self, line_no, source, result=None, output=None, error=None):
        self.line_no = line_no
        self.source = source
        self.result = result  # expected molded result
        self.output = output  # expected printed output
        self.error = error    # expected error id
        self.no_torture = False  # left out under collector torture


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            out.append({"n": "\n", "t": "\t", "\\": "\\"}.get(n, "\\" + n))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


SPLIT = re.compile(r"\s;(==|->|!!|!torture)\s?")


def parse(path):
    cases = []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith(";"):
                continue
            parts = SPLIT.split(" " + line)
            source = parts[0].strip()
            case = Case(n, source)
            for kind, value in zip(parts[1::2], parts[2::2]):
                value = value.rstrip()
                if kind == "==":
                    case.result = value.strip()
                elif kind == "->":
                    case.output = unescape(value)
                elif kind == "!torture":
                    case.no_torture = True
                else:
                    case.error = value.strip()
            if case.result is None and case.output is None and case.error is None:
                sys.exit("%s:%d: a case needs ;==, ;-> or ;!!" % (path, n))
            cases.append(case)
    return cases


def script_for(cases, first_index):
    lines = ["Tul [title: \"cases\"]", "torture?: %s" % ("true" if LIGHT else "false")]
    for i, case in enumerate(cases, first_index):
        lines.append('prin "%sbegin %d%s^/"' % (MARK, i, MARK))
        lines.append("set/any '_case-result try [")
        lines.append(case.source)
        lines.append("]")
        lines.append('prin "%send %d%s^/"' % (MARK, i, MARK))
        lines.append("either error! = type? :_case-result [print [\"%serror%s\" :_case-result/id]]"
                     " [print [\"%sresult%s\" mold :_case-result]]" % (MARK, MARK, MARK, MARK))
    return "\n".join(lines) + "\n"


def run(tul, cases, first_index, times=None):
    # Each run works in a fresh temporary folder, so cases may make and remove files. The script
    # lives there too: the console makes the script's folder the current one.
    folder = tempfile.TemporaryDirectory()
    name = os.path.join(folder.name, "cases.tul")
    with open(name, "w", encoding="utf-8") as f:
        f.write(script_for(cases, first_index))
    try:
        env = dict(os.environ, HOME=folder.name)  # the console's settings folder goes there
        if times is None:
            p = subprocess.run([os.path.abspath(tul), name], capture_output=True, timeout=TIMEOUT,
                               stdin=subprocess.DEVNULL, cwd=folder.name, env=env)
            out, status = p.stdout.decode("utf-8", "replace"), p.returncode
        else:
            out, status = run_timed(tul, name, folder.name, env, times)
    except subprocess.TimeoutExpired as e:
        out, status = (e.stdout or b"").decode("utf-8", "replace"), "timeout"
    finally:
        if os.path.exists(name):
            os.unlink(name)
        folder.cleanup()
    return out, status


def run_timed(tul, name, folder, env, times):
    # Reads the output as it comes: a case's time runs from its begin mark to the next one.
    p = subprocess.Popen([os.path.abspath(tul), name], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, cwd=folder, env=env)
    begin = re.compile(re.escape(MARK) + r"begin (\d+)" + re.escape(MARK))
    lines, current, since = [], None, time.monotonic()
    for raw in p.stdout:
        line = raw.decode("utf-8", "replace")
        lines.append(line)
        m = begin.match(line)
        if m:
            now = time.monotonic()
            if current is not None:
                times[current] = now - since
            current, since = int(m.group(1)), now
    p.wait()
    if current is not None:
        times[current] = time.monotonic() - since
    return "".join(lines), p.returncode


RESULT = re.compile(re.escape(MARK) + r"begin (\d+)" + re.escape(MARK) + r"\n(.*?)"
                    + re.escape(MARK) + r"end \1" + re.escape(MARK) + r"\n"
                    + re.escape(MARK) + r"(result|error)" + re.escape(MARK) + r" ?(.*?)\n", re.S)


def collect(out):
    found = {}
    for m in RESULT.finditer(out):
        found[int(m.group(1))] = (m.group(2), m.group(3), m.group(4))
    return found


def check(case, got):
    printed, kind, value = got
    problems = []
    if case.output is not None and printed != case.output:
        problems.append("printed %r, expected %r" % (printed, case.output))
    if case.error is not None:
        if kind != "error" or value != case.error:
            problems.append("gave %s %s, expected error %s" % (kind, value, case.error))
    elif case.result is not None:
        if kind != "result" or value != case.result:
            problems.append("gave %s %s, expected %s" % (kind, value, case.result))
    elif kind == "error":
        problems.append("raised %s" % value)
    return problems


def main():
    args = [a for a in sys.argv[1:] if a not in ("-v", "--times")]
    verbose = "-v" in sys.argv
    times = {} if "--times" in sys.argv else None
    if len(args) != 2:
        sys.exit(__doc__)
    tul, path = args
    cases = parse(path)
    left_out = 0
    if LIGHT:
        left_out = sum(c.no_torture for c in cases)
        cases = [c for c in cases if not c.no_torture]
    found = {}
    notes = {}
    start = 0
    while start < len(cases):
        out, status = run(tul, cases[start:], start, times)
        got = collect(out)
        found.update(got)
        missing = [i for i in range(start, len(cases)) if i not in got]
        if not missing:
            break
        # The process stopped at case k: run it alone to name its fault, then go on after it.
        k = missing[0]
        alone_out, alone_status = run(tul, [cases[k]], k)
        alone = collect(alone_out).get(k)
        if alone is not None:
            found[k] = alone
        else:
            notes[k] = "no result (status %s): %s" % (alone_status, alone_out[-400:])
        start = k + 1
    failures = 0
    for i, case in enumerate(cases):
        got = found.get(i)
        if got is None:
            print("%s:%d: FAIL %s\n    %s" % (path, case.line_no, case.source, notes.get(i, "no result")))
            failures += 1
            continue
        problems = check(case, got)
        if problems:
            failures += 1
            print("%s:%d: FAIL %s\n    %s" % (path, case.line_no, case.source, "; ".join(problems)))
        elif verbose:
            print("%s:%d: ok %s" % (path, case.line_no, case.source))
    print("%s: %d cases, %d failed%s" % (os.path.basename(path), len(cases), failures,
                                         ", %d left out under torture" % left_out if left_out else ""))
    if times:
        for i, t in sorted(times.items(), key=lambda kv: -kv[1])[:10]:
            print("%8.2f s  line %d: %s" % (t, cases[i].line_no, cases[i].source[:100]))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
