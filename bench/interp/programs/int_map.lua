local P = 1000003
local n = tonumber(arg[1])
local m = {}
local x, y = 0, 0
local total = 0
for i = 0, n - 1 do
  x = x + 7919
  if x >= P then x = x - P end
  m[x] = i
  y = y + 503961
  if y >= P then y = y - P end
  local v = m[y]
  if v then total = total + v end
end
print(total)
