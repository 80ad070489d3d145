// The error report, the profile report, the trace stack line and the operand
// warnings. All of them print to standard error and change no run state
// (except that the profile report zeroes the counters it reported).
#include <cinttypes>
#include <cstdio>

#include "core/core_state.h"
#include "core/strpool.h"
#include "vm/isa/isa.h"
#include "vm/runtime/stacks.h"

void print_stacktrace(const char* cause) {
    std::fputs("\n══ 3진VM 에러 ══\n", stderr);
    std::fprintf(stderr, "  원인: %s\n", cause);
    std::fprintf(stderr, "  PC: %d (실행된 명령: %" PRIu64 ")\n", pc, total_ops_executed);
    std::fprintf(stderr, "  스택 깊이: %d, 리턴스택: %d\n", sp, rsp);
    if (sp > 0) {
        std::fputs("  스택 top: ", stderr);
        // Walks down from the newest entry and stops after REPORT_ENTRIES values or at the bottom
        // of the stack.
        for (int32_t i = sp - 1; i >= 0 && i >= sp - REPORT_ENTRIES; --i) {
            const int32_t v = cube_to_int(&stack[i]);
            // Entries carry no string mark that is consulted here: a number above 19999 that
            // passes as a valid handle is printed as text.
            if (v > 19999 && str_valid(v) && str_pool != nullptr) {
                // Widened to 64 bits so that the subtraction cannot overflow.
                const uint32_t index = static_cast<uint32_t>(static_cast<int64_t>(v) - STR_HANDLE_BASE);
                // The limit is 20 bytes, not characters, so a longer text may be cut inside a
                // multi-byte character.
                const int len = str_lengths[index] < 20 ? static_cast<int>(str_lengths[index]) : 20;
                std::fprintf(stderr, "\"%.*s\" ", len, str_pool + str_offsets[index]);
            } else {
                std::fprintf(stderr, "%d ", v);
            }
        }
        std::fputc('\n', stderr);
    }
    if (callstack_depth >= 1) {
        std::fprintf(stderr, "  콜스택 (%d단계):\n", callstack_depth);
        // The depth can exceed the number of stored frames. The heading prints the real depth,
        // while the clamp keeps the index inside the array; #1 is the topmost stored frame.
        const int32_t top = callstack_depth < CALLSTACK_MAX ? callstack_depth : CALLSTACK_MAX;
        for (int32_t n = 1; n <= 10 && top - n >= 0; ++n) {
            const CallFrame& f = callstack[top - n];
            std::fprintf(stderr, "    #%d  PC=%d → @%d\n", n, f.return_pc, f.target);
        }
    }
    std::fputs("══════════════\n\n", stderr);
}

void print_profile() {
    if (!profile_mode) return;
    std::fputs("\n══ 3진VM 프로파일 ══\n", stderr);
    std::fprintf(stderr, "총 실행: %" PRIu64 " ops\n", total_ops_executed);
    // Each round picks the largest remaining count and then zeroes it, which is what lets the next
    // round find the runner-up. Counts 5, 9, 9 print opcodes 1, 2, 0. Opcodes beyond the first ten
    // keep their counts.
    for (int rank = 0; rank < 10; ++rank) {
        int best = 0;
        uint64_t best_count = 0;
        for (int op = 0; op < PROFILED_OPCODES; ++op) {
            if (opcode_counts[op] > best_count) {  // strictly larger: ties keep the lower opcode
                best_count = opcode_counts[op];
                best = op;
            }
        }
        if (best_count == 0) break;
        // Avoids dividing by zero when no instruction total has been recorded.
        const double share = total_ops_executed < 1
                                 ? 0.0
                                 : static_cast<double>(best_count) * 100.0 / static_cast<double>(total_ops_executed);
        std::fprintf(stderr, "  %3d %-10s %-8s %8" PRIu64 " (%.1f%%)\n", best, opcode_name(best), opcode_name_kr(best),
                     best_count, share);
        opcode_counts[best] = 0;
    }
    std::fprintf(stderr, "  스택 최대깊이: %d\n", sp);
    std::fprintf(stderr, "  문자열 GC: %lld회, 해제 %lld개\n", static_cast<long long>(gc_runs),
                 static_cast<long long>(gc_freed));
    std::fputs("══════════════════\n", stderr);
}

void trace_stack() {
    std::fprintf(stderr, "  stack[%d]: [", sp);
    // Shows the bottom eight entries, oldest first, unlike the error report, which starts at the
    // top.
    const int32_t shown = sp < 8 ? sp : 8;
    for (int32_t i = 0; i < shown; ++i) {
        if (i > 0) std::fputs(", ", stderr);
        std::fprintf(stderr, "%d", cube_to_int(&stack[i]));
        // Only types -1 and 0 get a suffix; a number, type 1, is printed bare.
        if (stack[i].type == -1) std::fputs(":셀", stderr);
        else if (stack[i].type == 0) std::fputs(":문자", stderr);
    }
    if (sp > 8) std::fputs(", ...", stderr);
    std::fputs("]\n", stderr);
}

namespace {
const char* operand_kind(const Cube* c) {
    if (c->type == -1) return "셀";
    if (c->type == 0) return "문자";
    return "?";
}
}  // namespace

// Only warns: nothing is returned, so the caller is not told of a mismatch. Separator warnings
// need trace mode, while type warnings print regardless. Each operand is checked separately, so
// one call can print up to four lines.
void check_arith(const Cube* left, const Cube* right, const char* op_name) {
    if (left->kind == -2 && trace_mode) std::fprintf(stderr, "U상 경고: %s 좌항 — 구분자(U)는 연산 불가\n", op_name);
    if (right->kind == -2 && trace_mode) std::fprintf(stderr, "U상 경고: %s 우항 — 구분자(U)는 연산 불가\n", op_name);
    if (left->type != 1)
        std::fprintf(
            stderr,
            "타입 경고 (type warning): %s 좌항 (left operand) — 기대(expected) '수/number', 실제(actual) '%s'\n",
            op_name, operand_kind(left));
    if (right->type != 1)
        std::fprintf(
            stderr,
            "타입 경고 (type warning): %s 우항 (right operand) — 기대(expected) '수/number', 실제(actual) '%s'\n",
            op_name, operand_kind(right));
}
