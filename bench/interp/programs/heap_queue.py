import heapq
import sys


def main():
    n = int(sys.argv[1])
    heap = []
    x = 1
    for _ in range(n):
        x = (75 * x + 74) % 65537
        heapq.heappush(heap, x)
    last, disordered, total = -1, 0, 0
    for _ in range(n):
        v = heapq.heappop(heap)
        if v < last:
            disordered += 1
        last = v
        total += v // 64
    print(total - disordered)


main()
