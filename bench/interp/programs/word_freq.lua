local function word(k)
  local w = ""
  repeat
    w = w .. string.char(97 + k % 20)
    k = k // 20
  until k == 0
  return w
end

local n = tonumber(arg[1])
local counts, words = {}, {}
local x = 1
for _ = 1, n do
  x = (75 * x + 74) % 65537
  local a = x % 1000
  x = (75 * x + 74) % 65537
  local b = x % 1000
  local w = word(a % (b + 1))
  local c = counts[w]
  if c == nil then
    words[#words + 1] = w
    c = 0
  end
  counts[w] = c + 1
end
table.sort(words, function(p, q)
  local cp, cq = counts[p], counts[q]
  if cp ~= cq then return cp > cq end
  return p < q
end)
local total = 0
for r = 1, 10 do
  local w = words[r]
  local letters = 0
  for i = 1, #w do letters = letters + w:byte(i) end
  total = total + 7 * r * counts[w] + r * letters
end
print(total)
