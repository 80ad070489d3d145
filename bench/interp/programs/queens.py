import sys

n = int(sys.argv[1])
cols = [False] * n
diag = [False] * (2 * n)
anti = [False] * (2 * n)


def place(row):
    if row == n:
        return 1
    count = 0
    for c in range(n):
        if not cols[c] and not diag[row + c] and not anti[row - c + n]:
            cols[c] = diag[row + c] = anti[row - c + n] = True
            count += place(row + 1)
            cols[c] = diag[row + c] = anti[row - c + n] = False
    return count


print(place(0))
