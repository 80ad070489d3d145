// Socket table, file-control shim and the Windows-number translation.
#include "services/net/socket_table.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

int32_t sock_fds[SOCK_SLOTS];
int32_t sock_init_done = 0;

void sock_table_init() {
    if (sock_init_done) return;
    for (int32_t& e : sock_fds) e = -1;
    sock_init_done = 1;
}

void socket_table_reset() {
    if (sock_init_done) {
        for (int32_t& e : sock_fds)
            if (e >= 0) close(e);
    }
    for (int32_t& e : sock_fds) e = 0;
    sock_init_done = 0;
}

int32_t sock_alloc(int32_t s) {
    sock_table_init();
    for (int32_t i = 0; i < SOCK_SLOTS; ++i) {
        if (sock_fds[i] == -1) {
            sock_fds[i] = s;
            return i;
        }
    }
    return -1;
}

int32_t sock_lookup(int32_t h) {
    sock_table_init();
    if (h < 0 || h >= SOCK_SLOTS) return -1;
    return sock_fds[h] < 0 ? -1 : sock_fds[h];
}

int32_t vantel_fcntl(int32_t fd, int32_t cmd, int32_t flags) {
    if (cmd != VANTEL_F_SETFL) return 0;
    // Only the blocking mode is switched: the descriptor's other status flags
    // stay as they are, as they would under the Windows ioctl.
    const int cur = fcntl(fd, F_GETFL);
    if (cur < 0) return 0;
    const int want = (flags & VANTEL_O_NONBLOCK) ? (cur | O_NONBLOCK) : (cur & ~O_NONBLOCK);
    if (want != cur) (void)fcntl(fd, F_SETFL, want);
    return 0;
}

void vantel_wsacleanup_atexit() {}

namespace {

// The POSIX option for a Windows socket-level option number, -1 for none.
int host_option(int32_t win_option) {
    switch (win_option) {
        case 0x0001: return SO_DEBUG;
        case 0x0004: return SO_REUSEADDR;
        case 0x0008: return SO_KEEPALIVE;
        case 0x0010: return SO_DONTROUTE;
        case 0x0020: return SO_BROADCAST;
        case 0x0100: return SO_OOBINLINE;
        case 0x1001: return SO_SNDBUF;
        case 0x1002: return SO_RCVBUF;
        case 0x1003: return SO_SNDLOWAT;
        case 0x1004: return SO_RCVLOWAT;
        case 0x1005: return SO_SNDTIMEO;
        case 0x1006: return SO_RCVTIMEO;
        default: return -1;
    }
}

}  // namespace

int sock_set_win_option(int fd, int32_t win_option, int32_t value) {
    const int opt = host_option(win_option);
    if (opt < 0) return -1;
    if (opt == SO_SNDTIMEO || opt == SO_RCVTIMEO) {
        // Windows takes a DWORD of milliseconds (0 = wait for ever, as here).
        const int64_t ms = value < 0 ? 0 : value;
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(ms / 1000);
        tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
        return setsockopt(fd, SOL_SOCKET, opt, &tv, sizeof tv);
    }
    const int v = value;
    return setsockopt(fd, SOL_SOCKET, opt, &v, sizeof v);
}

int sock_host_family(int32_t win_family) {
    if (win_family == 2) return AF_INET;
    if (win_family == WIN_AF_INET6) return AF_INET6;
    return win_family;
}
