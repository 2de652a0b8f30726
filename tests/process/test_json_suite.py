#!/usr/bin/env python3
"""load-json over the JSON conformance cases in tests/json-suite (extracted once, with the
suite's licence): every y_ case gives a value whose to-json/ascii text reads back equal,
every n_ case an error (returned or raised), every i_ case either, and none crashes."""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CASES = os.path.join(HERE, '..', 'json-suite', 'parsing.json')

SCRIPT = r'''Tul []
foreach f read %cases/ [
	text: to string! read/binary join-path f
	r: try [load-json text]
	either error? :r [print "ERR"] [print append copy "OK " to-json/ascii :r]
]
'''


def main():
    tul = os.path.abspath(sys.argv[1])
    cases = json.load(open(CASES))
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        os.mkdir(os.path.join(tmp, 'cases'))
        names = []
        for i, case in enumerate(cases):
            name = 'c%04d.json' % i
            names.append(name)
            with open(os.path.join(tmp, 'cases', name), 'w', encoding='utf-8') as out:
                out.write(case['input'])
        # One process runs every case; the file list is given in order.
        listing = ' '.join('%cases/' + n for n in names)
        script = SCRIPT.replace('read %cases/', '[' + listing + ']').replace('join-path f', 'f')
        path = os.path.join(tmp, 'suite.tul')
        with open(path, 'w') as out:
            out.write(script)
        proc = subprocess.run([tul, path], cwd=tmp, capture_output=True, timeout=600)
        lines = proc.stdout.decode('utf-8').split('\n')
        if proc.returncode != 0 or len(lines) < len(cases):
            print('the run stopped (status %d) after %d cases: %s' % (
                proc.returncode, len(lines) - 1, proc.stderr.decode('utf-8', 'replace')[-400:]))
            return 1
        for case, line in zip(cases, lines):
            kind = case['name'][0]
            if kind == 'n' and line != 'ERR':
                failures.append('%s accepted: %s' % (case['name'], line[:80]))
            elif kind == 'y':
                if not line.startswith('OK '):
                    failures.append('%s refused' % case['name'])
                    continue
                try:
                    same = json.loads(line[3:]) == json.loads(case['input'])
                except ValueError as err:
                    same = False
                    line += ' (%s)' % err
                if not same:
                    failures.append('%s reads back differently: %s' % (case['name'], line[:120]))
    print('%d accepted, %d refused' % (sum(l.startswith('OK') for l in lines), lines.count('ERR')))
    for f in failures:
        print(f)
    print('%d cases, %d failed' % (len(cases), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
