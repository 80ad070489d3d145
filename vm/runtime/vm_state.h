// Run state of the virtual machine: the program, the step counter, the two
// stacks, the call-frame record and the launcher flags. Every subsystem that
// runs or inspects a program reads these; they are defined once, in
// vm_state.cpp, and start zeroed at process start (a new run clears nothing).
#pragma once
#include <cstdint>

#include "core/cube.h"

inline constexpr int32_t STACK_MAX = 16384;      // data stack entries
inline constexpr int32_t RSTACK_MAX = 16384;     // return stack entries
inline constexpr int32_t CALLSTACK_MAX = 16384;  // call-frame records
inline constexpr int32_t BREAKPOINT_MAX = 27;
inline constexpr int32_t PROFILED_OPCODES = 729; // opcodes 0..728 are counted

// One entry of the call-frame record printed by error reports.
struct CallFrame {
    int32_t return_pc;  // pc at the call (already past the call instruction)
    int32_t target;     // call target
    int32_t frame_ptr;  // frame_ptr at the call
};

// Program and step.
extern Cube* program;                 // program array (the launcher allocates it)
extern int32_t prog_len;              // cubes loaded
extern int32_t pc;                    // index of the next program cube
extern int32_t running;               // cleared by HALT and fatal opcodes
// 64-bit so long runs never wrap into negative totals or percentages.
extern uint64_t total_ops_executed;

// Data stack: index 0 is the bottom; sp is the depth and the next free slot.
extern Cube stack[STACK_MAX];
extern int32_t sp;
// Pushes refused because the stack was full; only the first one reports.
extern uint64_t stack_overflow_count;

// Return stack of program indices.
extern int32_t rstack[RSTACK_MAX];
extern int32_t rsp;

// Call frames, newest at callstack_depth - 1.
extern CallFrame callstack[CALLSTACK_MAX];
extern int32_t callstack_depth;

// Trace and profile.
extern int32_t trace_mode;
extern int32_t profile_mode;
extern uint64_t opcode_counts[PROFILED_OPCODES];

// Launcher flags (0 at start) and the debugger's breakpoints.
extern int32_t three_layer_mode;
extern int32_t window_mode;
extern int32_t compositor_mode;
extern int32_t debug_mode;
extern int32_t breakpoints[BREAKPOINT_MAX];
extern int32_t bp_count;

// Every global above back to its process-start value, except the program
// array itself (the launcher maps it once). Entries above each stack's top
// are left as they are: nothing reads them. Part of vm_reset.
void run_state_reset();
