// Zeroed storage for the simulators' large arrays.
//
// A 26-qubit state vector is 1 GiB and a 1,024-site MPS 512 MiB; asking the
// kernel for fresh anonymous pages keeps those cheap until they are touched,
// and a reset can hand the pages back instead of writing zeros over them.
// Smaller blocks come from the ordinary heap so that the address sanitizer
// still guards their edges.
#pragma once

#include <cstddef>

namespace qmem {

// Zero-filled block of `bytes` bytes, or nullptr when it cannot be had.
void *alloc_zeroed(std::size_t bytes);

// Releases a block from alloc_zeroed; `bytes` must be the size it was made with.
void release(void *p, std::size_t bytes);

// Makes every byte of a block from alloc_zeroed zero again.
void zero(void *p, std::size_t bytes);

}  // namespace qmem
