class P:
    __slots__ = ("x", "y")

    def __init__(self):
        self.x = 3
        self.y = 4


o = P()
items = [o] * 1000000
s = 0
for p in items:
    s = s + p.x + p.y
print(s)
