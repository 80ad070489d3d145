// Run-time records owned by the interpreter: the try-record stack and the
// frame stack. They start empty at process start and a new run clears nothing.
#pragma once
#include <cstdint>

inline constexpr int32_t TRYSTACK_MAX = 4096;
inline constexpr int32_t FSTACK_MAX = 16384;

// State saved by TRY_V2 and restored by THROW2.
struct TryRecord {
    int32_t handler;  // program index of the handler
    int32_t saved_sp;
    int32_t saved_rsp;
    int32_t saved_callstack_depth;
    int32_t saved_fsp;
    int32_t saved_frame_ptr;
};

extern TryRecord trystack[TRYSTACK_MAX];
extern int32_t tsp;

// Frame stack: frame_ptr saved at FRAME_ENTER and mem_count just after the
// frame was reserved.
extern int32_t fstack[FSTACK_MAX];
extern int32_t fstack_mc[FSTACK_MAX];
extern int32_t fsp;

// Both stacks empty again. Part of vm_reset.
void records_reset();
