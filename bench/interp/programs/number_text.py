import sys
n = int(sys.argv[1])
total = 0
for i in range(n, 0, -1):
    text = str(i * 37)
    total += len(text) + ord(text[0])
print(total)
