local function binom(n, k)
  if k == 0 or k == n then return 1 end
  return binom(n - 1, k - 1) + binom(n - 1, k)
end
local n = tonumber(arg[1])
print(binom(n, n // 2))
