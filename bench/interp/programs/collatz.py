import sys
n_max = int(sys.argv[1])
total = 0
for n in range(1, n_max):
    m = n
    while m != 1:
        if m % 2 == 0:
            m //= 2
        else:
            m = 3 * m + 1
        total += 1
print(total)
