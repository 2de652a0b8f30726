from functools import cmp_to_key

b = []
x = 1
for i in range(300000):
    x = (x * 1291 + 7) % 1048573
    b.append(x)
c = list(b)
b.sort()
c.sort(key=cmp_to_key(lambda p, q: (p > q) - (p < q)))  # a function called per comparison
print(b[0], b[299999], c[0], c[299999])
