import re
with open("/tmp/tul-bench-log.txt") as f:
    text = f.read()
n = ms = 0
for m in re.finditer(r"level=(.*?) .*?user=(.*?) .*?ms=(.*?)\n", text):
    n += 1
    ms += len(m.group(3))
print(n, ms)
