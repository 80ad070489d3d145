// Sockets, name resolution, datagrams and file sending. A socket operand is
// a handle 0..127 of the socket table; every operand is popped before any
// check, and a refused operand pushes -1 and touches no socket. Addresses are
// IPv4; sends never raise SIGPIPE.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/bytebuf.h"
#include "core/large_data.h"
#include "core/strpool.h"
#include "services/net/net_io.h"
#include "services/net/socket_table.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// Upper limit of one receive. op_sock_recv and recv_into_buffer cut a larger request down to it,
// while op_udp_recvfrom and op_udp_buf_recvfrom refuse one: a max of 100000 reads up to 65536
// bytes in the former and gives -1 in the latter.
constexpr int32_t kRecvMax = 65536;
constexpr size_t kFileChunk = 65536;

// Sender of the last datagram that op_udp_buf_recvfrom took in, as "ip:port". It is empty until
// the first success, and a failed receive leaves the earlier sender in place.
char udp_last_from[64] = "";

// Receive room shared by the receiving opcodes (only the VM thread runs them).
VANTEL_LARGE_ZERO unsigned char recv_room[kRecvMax];

// Turns a buffer handle into its slot index, or -1. The subtraction is done in 64 bits so that a
// very negative handle cannot overflow into the valid range; a slot without data counts as no
// buffer.
int32_t buf_slot(int32_t handle) {
    const int64_t slot = static_cast<int64_t>(handle) - BUF_HANDLE_BASE;
    if (slot < 0 || slot >= BUF_SLOTS || buf_data[slot] == nullptr) return -1;
    return static_cast<int32_t>(slot);
}

void push_text(const char* s) { push_int(str_new(s, std::strlen(s))); }

// "%s:%d" of an IPv4 sender into a 64-byte room.
void format_peer(const sockaddr_in& a, char out[64]) {
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    std::snprintf(out, 64, "%s:%d", ip, ntohs(a.sin_port));
}

// "ip:port" split at its last ':' (text up to 63 bytes). Without a ':' the
// address and port stay 0. False for a port no datagram can carry.
bool split_ip_port(int32_t h, sockaddr_in* out) {
    char text[64];
    str_to_cstr(h, text, sizeof text);
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    char* colon = std::strrchr(text, ':');
    if (colon == nullptr) return true;
    *colon = '\0';
    int32_t port = 0;
    if (!net_parse_port(colon + 1, &port)) return false;
    // inet_addr reads numeric addresses only, so no name lookup happens here. Its result is
    // already in network byte order, unlike the port, which needs htons.
    out->sin_addr.s_addr = inet_addr(text);
    out->sin_port = htons(static_cast<uint16_t>(port));
    return true;
}

// Returns sendto's own result; callers fold a negative one into -1 before pushing it.
ssize_t send_to(int fd, const void* data, size_t n, const sockaddr_in& to) {
    return sendto(fd, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// ---- handlers --------------------------------------------------------------

void op_sock_new() {
    // Operands come off the stack in reverse: the program pushes family first, then type. The
    // other handlers pop in the same way, last operand first.
    const int32_t type = pop_int();
    const int32_t family = pop_int();
    // Close-on-exec: host programs started by other opcodes must not keep
    // the program's sockets open.
    const int fd = socket(sock_host_family(family), type | SOCK_CLOEXEC, 0);
    // push_int returns nothing, so returning its call refuses the operation and leaves the handler
    // in one statement.
    if (fd < 0) return push_int(-1);
    const int32_t slot = sock_alloc(fd);
    // Without a table entry no handle would refer to the descriptor, so it is closed here to avoid
    // a leak. The negative slot then becomes the program's answer.
    if (slot < 0) close(fd);
    push_int(slot);
}

void op_sock_bind() {
    const int32_t port = pop_int();
    const int32_t addr = pop_int();
    const int fd = sock_lookup(pop_int());
    // The range is checked before the cast to 16 bits, which would otherwise turn port 65536 into
    // 0.
    if (fd < 0 || port < 0 || port > 65535) return push_int(-1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (str_valid(addr)) {
        char text[256];
        str_to_cstr(addr, text, sizeof text);
        if (std::strcmp(text, "0.0.0.0") != 0) a.sin_addr.s_addr = inet_addr(text);
    }
    // Address reuse has to be set before bind, since bind is the call that consults it.
    sock_set_win_option(fd, WIN_SO_REUSEADDR, 1);
    push_int(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 1 : -1);
}

void op_sock_listen() {
    const int32_t backlog = pop_int();
    const int fd = sock_lookup(pop_int());
    if (fd < 0) return push_int(-1);
    push_int(listen(fd, backlog) == 0 ? 1 : -1);
}

void op_sock_accept() {
    const int fd = sock_lookup(pop_int());
    if (fd < 0) return push_int(-1);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // accept4 sets close-on-exec on the new descriptor in the same step; an accepted socket does
    // not inherit that flag from the listening one.
    const int nfd = net_retry([&] { return accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC); });
    if (nfd < 0) return push_int(-1);
    const int32_t slot = sock_alloc(nfd);
    // With no free entry the accepted connection is dropped at once, and the program sees the
    // negative slot.
    if (slot < 0) close(nfd);
    push_int(slot);
}

void op_sock_connect() {
    const int32_t port = pop_int();
    const int32_t host = pop_int();
    const int fd = sock_lookup(pop_int());
    if (fd < 0 || !str_valid(host) || port < 0 || port > 65535) return push_int(-1);
    char text[256];
    str_to_cstr(host, text, sizeof text);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The host is resolved as a name first; inet_addr reads the text as a numeric address only if
    // that fails.
    if (!net_resolve_ipv4(text, &a.sin_addr)) a.sin_addr.s_addr = inet_addr(text);
    const int rc = net_retry([&] { return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a); });
    push_int(rc == 0 ? 1 : -1);
}

void op_sock_send() {
    const int32_t s = pop_int();
    const int fd = sock_lookup(pop_int());
    if (fd < 0 || !str_valid(s)) return push_int(-1);
    const ssize_t r = net_send(fd, str_ptr(s), static_cast<size_t>(str_len(s)));
    push_int(r < 0 ? -1 : static_cast<int32_t>(r));
}

void op_sock_recv() {
    const int32_t max = pop_int();
    const int fd = sock_lookup(pop_int());
    if (fd < 0 || max <= 0) return push_int(-1);
    const size_t n = static_cast<size_t>(max < kRecvMax ? max : kRecvMax);
    const ssize_t r = net_retry([&] { return recv(fd, recv_room, n, 0); });
    // Zero bytes, which on a stream means the peer has closed, is answered with -1 just like an
    // error, so the program cannot tell the two apart.
    if (r <= 0) return push_int(-1);
    push_int(str_new(reinterpret_cast<const char*>(recv_room), r));
}

void op_sock_close() {
    const int32_t h = pop_int();
    // This handler reads sock_fds directly instead of going through sock_lookup, so it makes sure
    // the table is set up first.
    sock_table_init();
    if (h < 0 || h >= SOCK_SLOTS) return;
    if (sock_fds[h] >= 0) close(sock_fds[h]);
    // Clearing the entry makes a second close of the same handle harmless. Otherwise it could
    // close an unrelated descriptor that had been given the same number. Nothing is pushed in any
    // case.
    sock_fds[h] = -1;
}

void op_sock_opt() {
    const int32_t value = pop_int();
    const int32_t option = pop_int();
    const int fd = sock_lookup(pop_int());
    if (fd < 0) return push_int(-1);
    sock_set_win_option(fd, option, value);
    push_int(1);
}

void op_sock_poll() {
    (void)pop_int();
    push_int(sock_lookup(pop_int()) < 0 ? -1 : 0);
}

void op_sock_send_buf() {
    const int32_t slot = buf_slot(pop_int());
    const int fd = sock_lookup(pop_int());
    if (fd < 0 || slot < 0) return push_int(-1);
    // buf_len decides how much goes out, so a buffer filled by recv_into_buffer sends just the
    // bytes that were received.
    const ssize_t r = net_send(fd, buf_data[slot], static_cast<size_t>(buf_len[slot]));
    push_int(r < 0 ? -1 : static_cast<int32_t>(r));
}

// One receive into a new buffer of min(max, 65536) bytes; from, when given,
// receives the sender. The buffer handle, or -1 (buffer freed).
int32_t recv_into_buffer(int fd, int32_t max, sockaddr_in* from) {
    // Callers have already refused a max below 1, so n is 1 to 65536 here.
    const int32_t n = max < kRecvMax ? max : kRecvMax;
    const int32_t slot = buf_alloc(n);
    if (slot < 0) return -1;
    socklen_t len = sizeof(sockaddr_in);
    const ssize_t r = net_retry([&] {
        // When from is null the length pointer must be null too; recvfrom then reports no sender,
        // which is what op_sock_recv_buf wants.
        return recvfrom(fd, buf_data[slot], static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(from),
                        from != nullptr ? &len : nullptr);
    });
    if (r <= 0) {
        // buf_free takes a handle while buf_alloc returns a slot, so the base is added back.
        // Freeing here keeps failed receives from using up buffer slots.
        buf_free(BUF_HANDLE_BASE + slot);
        return -1;
    }
    // The length shrinks to what arrived: a request for 4096 bytes that gets 120 leaves buf_len at
    // 120.
    buf_len[slot] = static_cast<int32_t>(r);
    return BUF_HANDLE_BASE + slot;
}

void op_sock_recv_buf() {
    const int32_t max = pop_int();
    const int fd = sock_lookup(pop_int());
    if (fd < 0 || max <= 0) return push_int(-1);
    push_int(recv_into_buffer(fd, max, nullptr));
}

void op_sock_nonblock() {
    const int fd = sock_lookup(pop_int());
    if (fd < 0) return push_int(-1);
    vantel_fcntl(fd, VANTEL_F_GETFL);
    vantel_fcntl(fd, VANTEL_F_SETFL, VANTEL_O_NONBLOCK);
    push_int(1);
}

void op_sock_peer() {
    const int fd = sock_lookup(pop_int());
    if (fd < 0) return push_int(-1);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // An unconnected socket fails in getpeername. A peer of another family is refused because its
    // address cannot be read through sockaddr_in.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET) return push_int(-1);
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    push_text(ip);
}

void op_dns_resolve() {
    const int32_t host = pop_int();
    if (!str_valid(host)) return push_int(-1);
    char text[256];
    str_to_cstr(host, text, sizeof text);
    in_addr addr{};
    if (!net_resolve_ipv4(text, &addr)) return push_int(-1);
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &addr, ip, sizeof ip);
    push_text(ip);
}

void op_udp_recvfrom() {
    const int32_t max = pop_int();
    const int fd = sock_lookup(pop_int());
    // Success pushes three values, so failure pushes three as well; the program finds the same
    // stack depth either way.
    const auto fail = [] {
        for (int i = 0; i < 3; ++i) push_int(-1);
    };
    if (fd < 0 || max < 1 || max > kRecvMax) return fail();
    sockaddr_in from{};
    // recvfrom reads len as the room available for the address, so it must hold the size before
    // the call.
    socklen_t len = sizeof from;
    const ssize_t r = net_retry(
        [&] { return recvfrom(fd, recv_room, static_cast<size_t>(max), 0, reinterpret_cast<sockaddr*>(&from), &len); });
    if (r <= 0) return fail();
    int32_t data = str_new(reinterpret_cast<const char*>(recv_room), r);
    // The data string is not on the stack yet while the sender string is created, so it is pinned
    // across that second str_new.
    StrPin pin(data);
    char peer[64];
    format_peer(from, peer);
    const int32_t sender = str_new(peer, std::strlen(peer));
    // The byte count ends up on top, with the sender below it and the data lowest.
    push_int(data);
    push_int(sender);
    push_int(static_cast<int32_t>(r));
}

void op_udp_sendto() {
    const int32_t addr = pop_int();
    const int32_t data = pop_int();
    const int fd = sock_lookup(pop_int());
    sockaddr_in to{};
    // The order of the tests matters: split_ip_port runs only once addr is known to be a string,
    // and it fills in the destination used below.
    if (fd < 0 || !str_valid(data) || !str_valid(addr) || !split_ip_port(addr, &to)) return push_int(-1);
    const ssize_t r = send_to(fd, str_ptr(data), static_cast<size_t>(str_len(data)), to);
    push_int(r < 0 ? -1 : static_cast<int32_t>(r));
}

void op_multicast() {
    const int32_t msg = pop_int();
    const int32_t port = pop_int();
    const int32_t group = pop_int();
    // The send uses a socket of its own that never enters the socket table, so each way out after
    // this point has to close it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return push_int(-1);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    char text[64];
    str_to_cstr(group, text, sizeof text);
    if (!str_valid(group) || !str_valid(msg) || port < 0 || port > 65535 ||
        inet_pton(AF_INET, text, &to.sin_addr) != 1) {
        close(fd);
        return push_int(-1);
    }
    to.sin_port = htons(static_cast<uint16_t>(port));
    const ssize_t r = send_to(fd, str_ptr(msg), static_cast<size_t>(str_len(msg)), to);
    close(fd);
    push_int(r < 0 ? -1 : static_cast<int32_t>(r));
}

void op_broadcast() {
    const int32_t msg = pop_int();
    const int32_t port = pop_int();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        // The system refuses a send to the broadcast address unless this option is set on the
        // socket first.
        sock_set_win_option(fd, WIN_SO_BROADCAST, 1);
        if (str_valid(msg) && port >= 0 && port <= 65535) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
            to.sin_port = htons(static_cast<uint16_t>(port));
            (void)send_to(fd, str_ptr(msg), static_cast<size_t>(str_len(msg)), to);
        }
        close(fd);
    }
    // Pushed whatever happened above, so the 1 does not tell whether a datagram went out.
    push_int(1);
}

void op_ping() {
    const int32_t addr = pop_int();
    if (!str_valid(addr)) return push_int(-1);
    char text[64];
    str_to_cstr(addr, text, sizeof text);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    if (inet_pton(AF_INET, text, &to.sin_addr) != 1) return push_int(-1);
    timespec t0{}, t1{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return push_int(-1);
    vantel_fcntl(fd, VANTEL_F_SETFL, VANTEL_O_NONBLOCK);
    (void)connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    close(fd);
    // The nanosecond difference may be negative and is balanced by the seconds: from 1.9 s to 2.1
    // s gives 1000 - 800 = 200 ms.
    const uint32_t ms =
        static_cast<uint32_t>(static_cast<int64_t>(t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000);
    push_int(static_cast<int32_t>(ms));
}

void op_udp_buf_recvfrom() {
    const int32_t max = pop_int();
    const int fd = sock_lookup(pop_int());
    if (fd < 0 || max < 1 || max > kRecvMax) return push_int(-1);
    sockaddr_in from{};
    const int32_t h = recv_into_buffer(fd, max, &from);
    if (h >= 0) format_peer(from, udp_last_from);
    push_int(h);
}

void op_udp_last_from() { push_text(udp_last_from); }

void op_udp_buf_sendto() {
    // The buffer is on top and the address below it, the reverse of op_udp_sendto, where the
    // address is on top.
    const int32_t slot = buf_slot(pop_int());
    const int32_t addr = pop_int();
    const int fd = sock_lookup(pop_int());
    sockaddr_in to{};
    if (fd < 0 || slot < 0 || !str_valid(addr) || !split_ip_port(addr, &to)) return push_int(-1);
    const ssize_t r = send_to(fd, buf_data[slot], static_cast<size_t>(buf_len[slot]), to);
    push_int(r < 0 ? -1 : static_cast<int32_t>(r));
}

// Sends up to length bytes of the file from offset (length < 0: to the end)
// to fd. The bytes that reached fd, or -1 when the file cannot be read or
// the first write already failed; a failed write ends the transfer, so what
// was counted is exactly what went out.
int64_t send_file(int fd, int32_t path, int64_t offset, int64_t length) {
    std::string p;
    if (!net_path_of(path, &p)) return -1;
    FILE* f = std::fopen(p.c_str(), "rb");
    if (f == nullptr) return -1;
    // Seeking past the end of a file succeeds; the first read then finds nothing and the result is
    // 0, not -1.
    if (offset > 0 && fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0) {
        std::fclose(f);
        return -1;
    }
    // Static, so the 64 KiB stay off the stack; calls share it, which means send_file must not run
    // on two threads at once.
    static unsigned char chunk[kFileChunk];
    int64_t total = 0;
    bool failed = false;
    while (!failed && (length < 0 || total < length)) {
        size_t want = kFileChunk;
        // Limits the last read to what is left: a length of 100000 reads 65536 bytes, then 34464.
        // The sign test comes first because a negative length means no limit.
        if (length >= 0 && static_cast<uint64_t>(length - total) < want) want = static_cast<size_t>(length - total);
        const size_t got = std::fread(chunk, 1, want, f);
        // End of file and a read error both stop here, and the bytes sent so far are still
        // reported.
        if (got == 0) break;
        size_t done = 0;
        // One write may take only part of the chunk, so the rest is offered again until all of it
        // is out or a write fails.
        while (done < got) {
            const ssize_t w = net_write_fd(fd, chunk + done, got - done);
            if (w <= 0) {
                failed = true;
                break;
            }
            done += static_cast<size_t>(w);
        }
        // Adds done rather than got, so a chunk that was cut short counts only its written part.
        total += static_cast<int64_t>(done);
    }
    std::fclose(f);
    // If the second chunk fails after 1000 bytes, the result is 65536 + 1000 = 66536; -1 is left
    // for a failure with nothing sent.
    return failed && total == 0 ? -1 : total;
}

// Program integers are 32 bits wide, so a 3 GiB transfer reports 2147483647 instead of wrapping to
// a negative number. The -1 of a failure passes through unchanged.
int32_t clamp_total(int64_t t) { return t > INT32_MAX ? INT32_MAX : static_cast<int32_t>(t); }

void op_file_socket_send() {
    const int32_t path = pop_int();
    const int32_t fd = pop_int();
    push_int(clamp_total(send_file(fd, path, 0, -1)));
}

void op_file_socket_send_range() {
    const int32_t length = pop_int();
    const int32_t offset = pop_int();
    const int32_t path = pop_int();
    const int32_t fd = pop_int();
    // A negative length must be refused here, because send_file would take it as "to the end of
    // the file".
    if (offset < 0 || length < 0) return push_int(-1);
    push_int(clamp_total(send_file(fd, path, offset, length)));
}

}  // namespace

// Ties each opcode to its handler. The handlers are local to this file, so one that is not added
// here cannot be reached by a program.
VANTEL_FAMILY(net) {
    family.add(OP_SOCK_NEW, op_sock_new);
    family.add(OP_SOCK_BIND, op_sock_bind);
    family.add(OP_SOCK_LISTEN, op_sock_listen);
    family.add(OP_SOCK_ACCEPT, op_sock_accept);
    family.add(OP_SOCK_CONNECT, op_sock_connect);
    family.add(OP_SOCK_SEND, op_sock_send);
    family.add(OP_SOCK_RECV, op_sock_recv);
    family.add(OP_SOCK_CLOSE, op_sock_close);
    family.add(OP_SOCK_OPT, op_sock_opt);
    family.add(OP_SOCK_POLL, op_sock_poll);
    family.add(OP_SOCK_SEND_BUF, op_sock_send_buf);
    family.add(OP_SOCK_RECV_BUF, op_sock_recv_buf);
    family.add(OP_SOCK_NONBLOCK, op_sock_nonblock);
    family.add(OP_SOCK_PEER, op_sock_peer);
    family.add(OP_DNS_RESOLVE, op_dns_resolve);
    family.add(OP_UDP_RECVFROM, op_udp_recvfrom);
    family.add(OP_UDP_SENDTO, op_udp_sendto);
    family.add(OP_MULTICAST, op_multicast);
    family.add(OP_BROADCAST, op_broadcast);
    family.add(OP_PING, op_ping);
    family.add(OP_UDP_BUF_RECVFROM, op_udp_buf_recvfrom);
    family.add(OP_UDP_LAST_FROM, op_udp_last_from);
    family.add(OP_UDP_BUF_SENDTO, op_udp_buf_sendto);
    family.add(OP_FILE_SOCKET_SEND, op_file_socket_send);
    family.add(OP_FILE_SOCKET_SEND_RANGE, op_file_socket_send_range);
}
