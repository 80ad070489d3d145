import sys
n = int(sys.argv[1])
total = 0
for i in range(n, 0, -1):
    total += i
print(total)
