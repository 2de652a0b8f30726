b = []
x = 1
for i in range(1000000):
    x = (x * 1291 + 7) % 1048573
    b.append(str(x * 1987))
b.sort()
print(b[0], b[999999])
