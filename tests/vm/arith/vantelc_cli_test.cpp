// The arithmetic opcodes through the built vantelc: assembled with `exec`,
// and a seeded RANDOM program loaded with `run`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/cube.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

namespace {

// Runs a shell command line and returns everything it wrote.
std::string run_command(const std::string& line) {
    std::string out;
    FILE* p = popen((line + " 2>&1").c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

class TempFile {
public:
    explicit TempFile(const char* suffix) {
        path_ =
            std::string("/tmp/vantelc_arith_") + std::to_string(getpid()) + "_" + std::to_string(counter_++) + suffix;
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    void write(const std::string& text) const {
        FILE* f = std::fopen(path_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }

private:
    static inline int counter_ = 0;
    std::string path_;
};

struct ExecRow {
    const char* source;
    const char* result;
};

// One test case for all rows: `exec` assembles into one fixed temporary
// file, so these runs must not overlap each other.
TEST(VantelcExec, DivisionResults) {
    const ExecRow rows[] = {
        {"8 3 DIVMOD\n", "결과: -1\n"},   {"8 3 DIVMOD POP\n", "결과: 3\n"}, {"8 3 DIV\n", "결과: 3\n"},
        {"8 3 TRUNC_DIV\n", "결과: 2\n"}, {"8 3 TRUNC_MOD\n", "결과: 2\n"},
    };
    for (const ExecRow& row : rows) {
        SCOPED_TRACE(row.source);
        TempFile src(".asm");
        src.write(row.source);
        const std::string out = run_command(std::string("'") + VANTELC_PATH + "' exec '" + src.path() + "'");
        EXPECT_NE(out.find(row.result), std::string::npos) << out;
    }
}

// RANDOM has no assembler name: the program is written as KELU text.
TEST(VantelcRun, SeededRandomIsReproducible) {
    TempFile prog(".kelu");
    std::string text;
    auto add = [&text](const Cube& c) {
        char letters[28];
        kelu_cube_letters(&c, letters);
        text.append(letters, sizeof letters);
        text += '\n';
    };
    Cube c;
    for (int i = 0; i < 2; ++i) {
        add(*int_to_cube(&c, 0));
        add(*int_to_cube(&c, 100));
        add(*opcode_to_cube(&c, OP_RANDOM));
    }
    prog.write(text);
    const std::string line = std::string("VANTEL_SEED=1 '") + VANTELC_PATH + "' run '" + prog.path() + "'";
    EXPECT_NE(run_command(line).find("스택: [41, 67]"), std::string::npos) << run_command(line);
    // The same seed gives the same numbers on the next run.
    EXPECT_NE(run_command(line).find("스택: [41, 67]"), std::string::npos);
}

}  // namespace
