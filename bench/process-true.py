# 1,000 runs of true with subprocess.run, as bench/process-true.tul does it.
import subprocess, time
t = time.time()
for _ in range(1000):
    subprocess.run(["true"])
print(time.time() - t)
