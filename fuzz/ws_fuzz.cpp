// WebSocket traffic as the server opcodes read it: the input is the bytes a
// peer sends over a local socket pair (first an upgrade request for
// WS_UPGRADE, then frames for WS_READ until the peer's bytes run out).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vm/isa/opcode_names.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    fuzz_vm_reset();
    FuzzBytes in(data, size);
    const std::string_view request = in.piece(2048);
    const std::string_view frames = in.rest();

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    // The whole input fits the socket buffer; the peer then hangs up, so a
    // read past the end sees end of stream instead of waiting.
    for (size_t at = 0; at < frames.size();) {
        const ssize_t n = write(pair[1], frames.data() + at, frames.size() - at);
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    shutdown(pair[1], SHUT_WR);

    fuzz_vm_push(pair[0]);
    fuzz_vm_push(fuzz_vm_string(request));
    fuzz_vm_op(OP_WS_UPGRADE);
    for (int frame = 0; frame < 64; ++frame) {
        fuzz_vm_push(pair[0]);
        if (fuzz_vm_op(OP_WS_READ) == -1) break;
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
