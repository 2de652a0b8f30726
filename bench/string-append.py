def build(n):
    s = ""
    for i in range(n):
        s += "a"  # extended in place: the local is the only reference
    return s


print(len(build(10000000)))
