local n = tonumber(arg[1])
local counts = {}
local distinct = 0
local k = 0
for _ = 1, n do
  k = k + 7
  if k >= 500 then k = k - 500 end
  local word = tostring(k)
  local c = counts[word]
  if c == nil then
    distinct = distinct + 1
    c = 0
  end
  counts[word] = c + 1
end
print(distinct * 100000 + counts["7"])
