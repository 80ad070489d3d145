import sys
def binom(n, k):
    if k == 0 or k == n:
        return 1
    return binom(n - 1, k - 1) + binom(n - 1, k)
n = int(sys.argv[1])
print(binom(n, n // 2))
