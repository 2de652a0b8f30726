class Small:
    __slots__ = ("x", "y", "name")

    def __init__(self, x):
        self.x = x
        self.y = 0
        self.name = None


s = 0
for i in range(1, 1000001):
    o = Small(i)
    s = s + o.x
print(s)
