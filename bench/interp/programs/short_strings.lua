local n = tonumber(arg[1])
local total = 0
local a, b = "A", "B"
for _ = 1, n do
  local s = a .. b
  total = total + #s
end
print(total)
