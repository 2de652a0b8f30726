#!/usr/bin/env python3
"""The parse engine's cost per element, pattern by pattern: each pattern runs in its own
process over 2 million characters (or 400,000 block values); the CPU time (user + system,
best of --runs) less that of a run that only builds the input, divided by the elements.
Usage: bench/parse-engine.py [--runs N] [TUL]"""
import os
import sys
import tempfile

from child import best_cpu, take_runs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SETUP = '''Tul []
n: 2000000
s: make string! n
loop n / 10 [append s "abc def,gh"]
b: make block! n / 5
loop n / 10 [append b [a 1 "x" #i [y]]]
alpha: charset [#"a" - #"z"]
word: [some alpha]
'''
PATTERNS = [
    ('any [skip]', 's', 'parse s [any [skip]]'),
    ('any [some charset | skip]', 's', 'parse s [any [some alpha | skip]]'),
    ('any [rule-word | "lit" | "lit"]', 's', 'parse s [any [word | " " | ","]]'),
    ('any [thru "lit"]', 's', 'parse s [any [thru ","]]'),
    ('any [copy x rule-word | skip]', 's', 'parse s [any [copy x word | skip]]'),
    ('block: types and into', 'b', 'parse b [any [word! | integer! | string! | issue! | into [any skip]]]'),
]


def main():
    args = sys.argv[1:]
    runs = take_runs(args, 5)
    tul = args[0] if args else os.path.join(ROOT, 'build', 'tul')
    with tempfile.TemporaryDirectory() as tmp:
        base = os.path.join(tmp, 'base.tul')
        with open(base, 'w') as f:
            f.write(SETUP)
        t0 = best_cpu([tul, base], runs)
        for name, kind, body in PATTERNS:
            path = os.path.join(tmp, 'p.tul')
            with open(path, 'w') as f:
                f.write(SETUP + body + '\n')
            t = best_cpu([tul, path], runs) - t0
            elements = 2000000 if kind == 's' else 600000
            print('%-34s %6.1f ns an element' % (name, t * 1e9 / elements))


if __name__ == '__main__':
    main()
