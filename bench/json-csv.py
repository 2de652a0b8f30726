#!/usr/bin/env python3
"""JSON and CSV speed: makes a JSON document and a CSV file of the given sizes (MB), then
times reading and writing them with build/tul (load-json, to-json, load-csv, to-csv) and with
python3's json and csv modules, each with its peak memory (max RSS).
Usage: bench/json-csv.py [JSON_MB [CSV_MB]]   (defaults 50 and 100)"""
import csv
import json
import os
import random
import resource
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TUL = os.path.join(ROOT, 'build', 'tul')

TUL_JSON = '''Tul []
t: to string! read/binary %doc.json
s: now/precise v: load-json t print ["read" difference now/precise s]
s: now/precise o: to-json v print ["write" difference now/precise s]
'''
TUL_CSV = '''Tul []
t: to string! read/binary %table.csv
s: now/precise v: load-csv t print ["read" difference now/precise s]
s: now/precise o: to-csv v print ["write" difference now/precise s]
'''
PY_JSON = '''import json, time
t = open('doc.json', encoding='utf-8').read()
s = time.time(); v = json.loads(t); print('read', time.time() - s)
s = time.time(); o = json.dumps(v, ensure_ascii=False); print('write', time.time() - s)
'''
PY_CSV = '''import csv, io, time
t = open('table.csv', encoding='utf-8', newline='').read()
s = time.time(); v = list(csv.reader(io.StringIO(t, newline=''))); print('read', time.time() - s)
s = time.time(); b = io.StringIO(); csv.writer(b, lineterminator='\\n').writerows(v); o = b.getvalue(); print('write', time.time() - s)
'''


def run(cmd, cwd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    out = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True).stdout.strip()
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return out.replace('\n', ', '), max(peak, before) // 1024


def main():
    json_mb = float(sys.argv[1]) if len(sys.argv) > 1 else 50
    csv_mb = float(sys.argv[2]) if len(sys.argv) > 2 else 100
    rng = random.Random(7)
    with tempfile.TemporaryDirectory() as tmp:
        recs, size, i = [], 0, 0
        while size < json_mb * 1e6:
            r = {'id': i, 'name': 'user %d' % i, 'score': rng.random() * 100,
                 'tags': ['a', 'b\u00e9', str(i)], 'ok': i % 2 == 0, 'nested': {'x': [1, 2, 3], 'y': None}}
            recs.append(r)
            size += 150
            i += 1
        with open(os.path.join(tmp, 'doc.json'), 'w', encoding='utf-8') as f:
            json.dump(recs, f, ensure_ascii=False)
        with open(os.path.join(tmp, 'table.csv'), 'w', encoding='utf-8', newline='') as f:
            w = csv.writer(f, lineterminator='\n')
            n = 0
            while f.tell() < csv_mb * 1e6:
                w.writerow([n, 'name %d' % n, 'a,b' if n % 3 == 0 else 'x', rng.random(), 'q"t'])
                n += 1
        for name, body in (('j.tul', TUL_JSON), ('c.tul', TUL_CSV), ('j.py', PY_JSON), ('c.py', PY_CSV)):
            with open(os.path.join(tmp, name), 'w') as f:
                f.write(body)
        # Each program runs alone so its peak memory is its own (ru_maxrss of the children
        # only grows, so the smaller runs go first).
        for label, cmd in (('python json', ['/usr/bin/python3', 'j.py']), ('tul json', [TUL, 'j.tul']),
                           ('python csv', ['/usr/bin/python3', 'c.py']), ('tul csv', [TUL, 'c.tul'])):
            out, peak = run(cmd, tmp)
            print('%-12s %s; peak so far %d MB' % (label, out, peak))


if __name__ == '__main__':
    main()
