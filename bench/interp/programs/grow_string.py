import sys
n = int(sys.argv[1])
parts = ["AB"]
for _ in range(n):
    parts.append("C")
s = "".join(parts)
print(len(s))
