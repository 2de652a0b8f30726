#!/usr/bin/env python3
"""Seeded random documents against python's json and csv modules: load-json of json.dumps
text, written back with to-json and to-json/ascii, reads back equal; load-csv of csv.writer
text equals the table, and csv.reader of to-csv text gives the table back."""
import csv
import io
import json
import os
import random
import subprocess
import sys
import tempfile

RUNS = 60
rng = random.Random(20261214)

SCRIPT = r'''Tul []
repeat i %d [
	text: to string! read/binary rejoin-file "j" i ".json"
	v: load-json text
	write/binary rejoin-file "j" i ".out" to binary! to-json :v
	write/binary rejoin-file "j" i ".asc" to binary! to-json/ascii :v
	text: to string! read/binary rejoin-file "c" i ".csv"
	write/binary rejoin-file "c" i ".out" to binary! to-json load-csv text
	table: load-json to string! read/binary rejoin-file "t" i ".json"
	write/binary rejoin-file "t" i ".csv" to binary! to-csv table
]
'''
HELPER = r'''rejoin-file: func [a i b] [to file! append append copy a form i b]
'''


def rand_char():
    r = rng.random()
    if r < 0.5:
        return chr(rng.randint(32, 126))
    if r < 0.6:
        return chr(rng.randint(0, 31))
    if r < 0.8:
        return chr(rng.choice([rng.randint(0xA0, 0xD7FF), rng.randint(0xE000, 0xFFFD)]))
    return chr(rng.randint(0x10000, 0x10FFFF))


def rand_string(n=8):
    return ''.join(rand_char() for _ in range(rng.randint(0, n)))


KEYS = ['-1', 'a b', 'a', 'A', 'name', '.5', '1a', "'a", 'a-b', 'x:y', '']


def rand_value(depth):
    r = rng.random()
    if depth > 0 and r < 0.25:
        return [rand_value(depth - 1) for _ in range(rng.randint(0, 4))]
    if depth > 0 and r < 0.5:
        return {rng.choice(KEYS + [rand_string(5)]): rand_value(depth - 1) for _ in range(rng.randint(0, 4))}
    if r < 0.6:
        return rng.randint(-2**31, 2**31 - 1)
    if r < 0.7:
        return rng.choice([0.1, -0.0, 1e-20, 1e300, 5e-324]) if rng.random() < 0.3 else \
            rng.uniform(-1e6, 1e6) * 10 ** rng.randint(-30, 30)
    if r < 0.8:
        return rng.choice([True, False, None])
    return rand_string()


def csv_cell():
    pool = 'ab ,"\r\n é€x1'
    return ''.join(rng.choice(pool) for _ in range(rng.randint(0, 6)))


def main():
    tul = os.path.abspath(sys.argv[1])
    docs, tables = [], []
    with tempfile.TemporaryDirectory() as tmp:
        if os.environ.get('KEEP'): tmp = os.environ['KEEP']; os.makedirs(tmp, exist_ok=True)
        for i in range(1, RUNS + 1):
            doc = rand_value(4)
            docs.append(doc)
            with open(os.path.join(tmp, 'j%d.json' % i), 'w', encoding='utf-8') as f:
                f.write(json.dumps(doc, ensure_ascii=rng.random() < 0.5))
            cols = rng.randint(2, 5)
            table = [[csv_cell() for _ in range(cols)] for _ in range(rng.randint(1, 6))]
            tables.append(table)
            buf = io.StringIO(newline='')
            csv.writer(buf).writerows(table)
            with open(os.path.join(tmp, 'c%d.csv' % i), 'w', encoding='utf-8', newline='') as f:
                f.write(buf.getvalue())
            with open(os.path.join(tmp, 't%d.json' % i), 'w', encoding='utf-8') as f:
                f.write(json.dumps(table))
        path = os.path.join(tmp, 'oracle.tul')
        with open(path, 'w') as f:
            f.write(SCRIPT.replace('Tul []\n', 'Tul []\n' + HELPER) % RUNS)
        proc = subprocess.run([tul, path], cwd=tmp, capture_output=True, timeout=600)
        if proc.returncode != 0 or proc.stderr or b'Error' in proc.stdout:
            print('the run failed:', proc.stdout.decode('utf-8', 'replace')[-600:],
                  proc.stderr.decode('utf-8', 'replace')[-600:])
            return 1
        failures = []

        def read(name):
            with open(os.path.join(tmp, name), encoding='utf-8', newline='') as f:
                return f.read()
        for i in range(1, RUNS + 1):
            doc, table = docs[i - 1], tables[i - 1]
            for ext in ('out', 'asc'):
                text = read('j%d.%s' % (i, ext))
                if json.loads(text) != doc:
                    failures.append('j%d.%s: %r != %r' % (i, ext, text[:200], json.dumps(doc)[:200]))
            if json.loads(read('c%d.out' % i)) != table:
                failures.append('c%d: load-csv gave %r for %r' % (i, read('c%d.out' % i)[:200], table))
            back = list(csv.reader(io.StringIO(read('t%d.csv' % i), newline='')))
            if back != table:
                failures.append('t%d: to-csv read back as %r, not %r' % (i, back, table))
    for f in failures:
        print(f)
    print('%d runs, %d failed' % (RUNS, len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
