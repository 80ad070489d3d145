local S = 6561
local HALF = S // 2
local n = tonumber(arg[1])
local step = 3 * S // n
local total = 0
for py = 0, n - 1 do
  local ci = -9841 + py * step
  for px = 0, n - 1 do
    local cr = -2 * S + px * step
    local zr, zi = 0, 0
    local it = 0
    while it < 64 do
      local zr2 = (zr * zr + HALF) // S
      local zi2 = (zi * zi + HALF) // S
      if zr2 + zi2 > 4 * S then break end
      zi = (2 * zr * zi + HALF) // S + ci
      zr = zr2 - zi2 + cr
      it = it + 1
    end
    total = total + it
  end
end
print(total)
