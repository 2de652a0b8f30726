#!/usr/bin/env python3
"""Seeded random inputs against python: mod of integers against % (b > 0, the integer range's
ends too), split against str.split, replace/all against str.replace, and the native cores of
split, replace and rejoin on texts of every character width (Latin-1 kept in one-byte strings,
characters beyond the BMP), patterns at the edges, empty parts, case folding (their default) and
/case, against python's scan of the same matches and "".join."""
import random
import subprocess
import sys
import tempfile

rng = random.Random(20261215)
ALPHABET = "ab,;-"


def rand_text(n=12):
    return ''.join(rng.choice(ALPHABET) for _ in range(rng.randint(0, n)))


# Alphabets of one width each: ASCII; Latin-1 (kept one byte wide by the u1 helper below);
# the BMP with the characters whose upper case another character shares (µ and μ fold to Μ, ſ to
# S); beyond the BMP. Each upper-cases to one character, as the language's case folding does.
WIDTHS = ["aAbB,;-", "aAéÉÿµ,;", "aAsSſ,中μΜµ", "a,😀中éA"]


def wide_text(alphabet, n):
    return ''.join(rng.choice(alphabet) for _ in range(rng.randint(0, n)))


def pattern_from(text, alphabet):
    # A slice of the text (often at its ends) or a few characters of the alphabet.
    if text and rng.random() < 0.6:
        i = rng.choice([0, len(text) - 1, rng.randrange(len(text))])
        return text[i:i + rng.randint(1, 3)]
    return wide_text(alphabet, 2) or alphabet[0]


def matches(text, pat, fold):
    # Left to right, each match after the one before: the language's find, folded or not.
    f = (lambda c: c.upper()) if fold else (lambda c: c)
    want = [f(c) for c in pat]
    at, hits = 0, []
    while at + len(pat) <= len(text):
        if all(f(text[at + k]) == want[k] for k in range(len(pat))):
            hits.append(at)
            at += len(pat)
        else:
            at += 1
    return hits


def pieces(text, pat, fold):
    out, at = [], 0
    for h in matches(text, pat, fold):
        out.append(text[at:h])
        at = h + len(pat)
    return out + [text[at:]]


def replaced(text, pat, new, fold, every):
    hits = matches(text, pat, fold)[:None if every else 1]
    out, at = [], 0
    for h in hits:
        out += [text[at:h], new]
        at = h + len(pat)
    return ''.join(out) + text[at:]


def tul_text(text, one_byte):
    return ('u1 "%s"' if one_byte else '"%s"') % text


def tul_char(c):
    return '#"%s"' % c


def width_rows(lines, expected):
    for _ in range(400):
        alphabet = rng.choice(WIDTHS)
        text = wide_text(alphabet, 40)
        one_byte = alphabet == WIDTHS[1] and rng.random() < 0.5
        pat = pattern_from(text, alphabet)
        src = tul_text(text, one_byte)
        kind = rng.randrange(4)
        if kind == 0:  # split: case folded, by a string or a character
            dlm = tul_char(pat[0]) if rng.random() < 0.3 else '"%s"' % pat
            p = pat[0] if dlm.startswith("#") else pat
            lines.append('foreach p split %s %s [print ["|" p]] print "--"' % (src, dlm))
            expected += ["| " + x for x in pieces(text, p, True)] + ["--"]
        elif kind == 1:  # replace, /all or not, /case or not, by a string or a character
            new = rng.choice(["", "X", "ÿ中", "😀", tul_char("é")])
            every, case = rng.random() < 0.7, rng.random() < 0.3
            word = "replace" + ("/all" if every else "") + ("/case" if case else "")
            value = new if new.startswith("#") else '"%s"' % new
            p = pat
            if rng.random() < 0.3:
                p = pat[0]
                pattern = tul_char(p)
            else:
                pattern = '"%s"' % pat
            lines.append('print ["|" %s %s %s %s]' % (word, src, pattern, value))
            plain = new[2] if new.startswith("#") else new
            expected.append("| " + replaced(text, p, plain, not case, every))
        elif kind == 2:  # rejoin of strings and characters
            parts = [wide_text(alphabet, 6) for _ in range(rng.randint(1, 6))]
            cells = [tul_char(x) if len(x) == 1 and rng.random() < 0.5 else '"%s"' % x for x in parts]
            lines.append('print ["|" rejoin [%s]]' % " ".join(cells))
            expected.append("| " + "".join(parts))
        else:  # replace/all from a position inside the text: the part before stays
            k = rng.randint(0, len(text))
            lines.append('print ["|" head replace/all skip %s %d "%s" "-"]' % (src, k, pat))
            expected.append("| " + text[:k] + replaced(text[k:], pat, "-", True, True))


def main(tul):
    mods = [(rng.randint(-10**6, 10**6), rng.randint(1, 97)) for _ in range(300)]
    mods += [(rng.randint(-2**30, 2**30), rng.randint(1, 2**30)) for _ in range(50)]
    ends = [-2**31, -2**31 + 1, 2**31 - 1]
    mods += [(a, b) for a in ends for b in [1, 2, 3, 7, 2**31 - 1]] + [(0, 2**31 - 1)]
    splits = [(rand_text(), rng.choice([",", ";", ",;", "--", "a"])) for _ in range(300)]
    replaces = [(rand_text(), rng.choice(["a", "ab", ",", "--"]), rng.choice(["", "X", "YY"]))
                for _ in range(300)]

    # u1: the text in a one-byte string (poke keeps code points below 256 one byte wide).
    lines = ["Tul []", 'u1: func [t /local s] [s: append/dup copy "" #"x" length? t repeat i length? t [poke s i pick t i] s]']
    for a, b in mods:
        lines.append("print mod %d %d" % (a, b))
    for text, dlm in splits:
        lines.append('foreach p split "%s" "%s" [print ["|" p]] print "--"' % (text, dlm))
    for text, pat, new in replaces:
        lines.append('print ["|" replace/all "%s" "%s" "%s"]' % (text, pat, new))
    expected = []
    for a, b in mods:
        expected.append(str(a % b))
    for text, dlm in splits:
        expected += ["| " + p for p in text.split(dlm)] + ["--"]
    for text, pat, new in replaces:
        expected.append("| " + text.replace(pat, new))
    width_rows(lines, expected)

    with tempfile.NamedTemporaryFile("w", suffix=".tul", delete=False, encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    out = subprocess.run([tul, f.name], capture_output=True, text=True, encoding="utf-8", timeout=300).stdout
    # print of a block puts a space after "|" even for an empty piece: trim both sides alike.
    got = [line.rstrip() for line in out.splitlines()]
    expected = [line.rstrip() for line in expected]
    if got != expected:
        for i, (g, e) in enumerate(zip(got, expected)):
            if g != e:
                print("line %d: got %r, expected %r" % (i + 1, g, e))
                break
        else:
            print("got %d lines, expected %d" % (len(got), len(expected)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
