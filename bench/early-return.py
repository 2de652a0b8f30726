def f(x):
    if x > 5:
        return x * 2
    return x
s = 0
for i in range(1, 3000001):
    s = s + f(i % 10)
print(s)
