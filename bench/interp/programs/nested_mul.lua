local n = tonumber(arg[1])
local total = 0
for i = n, 1, -1 do
  for j = n, 1, -1 do
    total = total + i * j
  end
end
print(total)
