// The interpreter entry and the way opcode families plug their handlers in.
//
// A family source (vm/control/stack.cpp, vm/q/q.cpp, ...) defines its
// handlers and one registration function through VANTEL_FAMILY(tag):
//
//     #include "vm/engine/interp.h"
//     #include "vm/isa/opcode_names.h"
//     namespace {
//     void op_swap() { ... }
//     }
//     VANTEL_FAMILY(stack) {
//         family.add(OP_SWAP, op_swap);
//     }
//
// A family built in several sources has a folder of its own: it keeps
// VANTEL_FAMILY(tag) in vm/<tag>/<tag>.cpp and adds vm/<tag>/<part>.cpp
// files, each with VANTEL_FAMILY_PART(tag, part) { family.add(...); } — the
// build finds them by file name.
//
// The interpreter calls every family's functions once, before main, to fill
// the handler table; an opcode nobody registers runs the shared "unbuilt"
// handler. Registering an opcode twice, or one of another family, aborts at
// start-up.
// A handler takes no arguments and returns nothing: operands come from the
// data stack (pop, top first) and results go back with push.
#pragma once
#include <cstdint>

#include "vm/isa/isa.h"

using OpHandler = void (*)();

class FamilyRegistry {
public:
    explicit FamilyRegistry(OpFamily family) : family_(family) {}
    // Installs fn for op. op must belong to this family and be registered only
    // once (checked: a mistake aborts at start-up rather than silently taking
    // another source's slot).
    void add(int32_t op, OpHandler fn);
    // Same handler for the opcodes first..last inclusive.
    void add_range(int32_t first, int32_t last, OpHandler fn);

private:
    OpFamily family_;
};

// The family functions run once, at start-up, from files all over the VM.
// Marked cold, they are placed together instead of one per page of code, so
// the start touches a page or two of them instead of a fault for each.
#define VANTEL_FAMILY(tag) __attribute__((cold)) void vantel_family_##tag(FamilyRegistry& family)

#define VANTEL_FAMILY_PART(tag, part) \
    __attribute__((cold)) void vantel_family_##tag##_part_##part(FamilyRegistry& family)

#define VANTEL_FAMILY_DECL(tag) VANTEL_FAMILY(tag);
VANTEL_FAMILIES(VANTEL_FAMILY_DECL)
#undef VANTEL_FAMILY_DECL

// Executes one opcode: profile count, trace line, handler, trace stack line.
// Numbers outside 0..945 (negative ones too) run nothing.
void exec_opcode(int32_t op);

// Runs op through exec_opcode for an opcode that executes other opcodes
// (MACRO, EVAL, ...). Nesting deeper than NESTED_EXEC_LIMIT runs nothing, so
// self-feeding programs cannot exhaust the native stack; the refusal also
// stops every enclosing nested run (see NestedRun), and until the outermost
// one has returned exec_nested runs nothing more. The refusal's diagnostic is
// printed at most three times per program run, so a program that keeps
// refusing cannot flood standard error.
inline constexpr int32_t NESTED_EXEC_LIMIT = 256;
void exec_nested(int32_t op);

// Refuses a nested run of op as the guard does: the (limited) diagnostic,
// and every enclosing nested run stops. For opcodes with a depth limit of
// their own.
void nested_refuse(int32_t op);

// Held by an opcode that runs other opcodes in a loop (ZIPWITH, TMR_EXEC,
// COMPREHENSION, SQL_SELECT) for as long as the loop lasts. The loop checks
// stopped() after each nested step and ends when a refusal happened anywhere
// below it; the stop is lifted once the outermost run has ended.
class NestedRun {
public:
    NestedRun();
    ~NestedRun();
    NestedRun(const NestedRun&) = delete;
    NestedRun& operator=(const NestedRun&) = delete;
    static bool stopped();
};

// The interpreter as a fresh process has it: run state (vm/runtime/vm_state.h),
// try and frame records, the nesting guard's refusals and stop, which unbuilt
// slots have reported, the file table (streams left open are closed), the
// map index and the array opcodes' counters. machine_reset (vm/engine/machine_reset.h) calls it with the resets of
// every other subsystem a program reaches.
void vm_reset();

// Whether op has a handler of its own (false: the unbuilt handler, or op
// outside 0..945).
bool opcode_is_built(int32_t op);

// The handler the table holds for op (the unbuilt handler for an opcode
// nobody registered), or null outside 0..945.
OpHandler opcode_handler(int32_t op);

// The handler a slot holds until its family fills it: it names op on standard
// error the first time it runs and leaves the stack alone. Null outside
// 0..945.
OpHandler opcode_unbuilt_handler(int32_t op);

// The shared no-op handler (for families whose members do nothing).
void op_noop();
