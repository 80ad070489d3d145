// Data and return stack operations and the diagnostic printers shared by the
// run loop and the interpreter. Everything here prints to standard error.
#pragma once
#include <cstdint>

#include "core/cube.h"
#include "vm/runtime/vm_state.h"

// Copies the 27 bytes of *v onto the data stack. On a full stack the value
// is dropped and counted; the first refusal of the process prints the error
// report with cause "스택 넘침" and execution goes on.
// Inline: the run loop and every handler push and pop on their hot path.
inline void push(const Cube* v);

// Removes the top entry into *dst. On an empty stack dst becomes the integer
// 0 (type 1, kind 1) and sp stays 0. Returns dst.
inline Cube* pop(Cube* dst);

// Pushes a program index on the return stack; reports and drops it when full.
void rpush(int32_t return_pc);

// The refused-push bookkeeping of push(), for callers that copy into the
// stack themselves: counts the refusal and reports the first one.
void note_stack_overflow();

// Error report for a cause; changes no state. It shows the top
// REPORT_ENTRIES entries of the stack.
void print_stacktrace(const char* cause);
inline constexpr int32_t REPORT_ENTRIES = 3;

// Profile report (only when profile_mode is set); zeroes the reported counters.
void print_profile();

// Trace-mode stack line: "  stack[n]: [v, v:셀, ...]".
void trace_stack();

// Operand warnings of the arithmetic opcodes (op_name is the English mnemonic).
void check_arith(const Cube* left, const Cube* right, const char* op_name);

// 1 when s may be placed in a host command line as one quoted argument:
// letters, digits, space, ( ) + , - . / : = @ _ ~ and bytes >= 0x80, and not
// starting with '-' (so it can never be read as an option). "" gives 1.
int shell_safe(const char* s);

// ---- inline definitions ----------------------------------------------------
inline void push(const Cube* v) {
    if (sp > STACK_MAX - 1) [[unlikely]] {
        note_stack_overflow();
        return;
    }
    cube_copy(&stack[sp++], v);
}

inline Cube* pop(Cube* dst) {
    if (sp < 1) [[unlikely]] {
        *dst = Cube{};
        dst->type = 1;
        dst->kind = 1;
        return dst;
    }
    cube_copy(dst, &stack[--sp]);
    return dst;
}
