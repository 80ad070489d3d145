local n = tonumber(arg[1])
local total = 0
for i = n, 1, -1 do
  local text = tostring(i * 37)
  total = total + #text + text:byte(1)
end
print(total)
