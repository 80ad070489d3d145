// Picture helpers of the self-test: the PPM screenshot writer and pixel counts.
// The screenshot goes to a fixed name under /tmp, where anyone may have
// planted a link or a FIFO first, so the writer opens without following links
// or blocking and insists on a regular file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/selftest/selftest.h"

namespace {

bool write_all(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        ssize_t k = write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Opens path for writing as an empty private regular file of ours (an older
// one keeps its inode but loses any wider mode); -1 on refusal.
int open_regular_for_write(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || fchmod(fd, 0600) != 0 ||
        ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool write_pixels(int fd, const uint32_t* pixels, int w, int h) {
    char header[64];
    int n = snprintf(header, sizeof header, "P6\n%d %d\n255\n", w, h);
    if (!write_all(fd, header, static_cast<size_t>(n))) return false;
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int64_t y = 0; y < h; ++y) {
        const uint32_t* src = pixels + y * w;
        for (int64_t x = 0; x < w; ++x) {
            row[x * 3 + 0] = static_cast<unsigned char>(src[x] >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(src[x]);
        }
        if (!write_all(fd, row.data(), row.size())) return false;
    }
    return true;
}

}  // namespace

int selftest_write_ppm(const char* path, const uint32_t* pixels, int w, int h) {
    if (!path || !pixels || w <= 0 || h <= 0) return -1;
    int fd = open_regular_for_write(path);
    if (fd < 0) return -1;
    bool ok = write_pixels(fd, pixels, w, h);
    if (close(fd) != 0) ok = false;
    if (!ok) {
        unlink(path);
        return -1;
    }
    return 0;
}

long long selftest_file_size(const char* path) {
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    long long size = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = static_cast<long long>(st.st_size);
    close(fd);
    return size;
}

int selftest_distinct_reds(const uint32_t* pixels, int64_t n, int cap) {
    bool seen[256] = {};
    int count = 0;
    for (int64_t i = 0; i < n && count < cap; ++i) {
        unsigned red = (pixels[i] >> 16) & 0xFF;
        if (!seen[red]) {
            seen[red] = true;
            ++count;
        }
    }
    return count;
}
