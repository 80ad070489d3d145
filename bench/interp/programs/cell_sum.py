import sys
n = int(sys.argv[1])
cell = [0] * 128
i = n
while True:
    cell[100] = cell[100] + i
    i -= 1
    if i <= 0:
        break
print(cell[100])
