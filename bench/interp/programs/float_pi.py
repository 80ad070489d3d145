import math
import sys

n = int(sys.argv[1])
h = 1.0 / n
s = 0.0
for i in range(n):
    x = (i + 0.5) * h
    s += 4.0 / (1.0 + x * x)
print(math.floor(s * h * 1000))
