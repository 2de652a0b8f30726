counts = {}
with open("/tmp/tul-bench-log.txt") as f:
    text = f.read()
for line in text.split("\n"):
    for w in line.split(" "):
        n = counts.get(w)
        counts[w] = 1 if n is None else n + 1
print(len(counts))
