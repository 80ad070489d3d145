// Server-side WebSocket framing over plain sockets: no TLS here (the family
// tag, tls, covers TCP, TLS, WebSocket and token opcodes alike). A socket
// operand that names a socket-table handle in use means that handle's
// descriptor; any other value is taken as a host descriptor itself, so table
// sockets and raw TCP descriptors both work.
#include <sys/socket.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/strpool.h"
#include "services/net/net_io.h"
#include "services/net/socket_table.h"
#include "services/net/ws_accept.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

// Answers the WebSocket opening handshake and then translates between frames on a socket and
// strings in the program. Handlers that do I/O first resolve their socket operand through ws_fd.
// Reading strips the header and mask from one frame, while data writes and control frames build an
// unmasked header and send it. No handshake state is kept here, so the program itself must upgrade
// a connection before exchanging frames on it.
constexpr size_t kKeyMax = 60;
constexpr size_t kFrameMax = 32768;
// The most a 16-bit length field can hold, which is why send_frame has no 8-byte length form.
constexpr int32_t kWsPayloadMax = 65535;

int ws_fd(int32_t v) {
    sock_table_init();
    // The range test guards the array index. With slot 5 in use, operand 5 means sock_fds[5]; with
    // it free, 5 is used as the descriptor itself.
    if (v >= 0 && v < SOCK_SLOTS && sock_fds[v] >= 0) return sock_fds[v];
    return v;
}

void op_ws_upgrade() {
    const int32_t req = pop_int();
    const int fd = ws_fd(pop_int());
    if (!str_valid(req)) return push_int(-1);
    static const char kHeader[] = "Sec-WebSocket-Key: ";
    const char* at = std::strstr(str_ptr(req), kHeader);
    if (at == nullptr) return push_int(-1);
    // sizeof counts the terminating NUL, so subtracting 1 lands on the first character of the key.
    const char* key = at + sizeof kHeader - 1;
    size_t len = 0;
    while (len < kKeyMax && key[len] != '\0' && key[len] != '\r') ++len;
    // The accept value is Base64 of a 20-byte SHA-1 digest: 28 characters plus the NUL that %s
    // relies on.
    char accept[29];
    ws_accept_value(key, len, accept);
    char reply[512];
    const int n = std::snprintf(reply, sizeof reply,
                                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n",
                                accept);
    push_int(net_send(fd, reply, static_cast<size_t>(n)) > 0 ? 1 : -1);
}

// Pushes a string handle for a payload, 0 for a close frame and -1 when the header, extended
// length or mask is cut short. Fields are read in wire order, as each decides what follows.
void op_ws_read() {
    const int fd = ws_fd(pop_int());
    unsigned char hdr[2];
    if (net_recv_all(fd, hdr, 2) < 2) return push_int(-1);
    // The top bit of this byte is the mask flag, tested further down; the low seven bits are the
    // length or a marker for a longer field.
    uint64_t length = hdr[1] & 0x7F;
    if (length == 126) {
        unsigned char ext[2] = {0, 0};
        if (net_recv_all(fd, ext, 2) < 2) return push_int(-1);
        // High byte first: 0x01 0x2C gives 300.
        length = static_cast<uint64_t>(ext[0]) << 8 | ext[1];
    } else if (length == 127) {
        unsigned char ext[8] = {};
        if (net_recv_all(fd, ext, 8) < 8) return push_int(-1);
        length = static_cast<uint64_t>(ext[6]) << 8 | ext[7];
    }
    const size_t n = length < kFrameMax ? static_cast<size_t>(length) : kFrameMax;
    // Stays zero for an unmasked frame, so the XOR loop leaves that payload unchanged.
    unsigned char mask[4] = {0, 0, 0, 0};
    if ((hdr[1] & 0x80) != 0 && net_recv_all(fd, mask, 4) < 4) return push_int(-1);
    // The extra byte keeps the vector from being empty, so data() is a usable pointer even for a
    // zero-length frame.
    std::vector<unsigned char> payload(n + 1, 0);
    // A peer that stops mid-frame yields the bytes that did arrive.
    const size_t got = n > 0 ? net_recv_all(fd, payload.data(), n) : 0;
    for (size_t i = 0; i < got; ++i) payload[i] ^= mask[i % 4];
    // Tested only after the payload has been read, so the body of a close frame does not stay in
    // the stream.
    if ((hdr[0] & 0x0F) == 8) return push_int(0);
    push_int(str_new(reinterpret_cast<const char*>(payload.data()), got));
}

// Expects the data on top and the socket beneath. A full send pushes header plus payload bytes: 5
// bytes of text give 7, and 300 give 304.
void send_frame(unsigned char first) {
    const int32_t data = pop_int();
    const int fd = ws_fd(pop_int());
    if (!str_valid(data) || str_len(data) > kWsPayloadMax) return push_int(-1);
    const int32_t len = str_len(data);
    unsigned char hdr[4] = {first, 0, 0, 0};
    size_t hlen = 2;
    if (len <= 125) {
        hdr[1] = static_cast<unsigned char>(len);
    } else {
        // The marker 126 announces a two-byte length, high byte first: 300 is sent as 126, 1, 44.
        hdr[1] = 126;
        hdr[2] = static_cast<unsigned char>(len >> 8);
        hdr[3] = static_cast<unsigned char>(len & 0xFF);
        hlen = 4;
    }
    const ssize_t h = net_send(fd, hdr, hlen);
    if (h <= 0) return push_int(static_cast<int32_t>(h));
    const ssize_t p = net_send(fd, str_ptr(data), static_cast<size_t>(len));
    push_int(static_cast<int32_t>(h + (p < 0 ? -1 : p)));
}

// The high bit marks a final frame and the low four bits hold the opcode, 1 for text and 2 for
// binary, so each message goes out as one frame.
void op_ws_write() { send_frame(0x81); }
void op_ws_binary() { send_frame(0x82); }

// Reduces the byte count to 1 or -1, unlike send_frame, which reports bytes.
void send_control(int fd, const unsigned char* bytes, size_t n) { push_int(net_send(fd, bytes, n) > 0 ? 1 : -1); }

void op_ws_close() {
    const int32_t code = pop_int();
    const int fd = ws_fd(pop_int());
    // The second byte is the payload length, followed by the status code high byte first: 1000
    // becomes 0x03 0xE8. Only the frame is sent; the descriptor stays open.
    const unsigned char frame[4] = {0x88, 0x02, static_cast<unsigned char>((code >> 8) & 0xFF),
                                    static_cast<unsigned char>(code & 0xFF)};
    send_control(fd, frame, 4);
}

void op_ws_ping() {
    const unsigned char frame[2] = {0x89, 0x00};
    send_control(ws_fd(pop_int()), frame, 2);
}

void op_ws_pong() {
    // Opcode 10 with the final bit set and an empty payload; no data from a received ping is
    // echoed.
    const unsigned char frame[2] = {0x8A, 0x00};
    send_control(ws_fd(pop_int()), frame, 2);
}

void op_ws_status() {
    (void)pop_int();
    push_int(1);
}

}  // namespace

VANTEL_FAMILY_PART(tls, websocket) {
    family.add(OP_WS_UPGRADE, op_ws_upgrade);
    family.add(OP_WS_READ, op_ws_read);
    family.add(OP_WS_WRITE, op_ws_write);
    family.add(OP_WS_CLOSE, op_ws_close);
    family.add(OP_WS_PING, op_ws_ping);
    family.add(OP_WS_PONG, op_ws_pong);
    family.add(OP_WS_BINARY, op_ws_binary);
    family.add(OP_WS_STATUS, op_ws_status);
}
