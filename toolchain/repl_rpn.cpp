// The REPL's RPN calculator and stack view. Both work on this process's own
// data stack: operators run through the interpreter entry, so division by
// zero, an empty stack and the like behave exactly as in a program.
#include <cstdint>
#include <cstring>

#include "core/strpool.h"
#include "toolchain/repl.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads the digits at *p as a magnitude, saturating at the 32-bit limits, and
// pushes it (negated when negative). Leaves *p after the last digit.
void push_number(const char** p, bool negative) {
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t v = 0;
    const char* s = *p;
    for (; is_digit(*s); ++s) {
        v = v * 10 + (*s - '0');
        if (v > limit) v = limit;
    }
    *p = s;
    Cube c;
    push(int_to_cube(&c, static_cast<int32_t>(negative ? -v : v)));
}

int32_t operator_opcode(char c) {
    switch (c) {
        case '+': return OP_ADD;
        case '*': return OP_MUL;
        case '/': return OP_DIV;
        case '%': return OP_MOD;
        case '.': return OP_PRINT;
        default: return -1;
    }
}

}  // namespace

void repl_stack_show() {
    printf("%s[%s", C_DIM, C_RESET);
    for (int32_t k = 0; k < sp; ++k) {
        if (k) printf(", ");
        const int32_t v = cube_to_int(&stack[k]);
        if (str_valid(v)) printf("%s\"%s\"%s", C_GREEN, str_ptr(v), C_RESET);
        else if (stack[k].type != -1) printf("%ld", static_cast<long>(v));
        else printf("%s셀[%ld]%s", C_YELLOW, static_cast<long>(v), C_RESET);
    }
    printf("%s]%s (깊이 %d)\n", C_DIM, C_RESET, sp);
}

void rpn_eval_line(const char* line) {
    const char* p = line;
    while (*p) {
        const char c = *p;
        if (is_digit(c)) {
            push_number(&p, false);
            continue;
        }
        if (c == '-') {
            if (is_digit(p[1])) {
                ++p;
                push_number(&p, true);
                continue;
            }
            if (p[1] == '\0' || is_blank(p[1])) exec_opcode(OP_SUB);
            ++p;  // "-x": neither a number nor an operator
            continue;
        }
        const int32_t op = operator_opcode(c);
        if (op >= 0) {
            exec_opcode(op);
        } else if (c == '=') {
            repl_stack_show();
        } else if (c == 'c') {
            exec_opcode(OP_CELL_NEW);
            const long top = sp > 0 ? static_cast<long>(cube_to_int(&stack[sp - 1])) : 0L;
            printf("%s셀[%ld]%s\n", C_YELLOW, top, C_RESET);
        }
        ++p;
    }
}

bool rpn_mode(FILE* in) {
    printf("%sRPN 모드%s — 숫자:push +-%s*/%%:연산 .:출력 =:스택 q:나가기%s\n", C_BOLD, C_RESET, C_DIM, C_RESET);
    std::string line;
    for (;;) {
        printf("%s>> %s", C_CYAN, C_RESET);
        fflush(stdout);
        if (!repl_read_line(in, line)) return false;
        if (line.empty()) continue;
        if (line[0] == 'q') return true;
        hist_add(line.c_str());
        rpn_eval_line(line.c_str());
        fflush(stdout);
    }
}
