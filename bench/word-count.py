import re
counts = {}
with open("/tmp/tul-bench-log.txt") as f:
    text = f.read()
for w in re.split(r"[ \n]", text):
    n = counts.get(w)
    counts[w] = 1 if n is None else n + 1
print(len(counts))
