import sys

S = 6561
HALF = S // 2
n = int(sys.argv[1])
step = 3 * S // n
total = 0
for py in range(n):
    ci = -9841 + py * step
    for px in range(n):
        cr = -2 * S + px * step
        zr = zi = 0
        it = 0
        while it < 64:
            zr2 = (zr * zr + HALF) // S
            zi2 = (zi * zi + HALF) // S
            if zr2 + zi2 > 4 * S:
                break
            zi = (2 * zr * zi + HALF) // S + ci
            zr = zr2 - zi2 + cr
            it += 1
        total += it
print(total)
