class Entry:
    def __init__(self, name, count):
        self.name = name
        self.count = count
        self.size = 0


m = {}
for i in range(1, 1000001):
    k = "k" + str(i)
    m[k] = Entry(k, i)
print(len(m))
