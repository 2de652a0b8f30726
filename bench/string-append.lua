local parts = {}
for i = 1, 10000000 do parts[i] = "a" end
print(#table.concat(parts))
