// Assembler source through both passes, and the program it writes loaded
// back as a run would load it.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "toolchain/assembler.h"
#include "toolchain/decode_cache.h"
#include "toolchain/loader.h"
#include "toolchain/program_array.h"
#include "vm/runtime/vm_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    program_map();
    three_layer_mode = 0;  // a KELUB header may have switched it on
    const std::string in = fuzz_write("source.asm", data, size);
    const std::string out = fuzz_dir() + "/source.kelu";
    if (compile_file(in.c_str(), out.c_str()) == ASM_OK) {
        const int n = load_kelu(out.c_str());
        if (n > 0) prog_len = peephole_optimize(program, n);
        precompile_program();
    }
    return 0;
}
