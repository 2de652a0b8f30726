#!/usr/bin/env python3
"""The error catalogue definition (runtime/error-catalogue.def) against the three catalogue
listings of the project's reference documents: every category's number and type text, every
id, its code and its message template must agree, so a typo on either side shows.

Usage: test_catalogue.py [TUL]   (the program path is not needed)
The documents are found in a directory `shared` above the repository (TUL_DOCS overrides).
"""
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def documents():
    d = os.environ.get("TUL_DOCS")
    if not d:
        up = ROOT
        while up != "/":
            if os.path.isdir(os.path.join(up, "shared")):
                d = os.path.join(up, "shared")
                break
            up = os.path.dirname(up)
    if not d:
        return ""
    return "\n".join(open(f, encoding="utf-8").read()
                     for f in sorted(glob.glob(os.path.join(d, "**", "*.md"), recursive=True)))


def read_def():
    cats, ids = [], []
    for line in open(os.path.join(ROOT, "runtime", "error-catalogue.def"), encoding="utf-8"):
        m = re.match(r'TUL_ERROR_CATEGORY\((\w+), (\d+), "([^"]*)", "([^"]*)"\)', line)
        if m:
            cats.append((m.group(3), int(m.group(2)), m.group(4)))
            continue
        m = re.match(r'TUL_ERROR\((\w+), (\w+), "([^"]*)", (\d+), R"tul\((.*)\)tul"\)$', line)
        if m:
            ids.append((m.group(1), m.group(3), int(m.group(4)), m.group(5)))
    return cats, ids


def section(text, start_marker, end_marker):
    i = text.find(start_marker)
    if i < 0:
        return None
    j = text.find(end_marker, i)
    return text[i:j if j > 0 else len(text)]


def listing_tables(text):
    """Categories as 'Category NAME: code N, type "T".' with '| id | template |' tables."""
    body = section(text, "Category throw: code 0", "**Algorithms**")
    cats, ids, cat = [], [], None
    for line in body.splitlines():
        m = re.match(r'Category ([a-z0-9]+): code (\d+), type "([^"]*)"\.', line)
        if m:
            cat = m.group(1)
            cats.append((cat, int(m.group(2)) // 100, m.group(3)))
            continue
        m = re.match(r"\| ([a-z0-9?!-]+) \| (.*) \|$", line)
        if m and m.group(1) != "id":
            t = m.group(2)
            if t.startswith("the word "):
                t = t[len("the word "):]
            ids.append((cat, m.group(1), None, t))
    return cats, ids


def listing_codes(text):
    """Headers '*NAME* (index N, type text "T")' and lines '- CODE `ID`: TEMPLATE'."""
    body = section(text, "`throw` (index 0)", "**Edge cases")
    cats, ids, cat = [], [], None
    order = [n for n, _ in sorted(re.findall(r"`([a-z0-9]+)` \((?:index )?(\d+)\)", body),
                                  key=lambda p: int(p[1]))]
    m = re.search(r'`([a-z0-9]+)` and `([a-z0-9]+)` have only `code` and `type` '
                  r'\("([^"]*)", "([^"]*)"\)', body)
    types = {m.group(1): m.group(3), m.group(2): m.group(4)}
    for line in body.splitlines():
        h = re.match(r'\*([a-z0-9]+)\* \(index (\d+), type text "([^"]*)"\)', line)
        if h:
            cat = h.group(1)
            types[cat] = h.group(3)
            if order.index(cat) != int(h.group(2)):
                sys.exit(f"category {cat}: index {h.group(2)} disagrees with the order line")
            continue
        e = re.match(r"- (\d+) `([a-z0-9?!-]+)`: (.*)$", line)
        if e and cat:
            t = e.group(3).strip()
            w = re.fullmatch(r"the word `([a-z0-9]+)`", t)
            ids.append((cat, e.group(2), int(e.group(1)), w.group(1) if w else t))
    cats = [(c, n, types[c]) for n, c in enumerate(order)]
    return cats, ids


def listing_lists(text):
    """Headers '`NAME`: code N, `type` "T", K ids:' and lines '- `ID` CODE: TEMPLATE'."""
    body = section(text, '`throw`: code 0, `type` "Throw Error"', "**Edge cases")
    cats, ids, cat, counts = [], [], None, {}
    for line in body.splitlines():
        h = re.match(r'`([a-z0-9]+)`: code (\d+), `type` "([^"]*)", (\d+) ids?[:.]', line)
        if h:
            cat = h.group(1)
            cats.append((cat, int(h.group(2)) // 100, h.group(3)))
            counts[cat] = int(h.group(4))
            continue
        e = re.match(r"- `([a-z0-9?!-]+)` (\d+): (.*)$", line)
        if e and cat:
            t = re.sub(r" \(the message is .*\)$", "", e.group(3).strip())
            if t.startswith("the word "):
                t = t[len("the word "):]
            ids.append((cat, e.group(1), int(e.group(2)), t))
    for c, k in counts.items():
        got = sum(1 for i in ids if i[0] == c)
        if got != k:
            sys.exit(f"category {c}: {got} ids listed, the header says {k}")
    return cats, ids


# Templates changed on purpose, with the listings' text they replace.
CHANGED = {
    # curl's reason is arg2 and shows; the listings always said "timeout".
    "no-connect": ('["cannot connect:" :arg1 "reason: timeout"]', '["cannot connect:" :arg1 "reason:" :arg2]'),
}


def listed_template(i):
    """The definition's template as the listings give it."""
    old, new = CHANGED.get(i[1], (None, None))
    return old if i[3] == new else i[3]


def unbracket(t):
    return t[1:-1] if t.startswith("[") and t.endswith("]") else t


def main():
    text = documents()
    if "Category throw: code 0" not in text:
        print("catalogue listings not found: nothing to compare")
        return 0
    def_cats, def_ids = read_def()
    failures = []

    # Codes follow from positions alone.
    for c, n, _ in def_cats:
        mine = [i for i in def_ids if i[0] == c]
        for pos, i in enumerate(mine):
            if i[2] != n * 100 + pos:
                failures.append(f"def {c}/{i[1]}: code {i[2]}, position gives {n * 100 + pos}")

    for name, reader, bracketed in (("tables", listing_tables, False),
                                    ("codes", listing_codes, True),
                                    ("lists", listing_lists, False)):
        cats, ids = reader(text)
        if cats != def_cats:
            failures.append(f"{name}: categories differ:\n  {cats}\n  {def_cats}")
        if len(ids) != len(def_ids):
            failures.append(f"{name}: {len(ids)} ids, the definition has {len(def_ids)}")
        for got, want in zip(ids, def_ids):
            wt = listed_template(want) if bracketed else unbracket(listed_template(want))
            if got[0] != want[0] or got[1] != want[1] or got[3] != wt or \
                    (got[2] is not None and got[2] != want[2]):
                failures.append(f"{name}: {got} != {want}")
    print(f"{len(def_cats)} categories, {len(def_ids)} ids checked against three listings")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
