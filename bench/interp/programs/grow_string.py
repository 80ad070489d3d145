import sys
n = int(sys.argv[1])
s = "AB"
for _ in range(n):
    s = s + "C"
print(len(s))
