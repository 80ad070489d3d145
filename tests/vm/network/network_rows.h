// Shared pieces of the network opcode tests.
#pragma once
#include <unistd.h>

#include <string>
#include <vector>

#include "services/net/socket_table.h"
#include "tests/vm/program_fixture.h"

namespace nettest {

struct OpRow {
    const char* name;
    std::vector<ProgItem> items;
    std::vector<std::string> shown;
};

}  // namespace nettest
