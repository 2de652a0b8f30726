import time
n = 1000000
t0 = time.perf_counter()
m = {}
i = 0
while i < n:
    i = i + 1
    m[i] = i * 2
t1 = time.perf_counter()
s = 0
i = 0
while i < n:
    i = i + 1
    s = m[i]
t2 = time.perf_counter()
if s != 2 * n:
    print("wrong result")
print(t1 - t0, t2 - t1)
