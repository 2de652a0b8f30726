local b, x = {}, 1
for i = 1, 300000 do
    x = (x * 1291 + 7) % 1048573
    b[i] = x
end
local c = {}
for i = 1, #b do c[i] = b[i] end
table.sort(b)
table.sort(c, function(p, q) return p < q end)
print(b[1], b[300000], c[1], c[300000])
