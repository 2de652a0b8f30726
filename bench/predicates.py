# 10 million isinstance calls in a loop, beside the same loop calling `not`.
import time
n = 10000000
x = 1
t = time.perf_counter()
for i in range(n):
    not x
t_not = time.perf_counter() - t
t = time.perf_counter()
for i in range(n):
    isinstance(x, int)
t_int = time.perf_counter() - t
t = time.perf_counter()
for i in range(n):
    isinstance(x, (list, tuple))
t_any = time.perf_counter() - t
print("not: %.3f isinstance int: %.3f isinstance (list, tuple): %.3f" % (t_not, t_int, t_any))
