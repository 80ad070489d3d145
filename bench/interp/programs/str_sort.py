import sys


def main():
    n = int(sys.argv[1])
    x = 1
    strings = []
    for _ in range(n):
        x = (75 * x + 74) % 65537
        letters = []
        for _ in range(4 + x % 4):
            x = (75 * x + 74) % 65537
            letters.append(chr(97 + x % 26))
        strings.append("".join(letters))
    strings.sort()
    print(sum(ord(s[0]) * 128 + ord(s[1]) + len(s) for s in strings[::97]))


main()
