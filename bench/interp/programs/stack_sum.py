import sys
n = int(sys.argv[1])
s = 0
i = n
while i > 0:
    s += i
    i -= 1
print(s)
