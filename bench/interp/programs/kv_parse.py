import sys
from collections import defaultdict


def main():
    n = int(sys.argv[1])
    x = 1
    lines = []
    for _ in range(n // 20):
        pairs = []
        for _ in range(20):
            x = (75 * x + 74) % 65537
            key = x % 100
            x = (75 * x + 74) % 65537
            pairs.append(f"k{key}={x % 1000};")
        lines.append("".join(pairs))
    sums = defaultdict(int)
    for line in lines:
        for pair in line.split(";"):
            if pair:
                key, _, value = pair.partition("=")
                sums[key] += int(value)
    print(sum(sums.get(f"k{key}", 0) * (1 + key % 8) for key in range(100)))


main()
