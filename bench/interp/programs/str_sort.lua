local n = tonumber(arg[1])
local strings = {}
local x = 1
for i = 1, n do
  x = (75 * x + 74) % 65537
  local s = ""
  for _ = 1, 4 + x % 4 do
    x = (75 * x + 74) % 65537
    s = s .. string.char(97 + x % 26)
  end
  strings[i] = s
end
table.sort(strings)
local sum = 0
for i = 1, n, 97 do
  local s = strings[i]
  sum = sum + s:byte(1) * 128 + s:byte(2) + #s
end
print(sum)
