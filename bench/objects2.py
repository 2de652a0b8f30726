class Small:
    def __init__(self, x, y):
        self.x = x
        self.y = y
        self.name = None


s = 0
for i in range(1, 1000001):
    o = Small(i, 2)
    s = s + o.x + o.y
print(s)
