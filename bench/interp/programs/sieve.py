import sys
n = int(sys.argv[1])
composite = [False] * n
i = 2
while i * i < n:
    if not composite[i]:
        for j in range(i * i, n, i):
            composite[j] = True
    i += 1
count = 0
for k in range(2, n):
    if not composite[k]:
        count += 1
print(count)
