#!/usr/bin/env python3
"""decode-url against python's urlsplit and unquote on seeded random well-formed URLs (an oracle test)."""
import os
import random
import string
import subprocess
import sys
import tempfile
import unittest
from urllib.parse import unquote, urlsplit

TUL = sys.argv.pop(1) if len(sys.argv) > 1 else "build/tul"

ALPHA = string.ascii_letters
DIGIT = string.digits
UNRESERVED = ALPHA + DIGIT + "-._~"
SUB_DELIMS = "!$&'()*+,;="
# Escapes of printable characters, so that every decoded part fits on one output line.
PRINTABLE = [chr(c) for c in range(0x21, 0x7F)]


def pick(rng, chars, low, high):
    out = []
    for _ in range(rng.randint(low, high)):
        if rng.random() < 0.1:
            c = rng.choice(PRINTABLE)
            out.append("%%%02X" % ord(c) if rng.random() < 0.5 else "%%%02x" % ord(c))
        else:
            out.append(rng.choice(chars))
    return "".join(out)


def random_url(rng):
    scheme = rng.choice(ALPHA) + pick(rng, ALPHA + DIGIT + "+-.", 0, 6).replace("%", "x")
    user = pick(rng, UNRESERVED + SUB_DELIMS + ":", 1, 8)
    host = pick(rng, UNRESERVED + SUB_DELIMS, 1, 12)
    port = str(rng.randint(0, 99999))
    pchar = UNRESERVED + SUB_DELIMS + ":@"
    path = "".join("/" + pick(rng, pchar, 0, 6) for _ in range(rng.randint(1, 4)))
    query = pick(rng, pchar + "/?", 0, 10)
    fragment = pick(rng, pchar + "/?", 0, 10)
    return f"{scheme}://{user}@{host}:{port}{path}?{query}#{fragment}"


def expected(url):
    parts = urlsplit(url)
    user, _, hostport = parts.netloc.rpartition("@")
    host, _, port = hostport.rpartition(":")
    path = unquote(parts.path)
    cut = path.rfind("/") + 1
    directory, target = path[:cut], path[cut:]
    return [parts.scheme.lower(), unquote(user), unquote(host), str(int(port)), directory,
            target or "none", unquote(parts.query), unquote(parts.fragment)]


class UrlOracle(unittest.TestCase):
    def test_parts_agree(self):
        rng = random.Random(20261214)
        urls = [random_url(rng) for _ in range(400)]
        body = ["foreach u ["]
        body += ['"%s"' % u for u in urls]
        body.append("] [")
        body.append("    p: decode-url u")
        body.append("    foreach w [scheme user-info host port path target query fragment] [print form get in p w]")
        body.append("]")
        f = tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8")
        f.write("Tul []\n" + "\n".join(body) + "\n")
        f.close()
        try:
            p = subprocess.run([TUL, f.name], capture_output=True, timeout=300)
        finally:
            os.unlink(f.name)
        out = p.stdout.decode("utf-8").split("\n")
        self.assertEqual(p.returncode, 0, p.stdout.decode() + p.stderr.decode())
        for i, url in enumerate(urls):
            got = out[8 * i: 8 * i + 8]
            got[0] = got[0].lower()
            self.assertEqual(got, expected(url), url)


if __name__ == "__main__":
    unittest.main()
