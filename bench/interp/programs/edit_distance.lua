local n = tonumber(arg[1])
local function make(step, mod)
  local k, out = 0, {}
  for i = 1, n do
    k = (k + step) % mod
    out[i] = string.char(97 + k)
  end
  return table.concat(out)
end
local a, b = make(7, 11), make(5, 9)
local prev, cur = {}, {}
for j = 0, n do prev[j] = j end
for i = 1, n do
  local ca = a:byte(i)
  cur[0] = i
  for j = 1, n do
    local cost = (ca == b:byte(j)) and 0 or 1
    local best = prev[j] + 1
    local left = cur[j - 1] + 1
    if left < best then best = left end
    local diag = prev[j - 1] + cost
    if diag < best then best = diag end
    cur[j] = best
  end
  prev, cur = cur, prev
end
print(prev[n])
