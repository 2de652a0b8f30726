s = "the quick brown fox jumps over the lazy dog. " * 2222222 + "lazy cat!!"
n = 0
for _ in range(10):
    n += s.find("lazy cat!!") + 1
print(n)
