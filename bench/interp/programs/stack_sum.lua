local n = tonumber(arg[1])
local s, i = 0, n
repeat
  s = s + i
  i = i - 1
until i <= 0
print(s)
