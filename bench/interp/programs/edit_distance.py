import sys
n = int(sys.argv[1])


def make(step, mod):
    k = 0
    out = []
    for _ in range(n):
        k = (k + step) % mod
        out.append(chr(97 + k))
    return "".join(out)


a, b = make(7, 11), make(5, 9)
prev = list(range(n + 1))
for i in range(1, n + 1):
    ca = a[i - 1]
    cur = [i] + [0] * n
    for j in range(1, n + 1):
        cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != b[j - 1]))
    prev = cur
print(prev[n])
