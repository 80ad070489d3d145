local n = tonumber(arg[1])
local cols, diag, anti = {}, {}, {}
for i = 0, 2 * n do
  cols[i], diag[i], anti[i] = false, false, false
end

local function place(row)
  if row == n then return 1 end
  local count = 0
  for c = 0, n - 1 do
    if not cols[c] and not diag[row + c] and not anti[row - c + n] then
      cols[c], diag[row + c], anti[row - c + n] = true, true, true
      count = count + place(row + 1)
      cols[c], diag[row + c], anti[row - c + n] = false, false, false
    end
  end
  return count
end

print(place(0))
