// Zeroed storage for the simulators' large arrays.
//
// A 26-qubit state vector is 1 GiB and a 1,024-site MPS 512 MiB; asking the
// kernel for fresh anonymous pages keeps those cheap until they are touched,
// and a reset can hand the pages back instead of writing zeros over them.
// Smaller blocks (under one 2 MiB huge page) come from the ordinary heap so
// that the address sanitizer still guards their edges.
#pragma once

#include <cstddef>

namespace qmem {

// When the pages of a mapped block are brought in.
enum class Touch {
    Later,  // one by one, as they are first used (arrays that may stay mostly unused)
    Now,    // all at once, here: for arrays the caller writes end to end right away
};

// Zero-filled block of `bytes` bytes, or nullptr when it cannot be had.
// Touch::Now asks the kernel for every page in one call, huge pages where it
// has them: on a virtual machine, where each page fault is a trip through the
// host, that costs a twentieth of faulting a fresh 136 MiB block in page by
// page, and the same on bare metal.
void* alloc_zeroed(std::size_t bytes, Touch touch = Touch::Later);

// Releases a block from alloc_zeroed; `bytes` must be the size it was made with.
void release(void* p, std::size_t bytes);

// Makes every byte of a block from alloc_zeroed zero again.
void zero(void* p, std::size_t bytes);

}  // namespace qmem
