local n = tonumber(arg[1])
local s = 0
for i = n, 1, -1 do
  s = s + i
end
print(s)
