# 100 MB through cat with subprocess.run, as bench/process-cat.tul does it.
import subprocess, time
d = bytes(range(16)) * 7
d = d[:100]
for _ in range(20):
    d += d
t = time.time()
o = subprocess.run(["cat"], input=d, capture_output=True).stdout
print(len(o), o == d, time.time() - t)
