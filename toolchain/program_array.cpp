#include "toolchain/program_array.h"

#include <link.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <cstdint>

#include "core/memory.h"
#include "vm/runtime/vm_state.h"

namespace {

constexpr size_t kProgramBytes = static_cast<size_t>(PROGRAM_MAX) * sizeof(Cube);

int highest_end(dl_phdr_info* info, size_t, void* data) {
    auto* top = static_cast<uintptr_t*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD) continue;
        const uintptr_t end = info->dlpi_addr + ph.p_vaddr + ph.p_memsz;
        if (end > *top) *top = end;
    }
    return 0;
}

// Where the program array should start: right after the highest object the
// dynamic loader mapped (the loader itself, whose data the process has
// already written). A small program then lies in page-table pages that exist
// already; anywhere else its first page needs a fresh page-middle and
// page-table page, and on a virtual machine that shadows page tables each of
// those costs as much as a dozen data pages, a few percent of the whole start.
// 0 (no preference) when the room above the objects is not clearly beyond
// the stack's reach, so the stack can always grow to its limit.
uintptr_t program_hint() {
    uintptr_t top = 0;
    dl_iterate_phdr(highest_end, &top);
    if (top == 0) return 0;
    const uintptr_t page = 4096;
    const uintptr_t start = (top + page - 1) & ~(page - 1);
    rlimit rl{};
    if (getrlimit(RLIMIT_STACK, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 0;
    int here = 0;
    const auto sp = reinterpret_cast<uintptr_t>(&here);
    // The stack's limit, the kernel's guard gap and a margin of 1 GiB.
    const uintptr_t reach = static_cast<uintptr_t>(rl.rlim_cur) + (uintptr_t{1} << 30);
    if (sp < start || sp - start < kProgramBytes || sp - start - kProgramBytes < reach) return 0;
    return start;
}

}  // namespace

int program_map() {
    if (program == nullptr) {
        // Lazily mapped like every big cube array (mem_map_cubes); the hint
        // only chooses where, and the kernel ignores it when that room is taken.
        void* p = mmap(reinterpret_cast<void*>(program_hint()), kProgramBytes, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        program = p == MAP_FAILED ? nullptr : static_cast<Cube*>(p);
        // The loader fills the array front to back: large pages take one fault
        // per 2 MiB instead of one per 4 KiB. Only a hint; failure changes nothing.
        if (program != nullptr) madvise(program, kProgramBytes, MADV_HUGEPAGE);
    }
    return program != nullptr ? 1 : 0;
}
