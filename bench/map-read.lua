local m, i = {}, 0
while i < 1000000 do i = i + 1; m[i] = i * 2 end
local s = 0
i = 0
while i < 1000000 do i = i + 1; s = s + m[i] end
print(s)
