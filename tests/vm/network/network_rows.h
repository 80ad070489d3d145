// Shared pieces of the network opcode tests.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "services/net/socket_table.h"
#include "tests/vm/program_fixture.h"

namespace nettest {

// Closes whatever earlier rows left in the socket table and marks it unset,
// so every row starts as a fresh process does.
inline void reset_socket_table() {
    if (sock_init_done) {
        for (int32_t& e : sock_fds) {
            if (e >= 0) close(e);
            e = -1;
        }
    }
    for (int32_t& e : sock_fds) e = 0;
    sock_init_done = 0;
}

struct OpRow {
    const char* name;
    std::vector<ProgItem> items;
    std::vector<std::string> shown;
};

}  // namespace nettest
