import sys
n = int(sys.argv[1])
s, i = 0, n
while True:
    s = s + i
    i -= 1
    if i <= 0:
        break
print(s)
