// Trace, timing, frames, the debugger and marks.
//
// Everything here prints to standard error, so a program's own output on
// standard output stays clean while it is being debugged.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/engine/records.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// TRACE_ON / STEP_IN: the interpreter's common exit prints the stack line at
// once, since trace_mode is set by then.
void op_trace_on() { trace_mode = 1; }
void op_trace_off() { trace_mode = 0; }

void op_perf_enter() { push_int(pc); }

// The "cycles" are the distance in program indices since PERF_ENTER.
void op_perf_leave() {
    const int32_t start = pop_int();
    std::fprintf(stderr, "성능: %" PRId64 " 사이클\n", static_cast<int64_t>(pc) - start);
}

void op_mem_snap() { std::fprintf(stderr, "메모리: 스택=%d 리턴=%d 힙=%d 문자열=%d\n", sp, rsp, heap_ptr, str_count); }

void op_log_event() {
    if (sp > 0) std::fprintf(stderr, "기록: %d\n", cube_to_int(&stack[sp - 1]));
}

// FRAME_ENTER: reserves s cells at the top of the program-data area. A
// negative size opens an empty frame rather than pulling mem_count down onto
// data that is already in use; the frame stack records mem_count as it stands
// after the reservation (clamped), so FRAME_LEAVE can give the cells back.
void op_frame_enter() {
    Cube c;
    pop(&c);
    const int32_t size = cube_to_int(&c);
    if (fsp >= FSTACK_MAX) return;
    const int64_t s = size < 0 ? 0 : size;
    const int64_t wanted = static_cast<int64_t>(mem_count) + s;
    int32_t reserved;
    if (wanted >= MEM_MAX) {
        std::fprintf(stderr, "[VM경고] mem_count(%" PRId64 ") >= MEM_MAX(%d), frame_size=%d\n", wanted, MEM_MAX, size);
        reserved = MEM_MAX - 1;
    } else {
        reserved = static_cast<int32_t>(wanted);
    }
    fstack[fsp] = frame_ptr;
    fstack_mc[fsp] = reserved;
    ++fsp;
    frame_ptr = mem_count;
    mem_count = reserved;
}

// FRAME_LEAVE: the frame's cells go back only when nothing was reserved after
// them (an inner frame left open keeps mem_count where it is).
void op_frame_leave() {
    if (fsp < 1) return;
    --fsp;
    if (mem_count == fstack_mc[fsp] && frame_ptr >= MEM_LOW_CELLS) mem_count = frame_ptr;
    frame_ptr = fstack[fsp];
}

void op_load_fp() { push_int(frame_ptr); }

// ---- the debugger prompt ----------------------------------------------------

void show_stack() {
    std::fprintf(stderr, "  스택 (%d):", sp);
    for (int32_t i = sp - 1; i >= 0 && i >= sp - 10; --i) std::fprintf(stderr, " %d", cube_to_int(&stack[i]));
    std::fputc('\n', stderr);
}

void show_cell(const char* text) {
    char* end = nullptr;
    const long long a = std::strtoll(text, &end, 10);
    if (end == text) return;
    std::fprintf(stderr, "  mem[%lld] = %d\n", a, cube_to_int(mem_at(a)));
}

// BREAKPOINT, also run by the run loop at --debug breakpoints. Reads lines of
// at most 63 characters; end of input or an empty line lets the program go on.
void op_breakpoint() {
    std::fprintf(stderr, "\n═ 중단점 @ PC=%d ═\n", pc);
    print_stacktrace("BREAKPOINT");
    char line[64];
    for (;;) {
        std::fputs("디버그> ", stderr);
        std::fflush(stderr);
        if (std::fgets(line, sizeof line, stdin) == nullptr) return;
        switch (line[0]) {
            case '\0':
            case '\n':
            case 'c': return;
            case 'q': running = 0; return;
            case 's': show_stack(); break;
            case 'm': show_cell(line + 1); break;
            case 't':
                trace_mode = !trace_mode;
                std::fprintf(stderr, "  trace=%d\n", trace_mode);
                break;
            default: std::fputs("  c=계속 s=스택 m<주소>=메모리 t=트레이스 q=종료\n", stderr); break;
        }
    }
}

void op_step() {
    trace_mode = 1;
    std::fprintf(stderr, "[STEP] pc=%d sp=%d rsp=%d top=", pc, sp, rsp);
    if (sp > 0) std::fprintf(stderr, "%d\n", cube_to_int(&stack[sp - 1]));
    else std::fputs("(empty)\n", stderr);
}

void op_watch() {
    const int32_t a = pop_int();
    if (mem_valid(a)) std::fprintf(stderr, "감시[%d]=%d\n", a, cube_to_int(mem_at(a)));
}

void op_callstack() {
    std::fprintf(stderr, "RSTACK[%d]:", rsp);
    for (int32_t i = 0; i < rsp; ++i) std::fprintf(stderr, " %d", rstack[i]);
    std::fputc('\n', stderr);
}

// ---- marks ------------------------------------------------------------------

void op_mem_mark() { push_int(mem_count); }

void op_mem_restore() {
    const int32_t mark = pop_int();
    if (mark >= MEM_LOW_CELLS && mark <= mem_count) mem_count = mark;
    push_int(mem_count);
}

void op_map_mark() { push_int(heap_ptr); }

void op_map_restore() {
    const int32_t mark = pop_int();
    if (mark >= heap_ptr && mark < MEM_MAX && mark > mem_count) heap_ptr = mark;
    push_int(heap_ptr);
}

}  // namespace

VANTEL_FAMILY(dbg) {
    family.add(OP_TRACE_ON, op_trace_on);
    family.add(OP_TRACE_OFF, op_trace_off);
    family.add(OP_PERF_ENTER, op_perf_enter);
    family.add(OP_PERF_LEAVE, op_perf_leave);
    family.add(OP_MEM_SNAP, op_mem_snap);
    family.add(OP_LOG_EVENT, op_log_event);
    family.add(OP_FRAME_ENTER, op_frame_enter);
    family.add(OP_FRAME_LEAVE, op_frame_leave);
    family.add(OP_LOAD_FP, op_load_fp);
    family.add(OP_BREAKPOINT, op_breakpoint);
    family.add(OP_STEP, op_step);
    family.add(OP_STEP_IN, op_trace_on);
    family.add(OP_STEP_OUT, op_trace_off);
    family.add(OP_WATCH, op_watch);
    family.add(OP_CALLSTACK, op_callstack);
    family.add(OP_MEM_MARK, op_mem_mark);
    family.add(OP_MEM_RESTORE, op_mem_restore);
    family.add(OP_MAP_MARK, op_map_mark);
    family.add(OP_MAP_RESTORE, op_map_restore);
}
