local n = tonumber(arg[1])
local total = 0
for i = n, 1, -1 do
  total = total + i
end
print(total)
