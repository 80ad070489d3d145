import sys
def gcd(a, b):
    while b != 0:
        a, b = b, a % b
    return a
n = int(sys.argv[1])
total = 0
for i in range(1, n + 1):
    for j in range(1, n + 1):
        total += gcd(i, j)
print(total)
