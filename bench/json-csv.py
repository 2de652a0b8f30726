#!/usr/bin/env python3
"""JSON and CSV speed: makes a JSON document and a CSV file of the given sizes (MB), then
times reading and writing them with build/tul (load-json, to-json, load-csv, to-csv) and with
python3's json (C accelerated) and csv modules.

tul runs three times per format, in its own process: reading the file only, then also
parsing it, then also writing it back; the differences of the runs' CPU time (user + system)
give each phase, so a loaded machine changes the figures less than wall time would. python3
times its phases itself (process_time), which leaves out freeing its data at exit. Peak memory
(max RSS) is that of the full run. Best of --runs (default 3).
Usage: bench/json-csv.py [JSON_MB [CSV_MB]] [--runs N]   (defaults 50 and 100)"""
import csv
import json
import os
import random
import resource
import subprocess
import sys
import tempfile

from child import measure, take_runs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TUL = os.environ.get('TUL', os.path.join(ROOT, 'build', 'tul'))

TUL_BODY = {
    'json': ('t: to string! read/binary %doc.json', 'v: load-json t', 'o: to-json v'),
    'csv': ('t: to string! read/binary %table.csv', 'v: load-csv t', 'o: to-csv v'),
}
PY_BODY = {
    'json': ("t = open('doc.json', encoding='utf-8').read()", 'v = json.loads(t)',
             'o = json.dumps(v, ensure_ascii=False)'),
    'csv': ("t = open('table.csv', encoding='utf-8', newline='').read()",
            "v = list(csv.reader(io.StringIO(t, newline='')))",
            "b = io.StringIO(); csv.writer(b, lineterminator='\\n').writerows(v); o = b.getvalue()"),
}


def make_files(tmp, json_mb, csv_mb):
    rng = random.Random(7)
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


def python_phases(fmt, tmp, runs):
    """python3 times its own phases (process_time), leaving out the freeing of the data at
    exit, which the staged runs would charge to it."""
    setup, read, write = PY_BODY[fmt]
    path = os.path.join(tmp, 'py-%s.py' % fmt)  # json.py would shadow the module
    with open(path, 'w') as f:
        f.write('import csv, io, json, time\n%s\n' % setup)
        f.write('s = time.process_time()\n%s\nr = time.process_time() - s\n' % read)
        f.write('s = time.process_time()\n%s\nw = time.process_time() - s\n' % write)
        f.write('print(r, w)\n')
    best_r = best_w = float('inf')
    peak = 0
    for _ in range(runs):
        out = subprocess.run(['/usr/bin/python3', path], cwd=tmp, capture_output=True, text=True, check=True)
        r, w = map(float, out.stdout.split())
        best_r, best_w = min(best_r, r), min(best_w, w)
        _, rss = measure(['/usr/bin/python3', path], tmp)
        peak = max(peak, rss)
    return best_r, best_w, peak


def phases(lang, fmt, tmp, runs):
    if lang == 'python':
        return python_phases(fmt, tmp, runs)
    best = [float('inf')] * 3
    peak = 0
    for stage in range(3):
        path = os.path.join(tmp, '%s%d.tul' % (fmt, stage))
        with open(path, 'w') as f:
            f.write('Tul []\n' + '\n'.join(TUL_BODY[fmt][:stage + 1]) + '\n')
        for _ in range(runs):
            cpu, rss = measure([TUL, path], tmp)
            best[stage] = min(best[stage], cpu)
            if stage == 2:
                peak = max(peak, rss)
    return best[1] - best[0], best[2] - best[1], peak


def main():
    args = sys.argv[1:]
    runs = take_runs(args, 3)
    json_mb = float(args[0]) if args else 50
    csv_mb = float(args[1]) if len(args) > 1 else 100
    with tempfile.TemporaryDirectory() as tmp:
        make_files(tmp, json_mb, csv_mb)
        print('JSON %.1f MB, CSV %.1f MB; CPU seconds, best of %d' % (
            os.path.getsize(os.path.join(tmp, 'doc.json')) / 1e6,
            os.path.getsize(os.path.join(tmp, 'table.csv')) / 1e6, runs))
        for fmt in ('json', 'csv'):
            for lang in ('python', 'tul'):
                r, w, peak = phases(lang, fmt, tmp, runs)
                print('%-4s %-6s read %6.2f s  write %6.2f s  peak %5.0f MB' % (fmt, lang, r, w, peak))


if __name__ == '__main__':
    main()
