m = {}
i = 0
while i < 1000000:
    i = i + 1
    m[i] = i * 2
print(len(m))
