// Placement of the big zero-initialised arrays (frame buffers, solver
// scratch, the compositor's windows) that a process only touches when it
// uses the feature behind them.
//
// Marked with VANTEL_LARGE_ZERO they are laid out after every other
// zero-initialised variable instead of among them. The few dozen small
// variables that every start touches (the stack pointer, the modes, the
// pools' roots) then share a handful of pages and one page-table page; mixed
// in with 25 MB of arrays they were spread over four 2 MiB stretches, each
// needing its own page-table page, and on a virtual machine that shadows
// page tables a new one costs as much as a few dozen ordinary faults.
// Only for arrays without an initialiser: their pages stay untouched, zero
// and uncommitted until used, as before.
#pragma once

#if defined(__GNUC__) && defined(__ELF__) && defined(__x86_64__)
#define VANTEL_LARGE_ZERO __attribute__((section(".lbss")))
#else
#define VANTEL_LARGE_ZERO
#endif
