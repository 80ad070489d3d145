local function push(heap, size, v)
  local i = size + 1
  while i > 1 do
    local p = i // 2
    local pv = heap[p]
    if pv <= v then break end
    heap[i] = pv
    i = p
  end
  heap[i] = v
  return size + 1
end

local function pop(heap, size)
  local top = heap[1]
  local v = heap[size]
  heap[size] = nil
  size = size - 1
  local i = 1
  while true do
    local c = 2 * i
    if c > size then break end
    if c < size and heap[c + 1] < heap[c] then c = c + 1 end
    local cv = heap[c]
    if cv >= v then break end
    heap[i] = cv
    i = c
  end
  if size > 0 then heap[i] = v end
  return top, size
end

local n = tonumber(arg[1])
local heap, size = {}, 0
local x = 1
for _ = 1, n do
  x = (75 * x + 74) % 65537
  size = push(heap, size, x)
end
local last, disordered, total = -1, 0, 0
for _ = 1, n do
  local v
  v, size = pop(heap, size)
  if v < last then disordered = disordered + 1 end
  last = v
  total = total + v // 64
end
print(total - disordered)
