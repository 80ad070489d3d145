import sys
n_max = int(sys.argv[1])
count = 0
for n in range(2, n_max):
    d = 2
    while d * d <= n:
        if n % d == 0:
            break
        d += 1
    else:
        count += 1
print(count)
