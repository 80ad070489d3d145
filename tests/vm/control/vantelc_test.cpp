// The built vantelc with piped standard input: the breakpoint prompt of a
// running program, the --debug breakpoints of the run loop, and the recursive
// factorial example.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/cube.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

namespace {

// One cube of a test program. The flag picks the encoder in write_kelu: true sends value through
// opcode_to_cube, false through int_to_cube, so the same number can stand for an instruction or a
// plain integer.
struct Item {
    bool op;
    int32_t value;
};
Item N(int32_t v) { return {false, v}; }
Item I(int32_t op) { return {true, op}; }

class TempFile {
public:
    // mkstemp replaces the X's inside path_ itself, so path_ holds the real name afterwards. The
    // descriptor is closed at once because later steps reopen the file by name, either with fopen
    // or through the shell.
    explicit TempFile(const char* pattern) : path_(pattern) {
        const int fd = mkstemp(path_.data());
        if (fd >= 0) close(fd);
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The ASSERT inside leaves this helper alone and needs it to return void; a test that calls it
// carries on after a failed open.
void write_kelu(const std::string& path, const std::vector<Item>& items) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    for (const Item& it : items) {
        Cube c;
        if (it.op) opcode_to_cube(&c, it.value);
        else int_to_cube(&c, it.value);
        // Exactly 28 letters go out per cube, written by size rather than as a string, so no
        // terminating NUL is needed. A newline then ends the line.
        char letters[28];
        kelu_cube_letters(&c, letters);
        std::fwrite(letters, 1, sizeof letters, f);
        std::fputc('\n', f);
    }
    std::fclose(f);
}

struct Outcome {
    std::string out, err;
    int code = -1;
};

// A file that cannot be opened reads as empty text, so a caller sees a failed search rather than
// an error.
std::string slurp(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    return text;
}

// Runs vantelc with args, stdin from a file holding input.
Outcome run_vantelc(const std::string& args, const std::string& input) {
    // These three files are deleted when the function returns, so both outputs must be slurped
    // into the Outcome before that.
    TempFile in("/tmp/vm_ctrl_in_XXXXXX"), out("/tmp/vm_ctrl_out_XXXXXX"), err("/tmp/vm_ctrl_err_XXXXXX");
    FILE* f = std::fopen(in.path().c_str(), "w");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    const std::string cmd =
        std::string(VANTELC_PATH) + " " + args + " <" + in.path() + " >" + out.path() + " 2>" + err.path();
    Outcome r;
    const int status = std::system(cmd.c_str());
    // std::system gives a wait status, not an exit code. An abnormal end becomes -1, which no
    // normal exit code (0 to 255) can equal.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out.path());
    r.err = slurp(err.path());
    return r;
}

// The breakpoint is cube 2 counting from 0, and the prompt reports PC=3 because the counter has
// already moved past it. The prompt lists the stack top first (7 5), while the launcher's final
// line lists it bottom first ([5, 7]).
TEST(CtrlVantelc, BreakpointPromptShowsStackAndMemoryThenQuits) {
    TempFile prog("/tmp/vm_ctrl_prog_XXXXXX");
    write_kelu(prog.path(), {N(5), N(7), I(OP_BREAKPOINT), N(99)});
    const Outcome r = run_vantelc("run " + prog.path(), "s\nm10000\nq\n");
    EXPECT_EQ(r.code, 0);
    for (const char* line :
         {"\n═ 중단점 @ PC=3 ═\n", "  원인: BREAKPOINT\n", "디버그> ", "  스택 (2): 7 5\n", "  mem[10000] = 0\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    // Stopped after the step: the 99 never ran; the launcher's final stack line follows.
    EXPECT_NE(r.err.find("스택: [5, 7]\n"), std::string::npos) << r.err;
}

// With empty input the prompt finds no command. That must count as continuing, not quitting, so
// the 99 after the breakpoint still reaches the stack.
TEST(CtrlVantelc, BreakpointAtEndOfInputRunsOn) {
    TempFile prog("/tmp/vm_ctrl_prog_XXXXXX");
    write_kelu(prog.path(), {N(5), N(7), I(OP_BREAKPOINT), N(99)});
    const Outcome r = run_vantelc("run " + prog.path(), "");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("스택: [5, 7, 99]\n"), std::string::npos) << r.err;
}

// The stack at the prompt is still 7 5 although PC already reads 3, which shows the stop comes
// before cube 2 pushes its 8. The 8 in the final line shows that quitting lets that cube finish.
TEST(CtrlVantelc, DebugBreakpointRunsTheSamePromptBeforeTheCube) {
    TempFile prog("/tmp/vm_ctrl_prog_XXXXXX");
    write_kelu(prog.path(), {N(5), N(7), N(8), I(OP_HALT)});
    // Breakpoint at cube 2; at the prompt, quit: cube 2 still runs, then the run stops.
    const Outcome r = run_vantelc("--debug run " + prog.path(), "b2\n\ns\nq\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("═ 중단점 @ PC=3 ═"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  스택 (2): 7 5\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("스택: [5, 7, 8]\n"), std::string::npos) << r.err;
}

TEST(CtrlVantelc, UncaughtThrowStopsTheRunBeforeTheFinalStackLine) {
    TempFile prog("/tmp/vm_ctrl_prog_XXXXXX");
    write_kelu(prog.path(), {N(1), N(7), I(OP_THROW2), N(99)});
    const Outcome r = run_vantelc("run " + prog.path(), "");
    EXPECT_EQ(r.code, 0);
    // The position of the message is the starting point of the next search, so [1] must be printed
    // after it. The 7 is gone from the stack because the throw consumed it, and the exit code
    // stays 0 all the same.
    const size_t message = r.err.find("미처리 예외 (uncaught): 7\n");
    ASSERT_NE(message, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("스택: [1]\n", message), std::string::npos) << r.err;
}

TEST(CtrlVantelc, FactorialExamplePrintsItsResult) {
    const Outcome r = run_vantelc(std::string("exec ") + EXAMPLES_DIR + "/factorial.asm", "");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("결과: 120\n"), std::string::npos) << r.out << r.err;
}

}  // namespace
