// Evaluation in other languages through external interpreters.
//
// The source text goes to the interpreter as one argument of an argv we build
// ourselves (interpreter, its "evaluate" switch, the text), never through a
// shell: quotes and shell syntax inside the code reach the interpreter as
// written and cannot start anything else. Standard error is discarded and the
// first 1023 bytes of standard output become the result.
// The native-language calls are fixed placeholders.
#include <string>

#include "core/strpool.h"
#include "platform/process/process.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr size_t kOutputMax = 1023;

struct Interpreter {
    const char* program;
    const char* eval_switch;
    bool missing_gives_empty;  // failure value: "" instead of -1
};

template <const Interpreter& I>
void op_eval() {
    const int32_t h = pop_int();
    if (!str_valid(h)) {
        push_int(-1);
        return;
    }
    const std::string code(str_ptr(h), static_cast<size_t>(str_len(h)));
    const char* argv[] = {I.program, I.eval_switch, code.c_str(), nullptr};
    char out[kOutputMax];
    const long n = proc_read(argv, out, sizeof out, nullptr);
    if (n < 0) {
        push_int(I.missing_gives_empty ? str_new("", 0) : -1);
        return;
    }
    push_int(str_new(out, n));
}

constexpr Interpreter kNode{"node", "-e", false};
constexpr Interpreter kPython{"python3", "-c", false};
constexpr Interpreter kRuby{"ruby", "-e", true};

void drop(int n) {
    Cube c;
    for (int i = 0; i < n; ++i) pop(&c);
}

// x, y, z -> -1
void op_unsupported_call() {
    drop(3);
    push_int(-1);
}

// x, y, z -> x (the whole cube, tags included)
void op_passthrough_call() {
    Cube x;
    pop(&x);
    drop(2);
    push(&x);
}

}  // namespace

VANTEL_FAMILY(ffi) {
    family.add(OP_JS_EVAL, op_eval<kNode>);
    family.add(OP_PY_EVAL, op_eval<kPython>);
    family.add(OP_RUBY_EVAL, op_eval<kRuby>);
    family.add(OP_RUST_CALL, op_unsupported_call);
    family.add(OP_C_CALL, op_unsupported_call);
    family.add(OP_WASM_CALL, op_passthrough_call);
    family.add(OP_GO_CALL, op_passthrough_call);
    family.add(OP_JAVA_CALL, op_passthrough_call);
    family.add(OP_SWIFT_CALL, op_unsupported_call);
}
