import sys
from collections import Counter


def word(k):
    w = ""
    while True:
        w += chr(97 + k % 20)
        k //= 20
        if k == 0:
            return w


def main():
    n = int(sys.argv[1])
    x = 1
    words = []
    for _ in range(n):
        x = (75 * x + 74) % 65537
        a = x % 1000
        x = (75 * x + 74) % 65537
        b = x % 1000
        words.append(word(a % (b + 1)))
    top = sorted(Counter(words).items(), key=lambda kv: (-kv[1], kv[0]))[:10]
    print(sum(7 * r * c + r * sum(map(ord, w)) for r, (w, c) in enumerate(top, 1)))


main()
