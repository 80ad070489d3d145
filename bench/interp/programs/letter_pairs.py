import sys
n = int(sys.argv[1])
counts = {}
a = b = 0
for _ in range(n):
    a += 7
    if a >= 26:
        a -= 26
        b += 3
        if b >= 26:
            b -= 26
    word = chr(97 + a) + chr(97 + b)
    counts[word] = counts.get(word, 0) + 1
print(len(counts) * 100000 + counts.get("ab", -1))
