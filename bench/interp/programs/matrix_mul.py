import sys

SIZE = 40
rounds = int(sys.argv[1])
b = [[i + 2 * j - 39 for j in range(SIZE)] for i in range(SIZE)]
c = [[0] * SIZE for _ in range(SIZE)]
total = 0
for r in range(rounds):
    a = [[i - j + r for j in range(SIZE)] for i in range(SIZE)]
    for i in range(SIZE):
        for j in range(SIZE):
            s = 0
            for k in range(SIZE):
                s += a[i][k] * b[k][j]
            c[i][j] = s
    for i in range(SIZE):
        total += c[i][i] + c[i][SIZE - 1 - i]
print(total)
