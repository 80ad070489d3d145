local n = tonumber(arg[1])
local cell = {}
cell[100] = 0
local i = n
repeat
  local j = n
  repeat
    cell[100] = cell[100] + i * j
    j = j - 1
  until j <= 0
  i = i - 1
until i <= 0
print(cell[100])
