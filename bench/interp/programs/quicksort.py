import sys


def quicksort(a, lo, hi):
    if lo >= hi:
        return
    p = a[(lo + hi) // 2]
    i, j = lo, hi
    while i <= j:
        while a[i] < p:
            i += 1
        while a[j] > p:
            j -= 1
        if i <= j:
            a[i], a[j] = a[j], a[i]
            i += 1
            j -= 1
    quicksort(a, lo, j)
    quicksort(a, i, hi)


n = int(sys.argv[1])
a = []
x = 0
for _ in range(n):
    x = (75 * x + 74) % 65537
    a.append(x)
quicksort(a, 0, n - 1)
print(sum(a[0::2]) - sum(a[1::2]))
