import sys
n = int(sys.argv[1])
total = 0
for i in range(n, 0, -1):
    for j in range(n, 0, -1):
        total += i * j
print(total)
