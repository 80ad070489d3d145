#include "toolchain/program_array.h"

#include <sys/mman.h>

#include "core/memory.h"
#include "vm/runtime/vm_state.h"

int program_map() {
    if (program == nullptr) {
        program = mem_map_cubes(PROGRAM_MAX);
        // The loader fills the array front to back: large pages take one fault
        // per 2 MiB instead of one per 4 KiB. Only a hint; failure changes nothing.
        if (program != nullptr) madvise(program, static_cast<size_t>(PROGRAM_MAX) * sizeof(Cube), MADV_HUGEPAGE);
    }
    return program != nullptr ? 1 : 0;
}
