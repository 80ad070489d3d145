local n = tonumber(arg[1])
local s = "AB"
for _ = 1, n do s = s .. "C" end
print(#s)
