local n = tonumber(arg[1])
local counts = {}
local distinct = 0
local a, b = 0, 0
for _ = 1, n do
  a = a + 7
  if a >= 26 then
    a = a - 26
    b = b + 3
    if b >= 26 then b = b - 26 end
  end
  local word = string.char(97 + a, 97 + b)
  local c = counts[word]
  if c == nil then
    distinct = distinct + 1
    c = 0
  end
  counts[word] = c + 1
end
print(distinct * 100000 + (counts["ab"] or -1))
