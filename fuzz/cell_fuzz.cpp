// Cell files as a program loads them (CELL_LOAD), on a fresh machine.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vm/isa/opcode_names.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    fuzz_vm_reset();
    const std::string path = fuzz_write("cells.cel", data, size);
    fuzz_vm_push(fuzz_vm_string(path));
    fuzz_vm_op(OP_CELL_LOAD);
    return 0;
}
