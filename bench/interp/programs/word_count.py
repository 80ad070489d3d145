import sys
n = int(sys.argv[1])
counts = {}
k = 0
for _ in range(n):
    k = (k + 7) % 500
    word = str(k)
    counts[word] = counts.get(word, 0) + 1
print(len(counts) * 100000 + counts["7"])
