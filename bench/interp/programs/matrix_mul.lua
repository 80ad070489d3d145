local SIZE = 40
local rounds = tonumber(arg[1])
local b, c = {}, {}
for i = 1, SIZE do
  b[i], c[i] = {}, {}
  for j = 1, SIZE do
    b[i][j] = i + 2 * j - 42
    c[i][j] = 0
  end
end
local total = 0
for r = 0, rounds - 1 do
  local a = {}
  for i = 1, SIZE do
    a[i] = {}
    for j = 1, SIZE do a[i][j] = i - j + r end
  end
  for i = 1, SIZE do
    for j = 1, SIZE do
      local s = 0
      for k = 1, SIZE do
        s = s + a[i][k] * b[k][j]
      end
      c[i][j] = s
    end
  end
  for i = 1, SIZE do total = total + c[i][i] + c[i][SIZE + 1 - i] end
end
print(total)
