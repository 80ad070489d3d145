// Lines typed into the REPL, read as it reads them and sent to the same
// commands: history, completion, the stack display and the RPN calculator
// (with its own loop over the following lines). A line of 모룬 source would be
// compiled and run by host programs; it is only quoted for the shell, which
// is all of that road that stays inside the process.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "toolchain/repl.h"

namespace {

bool one_of(const std::string& line, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (line == w) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    fuzz_vm_reset();
    hist_clear();
    FILE* in = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (in == nullptr) return 0;
    static const std::string kComplete = "완성";
    std::string line;
    while (repl_read_line(in, line)) {
        if (line.empty()) continue;
        hist_add(line.c_str());
        if (one_of(line, {"종료", "q", "exit"})) break;
        if (one_of(line, {"스택", "stack"})) {
            repl_stack_show();
        } else if (one_of(line, {"히스토리", "history"})) {
            repl_history_show();
        } else if (line.compare(0, kComplete.size(), kComplete) == 0) {
            repl_complete_show(line.c_str() + kComplete.size());
        } else if (line == "rpn") {
            if (!rpn_mode(in)) break;
        } else {
            (void)shell_quote(line);
        }
    }
    std::fclose(in);
    return 0;
}
