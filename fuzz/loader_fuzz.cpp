// KELU text and KELUB files through the loader, the peephole pass and the
// decode cache, as `vantelc run` takes a program before its first step.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "toolchain/decode_cache.h"
#include "toolchain/loader.h"
#include "toolchain/program_array.h"
#include "vm/runtime/vm_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    program_map();
    three_layer_mode = 0;  // a KELUB header may have switched it on
    const std::string path = fuzz_write("program.kelu", data, size);
    const int n = load_kelu(path.c_str());
    if (n > 0) prog_len = peephole_optimize(program, n);
    precompile_program();
    return 0;
}
