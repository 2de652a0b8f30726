import time

text = "abc,defgh," * 1000000
t = time.perf_counter()
s = text.replace(",", ";;")
print("str.replace:", time.perf_counter() - t, len(s))
t = time.perf_counter()
b = text.split(",")
print("str.split:", time.perf_counter() - t, len(b))
