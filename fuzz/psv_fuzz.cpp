// PSV dictionary files as a program loads them (NDICT_LOAD_PSV), with key
// and value columns from the first two bytes, on a fresh machine.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "vm/isa/opcode_names.h"

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    fuzz_vm_reset();
    FuzzBytes in(data, size);
    // -1..10: one column outside on either side.
    const int32_t key_col = in.byte() % 12 - 1;
    const int32_t value_col = in.byte() % 12 - 1;
    const std::string path = fuzz_write("dict.psv", in.rest());
    fuzz_vm_push(fuzz_vm_string(path));
    fuzz_vm_push(key_col);
    fuzz_vm_push(value_col);
    fuzz_vm_push(fuzz_vm_op(OP_NDICT_LOAD_PSV));
    fuzz_vm_op(OP_NDICT_SIZE);
    return 0;
}
