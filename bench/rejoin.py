import time

b = ["abcdefghij"] * 1000000
t = time.time()
s = "".join(b)
print(len(s), time.time() - t)
