import sys

P = 1000003
n = int(sys.argv[1])
m = {}
x = y = 0
total = 0
for i in range(n):
    x += 7919
    if x >= P:
        x -= P
    m[x] = i
    y += 503961
    if y >= P:
        y -= P
    v = m.get(y)
    if v is not None:
        total += v
print(total)
