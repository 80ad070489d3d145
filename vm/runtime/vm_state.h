// Run state of the virtual machine: the program, the step counter, the two
// stacks, the call-frame record and the launcher flags, in one record with
// one reset. Every subsystem that runs or inspects a program reads these
// under the names below, which are references into g_run; the record is
// defined once, in vm_state.cpp, and starts zeroed at process start (a new
// run clears nothing).
#pragma once
#include <cstdint>

#include "core/cube.h"

inline constexpr int32_t STACK_MAX = 16384;      // data stack entries
inline constexpr int32_t RSTACK_MAX = 16384;     // return stack entries
inline constexpr int32_t CALLSTACK_MAX = 16384;  // call-frame records
inline constexpr int32_t BREAKPOINT_MAX = 27;
inline constexpr int32_t PROFILED_OPCODES = 729;  // opcodes 0..728 are counted

// One entry of the call-frame record printed by error reports.
struct CallFrame {
    int32_t return_pc;  // pc at the call (already past the call instruction)
    int32_t target;     // call target
    int32_t frame_ptr;  // frame_ptr at the call
};

struct RunState {
    // What run_state_reset() puts back to the start: everything but the
    // program array (the launcher maps it once) and the stack entries
    // (nothing reads an entry above a stack's top).
    struct Counters {
        // Program and step.
        int32_t prog_len = 0;  // cubes loaded
        int32_t pc = 0;        // index of the next program cube
        int32_t running = 0;   // cleared by HALT and fatal opcodes
        // 64-bit so long runs never wrap into negative totals or percentages.
        uint64_t total_ops_executed = 0;
        // Depths: the data stack (also its next free slot), the return
        // stack, the call frames.
        int32_t sp = 0;
        int32_t rsp = 0;
        int32_t callstack_depth = 0;
        // Pushes refused because the stack was full; only the first one reports.
        uint64_t stack_overflow_count = 0;
        // Trace and profile.
        int32_t trace_mode = 0;
        int32_t profile_mode = 0;
        uint64_t opcode_counts[PROFILED_OPCODES] = {};
        // Launcher flags and the debugger's breakpoints.
        int32_t three_layer_mode = 0;
        int32_t window_mode = 0;
        int32_t compositor_mode = 0;
        int32_t debug_mode = 0;
        int32_t bp_count = 0;
        int32_t breakpoints[BREAKPOINT_MAX] = {};
    } counters;
    Cube* program = nullptr;             // program array (the launcher allocates it)
    Cube stack[STACK_MAX];               // data stack: index 0 is the bottom
    int32_t rstack[RSTACK_MAX];          // return stack of program indices
    CallFrame callstack[CALLSTACK_MAX];  // newest at callstack_depth - 1
};
extern RunState g_run;

inline Cube*& program = g_run.program;
inline int32_t& prog_len = g_run.counters.prog_len;
inline int32_t& pc = g_run.counters.pc;
inline int32_t& running = g_run.counters.running;
inline uint64_t& total_ops_executed = g_run.counters.total_ops_executed;
inline Cube (&stack)[STACK_MAX] = g_run.stack;
inline int32_t& sp = g_run.counters.sp;
inline uint64_t& stack_overflow_count = g_run.counters.stack_overflow_count;
inline int32_t (&rstack)[RSTACK_MAX] = g_run.rstack;
inline int32_t& rsp = g_run.counters.rsp;
inline CallFrame (&callstack)[CALLSTACK_MAX] = g_run.callstack;
inline int32_t& callstack_depth = g_run.counters.callstack_depth;
inline int32_t& trace_mode = g_run.counters.trace_mode;
inline int32_t& profile_mode = g_run.counters.profile_mode;
inline uint64_t (&opcode_counts)[PROFILED_OPCODES] = g_run.counters.opcode_counts;
inline int32_t& three_layer_mode = g_run.counters.three_layer_mode;
inline int32_t& window_mode = g_run.counters.window_mode;
inline int32_t& compositor_mode = g_run.counters.compositor_mode;
inline int32_t& debug_mode = g_run.counters.debug_mode;
inline int32_t (&breakpoints)[BREAKPOINT_MAX] = g_run.counters.breakpoints;
inline int32_t& bp_count = g_run.counters.bp_count;

// Every counter and flag above back to its process-start value (the program
// array and the stack entries stay). Part of machine_reset.
void run_state_reset();
