local n = tonumber(arg[1])
local cell = {}
cell[100] = 0
local i = n
repeat
  cell[100] = cell[100] + i
  i = i - 1
until i <= 0
print(cell[100])
