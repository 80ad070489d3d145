local n = tonumber(arg[1])
local a = {}
local x = 0
for k = 1, n do
  x = x + 7919
  if x >= 10007 then x = x - 10007 end
  a[k] = x
end
for i = 2, n do
  local v = a[i]
  local j = i - 1
  while j >= 1 and a[j] > v do
    a[j + 1] = a[j]
    j = j - 1
  end
  a[j + 1] = v
end
local ordered = 0
for k = 2, n do
  if a[k] > a[k - 1] then ordered = ordered + 1 end
end
print(ordered * 100000 + a[n])
