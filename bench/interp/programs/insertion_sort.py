import sys
n = int(sys.argv[1])
a = []
x = 0
for _ in range(n):
    x = (x + 7919) % 10007
    a.append(x)
for i in range(1, n):
    v = a[i]
    j = i - 1
    while j >= 0 and a[j] > v:
        a[j + 1] = a[j]
        j -= 1
    a[j + 1] = v
ordered = 0
for k in range(1, n):
    if a[k] > a[k - 1]:
        ordered += 1
print(ordered * 100000 + a[n - 1])
