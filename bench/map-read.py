m = {}
i = 0
while i < 1000000:
    i = i + 1
    m[i] = i * 2
s = 0
i = 0
while i < 1000000:
    i = i + 1
    s = s + m[i]
print(s)
