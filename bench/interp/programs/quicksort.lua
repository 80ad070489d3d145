local function quicksort(a, lo, hi)
  if lo >= hi then return end
  local p = a[(lo + hi) // 2]
  local i, j = lo, hi
  while i <= j do
    while a[i] < p do i = i + 1 end
    while a[j] > p do j = j - 1 end
    if i <= j then
      a[i], a[j] = a[j], a[i]
      i = i + 1
      j = j - 1
    end
  end
  quicksort(a, lo, j)
  quicksort(a, i, hi)
end

local n = tonumber(arg[1])
local a = {}
local x = 0
for k = 1, n do
  x = (75 * x + 74) % 65537
  a[k] = x
end
quicksort(a, 1, n)
local sum = 0
for k = 1, n, 2 do
  sum = sum + a[k] - a[k + 1]
end
print(sum)
