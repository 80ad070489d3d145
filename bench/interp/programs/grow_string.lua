local n = tonumber(arg[1])
local parts = {"AB"}
for _ = 1, n do parts[#parts + 1] = "C" end
local s = table.concat(parts)
print(#s)
