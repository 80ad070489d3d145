local n = tonumber(arg[1])
local lines = {}
local x = 1
for l = 1, n // 20 do
  local pairs = {}
  for p = 1, 20 do
    x = (75 * x + 74) % 65537
    local key = x % 100
    x = (75 * x + 74) % 65537
    pairs[p] = "k" .. key .. "=" .. x % 1000 .. ";"
  end
  lines[l] = table.concat(pairs)
end
local sums = {}
for _, line in ipairs(lines) do
  local pos = 1
  while true do
    local eq = string.find(line, "=", pos, true)
    if eq == nil then break end
    local semi = string.find(line, ";", eq + 1, true)
    local key = string.sub(line, pos, eq - 1)
    sums[key] = (sums[key] or 0) + tonumber(string.sub(line, eq + 1, semi - 1))
    pos = semi + 1
  end
end
local total = 0
for key = 0, 99 do
  total = total + (sums["k" .. key] or 0) * (1 + key % 8)
end
print(total)
