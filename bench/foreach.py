b = [1] * 10000000
s = 0
for x in b:
    s = s + x
print(s)
