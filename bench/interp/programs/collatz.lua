local n_max = tonumber(arg[1])
local total = 0
for n = 1, n_max - 1 do
  local m = n
  while m ~= 1 do
    if m % 2 == 0 then
      m = m // 2
    else
      m = 3 * m + 1
    end
    total = total + 1
  end
end
print(total)
