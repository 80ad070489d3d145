// TCP server descriptors and their wrapped form (TLS_WRAP, TLS_HANDSHAKE),
// and the light token, lock, hash and signature opcodes; the TLS client's
// opcodes are in client.cpp, WebSocket framing in websocket.cpp.
// TCP descriptors are host descriptors handed to the program as plain
// integers (not table handles). Every operand is popped before any check;
// sends never raise SIGPIPE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/cube.h"
#include "core/strpool.h"
#include "core/trits.h"
#include "platform/tls/tls_client.h"
#include "services/net/net_io.h"
#include "services/net/socket_table.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// Runs a small TCP server for the interpreted program and supplies short arithmetic opcodes for
// tokens, key mixing and hashing. Every handler pops its operands from the interpreter stack, last
// pushed first, and most push one result, with -1 as the usual failure value. A connection goes
// from listen to accept, then through reads and writes to close, with the descriptor carried by
// the program between opcodes. The wrapped form is the same descriptor plus an offset, so
// wrapping, handshake and wrapped close are integer steps with no record of connections behind
// them. The registration table at the end binds opcodes to handlers.
constexpr int32_t kWrapBase = 10000;
// Largest read in bytes; op_tcp_read sizes its stack buffer from it, so raising it also raises
// stack use.
constexpr int32_t kTcpReadMax = 4095;

void push_text(const char* s) { push_int(str_new(s, std::strlen(s))); }

// ---- TCP server descriptors ------------------------------------------------

void op_tcp_listen() {
    const int32_t port = pop_int();
    // Checked before the narrowing to uint16_t below, which would otherwise turn 65537 into port
    // 1. Port 0 passes and lets the system choose a free port.
    if (port < 0 || port > 65535) return push_int(-1);
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return push_int(-1);
    // Must come before bind, because the option affects whether bind accepts an address still held
    // by old connections.
    sock_set_win_option(fd, WIN_SO_REUSEADDR, 1);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    // Looked up on every listen, so a change in the environment affects later listeners only. Just
    // the first character counts: a value starting with 1 binds to loopback, anything else to all
    // interfaces.
    const char* loop = std::getenv("VANTEL_TCP_LOOPBACK");
    a.sin_addr.s_addr = htonl(loop != nullptr && loop[0] == '1' ? INADDR_LOOPBACK : INADDR_ANY);
    // listen runs only if bind succeeded. Either failure closes the descriptor here, since the
    // program receives -1 and could not close it itself.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 27) != 0) {
        close(fd);
        return push_int(-1);
    }
    push_int(fd);
}

void op_tcp_accept() {
    const int32_t fd = pop_int();
    const int nfd = net_retry([&] { return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC); });
    // A failed accept passes on the negative value from net_retry, which need not be -1, so
    // programs should test for below zero.
    if (nfd < 0) return push_int(nfd);
    const int32_t t = net_rcvtimeo_ms();
    // Both directions get the same limit from net_rcvtimeo_ms, read at accept time; connections
    // already accepted keep the value they were given.
    sock_set_win_option(nfd, WIN_SO_RCVTIMEO, t);
    sock_set_win_option(nfd, WIN_SO_SNDTIMEO, t);
    push_int(nfd);
}

void op_tcp_read() {
    const int32_t max = pop_int();
    const int32_t fd = pop_int();
    if (max <= 0) return push_int(-1);
    char room[kTcpReadMax + 1];
    // Clamps the request to the buffer: 10000 asks for 4095 bytes, 100 asks for 100. The result
    // may be shorter still, since one successful read ends the call.
    const size_t n = static_cast<size_t>(max < kTcpReadMax ? max : kTcpReadMax);
    const ssize_t r = net_retry([&] { return read(fd, room, n); });
    // End of stream and errors, a timeout included, give the same -1, so the program cannot tell
    // them apart.
    if (r <= 0) return push_int(-1);
    push_int(str_new(room, r));
}

void op_tcp_write() {
    const int32_t s = pop_int();
    const int32_t fd = pop_int();
    if (!str_valid(s)) return push_int(-1);
    const ssize_t r = net_write_fd(fd, str_ptr(s), static_cast<size_t>(str_len(s)));
    push_int(r < 0 ? -1 : static_cast<int32_t>(r));
}

// Pushes nothing, unlike op_tls_close2, which leaves a 1; swapping one opcode for the other
// changes the stack depth.
void op_tcp_close() {
    const int32_t fd = pop_int();
    if (fd >= 0) close(fd);
}

void op_tls_wrap() {
    const int32_t fd = pop_int();
    // Added as unsigned so that a huge operand wraps instead of overflowing a signed int.
    // Descriptor 7 becomes 10007.
    push_int(static_cast<int32_t>(static_cast<uint32_t>(fd) + kWrapBase));
}

// Tests the number alone and sends nothing. A failed descriptor of -1 wraps to 9999, falls below
// the base and yields -1, while 10007 yields 1.
void op_tls_handshake() { push_int(pop_int() >= kWrapBase ? 1 : -1); }

void op_tls_close2() {
    const int32_t v = pop_int();
    // Takes the offset off again, so 10007 closes descriptor 7. Values below the base are left
    // alone, and 1 is pushed in both cases.
    if (v >= kWrapBase) close(v - kWrapBase);
    push_int(1);
}

// ---- tokens, locks, hashes --------------------------------------------------

void op_auth_login() {
    const int32_t password = pop_int();
    const int32_t user = pop_int();
    if (!str_valid(password) || !str_valid(user)) return push_int(-1);
    Cube c;
    int_to_cube(&c, user);
    char text[32];
    std::snprintf(text, sizeof text, "tok_%ld", static_cast<long>(trit_hash_cube(&c)) + 100000);
    push_text(text);
}

void op_auth_verify() {
    const int32_t s = pop_int();
    // The order of the tests matters: validity before the length is asked for, and length before
    // memcmp, which would otherwise read past a string shorter than four bytes.
    push_int(str_valid(s) && str_len(s) >= 4 && std::memcmp(str_ptr(s), "tok_", 4) == 0 ? 1 : -1);
}

void op_auth_logout() {
    (void)pop_int();
    push_int(1);
}

void op_lock() {
    Cube key, value, out;
    pop(&key);
    pop(&value);
    // The key is on top of the stack with the value beneath it; op_unlock expects the same order
    // and adds the negated key.
    push(cube_add(&out, &value, &key));
}

void op_unlock() {
    Cube key, value, neg, out;
    pop(&key);
    pop(&value);
    push(cube_add(&out, &value, cube_neg(&neg, &key)));
}

void op_auth_login2() {
    const int32_t password = pop_int();
    const int32_t user = pop_int();
    const uint32_t lu = str_valid(user) ? static_cast<uint32_t>(str_len(user)) : 0;
    const uint32_t lp = str_valid(password) ? static_cast<uint32_t>(str_len(password)) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "tok_%lx", static_cast<unsigned long>((lu * 1000003u + lp) ^ 0xDEADBEEFu));
    push_text(text);
}

void op_firewall_rule() {
    Cube action;
    pop(&action);
    const int32_t port = pop_int();
    const int32_t address = pop_int();
    if (static_cast<int64_t>(mem_count) + 3 < MEM_MAX) {
        // The base moves down as mem_count grows, so records do not overlap: with mem_count 0 a
        // rule takes the cells 200, 199 and 198 below MEM_MAX, and the next starts at 203 below.
        // Changing the record size means changing the limit test, the stores and the increment
        // together.
        const int64_t base = static_cast<int64_t>(MEM_MAX) - 200 - mem_count;
        Cube c;
        cell_store(base, *int_to_cube(&c, address));
        cell_store(base + 1, *int_to_cube(&c, port));
        cell_store(base + 2, action);
        mem_count += 3;
    }
    push_int(1);
}

void op_auth_session() { push_int(str_valid(pop_int()) ? 1 : -1); }

void op_sign2() {
    const int32_t key = pop_int();
    const int32_t data = pop_int();
    if (!str_valid(data)) return push_int(-1);
    const uint32_t seed = str_valid(key) ? static_cast<uint32_t>(key) : 12345u;
    const char* p = str_ptr(data);
    const int32_t n = str_len(data);
    // Unsigned arithmetic makes the hash wrap modulo 2^32. Each byte goes through signed char, so
    // bytes from 0x80 up count as negative on every platform. The text "A" with seed 12345 gives
    // 65 + 12345 = 12410, printed as sig_307a; empty data gives sig_0.
    uint32_t h = 0;
    for (int32_t i = 0; i < n; ++i)
        h = h * 31u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(p[i]))) + seed;
    char text[32];
    std::snprintf(text, sizeof text, "sig_%lx", static_cast<unsigned long>(h));
    push_text(text);
}

void op_verify() {
    (void)pop_int();
    (void)pop_int();
    push_int(str_valid(pop_int()) ? 1 : -1);
}

void op_hash() {
    Cube c;
    pop(&c);
    push_int(trit_hash_cube(&c));
}

// Computed from pc alone, in unsigned arithmetic so that the product wraps rather than overflowing
// a signed int.
void op_salt() { push_int(static_cast<int32_t>(static_cast<uint32_t>(pc) * 1284865837u + 1u)); }

}  // namespace

VANTEL_FAMILY(tls) {
    family.add(OP_TCP_LISTEN, op_tcp_listen);
    family.add(OP_TCP_ACCEPT, op_tcp_accept);
    family.add(OP_TCP_READ, op_tcp_read);
    family.add(OP_TCP_WRITE, op_tcp_write);
    family.add(OP_TCP_CLOSE, op_tcp_close);
    family.add(OP_TLS_WRAP, op_tls_wrap);
    family.add(OP_TLS_HANDSHAKE, op_tls_handshake);
    // The read and write opcodes of the TLS group share the plain TCP handlers, so a change to
    // either handler affects both groups.
    family.add(OP_TLS_READ2, op_tcp_read);
    family.add(OP_TLS_WRITE2, op_tcp_write);
    family.add(OP_AUTH_LOGIN, op_auth_login);
    family.add(OP_AUTH_VERIFY, op_auth_verify);
    family.add(OP_AUTH_LOGOUT, op_auth_logout);
    family.add(OP_TLS_CLOSE2, op_tls_close2);
    family.add(OP_LOCK, op_lock);
    family.add(OP_UNLOCK, op_unlock);
    family.add(OP_AUTH_LOGIN2, op_auth_login2);
    family.add(OP_FIREWALL_RULE, op_firewall_rule);
    family.add(OP_AUTH_SESSION, op_auth_session);
    family.add(OP_SIGN2, op_sign2);
    family.add(OP_VERIFY, op_verify);
    family.add(OP_HASH, op_hash);
    family.add(OP_SALT, op_salt);
}
