import re
pattern = re.compile(r"level=(.*?) .*?user=(.*?) .*?ms=(.*)")
with open("/tmp/tul-bench-log.txt") as f:
    text = f.read()
n = ms = 0
for line in text.split("\n"):
    m = pattern.search(line)
    if m:
        n += 1
        ms += len(m.group(3))
print(n, ms)
