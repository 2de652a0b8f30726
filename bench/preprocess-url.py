#!/usr/bin/env python3
"""expand-directives and decode-url in CPU seconds (user + system, best of --runs), each stage
in its own process so the difference of two runs is the cost of one step:
  load of a 1 MB script without directives, then expand-directives of the loaded code;
  decode-url of 100,000 URLs, against python3's urlsplit + unquote of the same URLs.
Usage: bench/preprocess-url.py [--runs N] [TUL]"""
import os
import sys
import tempfile

from child import best_cpu, take_runs

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SCRIPT = '''Tul []
line: {x: add 1 2 if x > 2 [print ["big" x]] b: [a b c (d e) "text" 3.5] y: b/2^/}
text: make string! 1100000
while [1000000 > length? text] [append text line]
'''
URLS = '''Tul []
urls: make block! 100000
repeat i 100000 [append urls to url! append append copy "http://user@host" form i ":8080/a/b/c.html?q=1#top"]
'''
PY_URLS = '''from urllib.parse import unquote, urlsplit
urls = ["http://user@host%d:8080/a/b/c.html?q=1#top" % i for i in range(1, 100001)]
'''
PY_DECODE = '''for u in urls:
    p = urlsplit(u)
    user, _, hostport = p.netloc.rpartition("@")
    host, _, port = hostport.rpartition(":")
    parts = (p.scheme, unquote(user), unquote(host), int(port), unquote(p.path), unquote(p.query), unquote(p.fragment))
'''


def main():
    args = sys.argv[1:]
    runs = take_runs(args, 5)
    tul = args[0] if args else os.path.join(ROOT, 'build', 'tul')
    with tempfile.TemporaryDirectory() as tmp:
        def run(name, text, python=False):
            path = os.path.join(tmp, name)
            with open(path, 'w') as f:
                f.write(text)
            return best_cpu(['/usr/bin/python3', path] if python else [tul, path], runs)
        s0 = run('s0.tul', SCRIPT)
        s1 = run('s1.tul', SCRIPT + 'code: load text\n')
        s2 = run('s2.tul', SCRIPT + 'code: load text\nexpand-directives code\n')
        print('load %.3f s, expand-directives %.3f s (%.2fx the load)' % (s1 - s0, s2 - s1, (s2 - s1) / (s1 - s0)))
        u0 = run('u0.tul', URLS)
        u1 = run('u1.tul', URLS + 'foreach u urls [decode-url u]\n')
        p0 = run('p0.py', PY_URLS, True)
        p1 = run('p1.py', PY_URLS + PY_DECODE, True)
        print('decode-url %.3f s, urlsplit + unquote %.3f s (%.2fx)' % (u1 - u0, p1 - p0, (u1 - u0) / (p1 - p0)))


if __name__ == '__main__':
    main()
