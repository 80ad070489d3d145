import sys
n = int(sys.argv[1])
total = 0
a, b = "A", "B"
for _ in range(n):
    s = a + b
    total += len(s)
print(total)
