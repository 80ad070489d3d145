// The built vantelc: console I/O of `exec`, and a program that prints a
// program which `run` then executes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell_run/shell_run.h"

namespace {

class VantelcIo : public testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vm_sys_cli_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        for (const std::string& f : files_) unlink(f.c_str());
        rmdir(dir_.c_str());
    }
    std::string file(const std::string& name, const std::string& text) {
        const std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "w");
        EXPECT_NE(f, nullptr);
        if (f) {
            std::fputs(text.c_str(), f);
            std::fclose(f);
        }
        files_.push_back(path);
        return path;
    }
    // Standard output of a command line that runs vantelc.
    static std::string output(const std::string& cmd) {
        std::string buf(1 << 16, '\0');
        const long n = shell_capture(cmd.c_str(), buf.data(), buf.size(), nullptr);
        return n < 0 ? "" : buf.substr(0, static_cast<size_t>(n));
    }
    // The lines after the assembler's first line.
    static std::string after_first_line(const std::string& text) {
        const size_t nl = text.find('\n');
        return nl == std::string::npos ? "" : text.substr(nl + 1);
    }
    std::string dir_;
    std::vector<std::string> files_;
};

const std::string kVantelc = VANTELC_PATH;

TEST_F(VantelcIo, ExecPrintsAProduct) {
    const std::string src = file("p.asm", "6 7 * .\n");
    EXPECT_EQ(after_first_line(output(kVantelc + " exec " + src + " </dev/null 2>/dev/null")), "42\n");
}

TEST_F(VantelcIo, ExecReadsALineFromAPipe) {
    const std::string src = file("i.asm", "INPUT .\nINPUT .\n");
    EXPECT_EQ(after_first_line(output("printf 'hello\\r\\n' | " + kVantelc + " exec " + src + " 2>/dev/null")),
              "hello\n\n");
}

// 5, 7 and ADD printed as KELU text, saved, and run.
TEST_F(VantelcIo, EmittedProgramRuns) {
    const std::string src = file("e.asm", "5 EMIT_AUTO 7 EMIT_AUTO -81 EMIT_AUTO\n");
    const std::string text = after_first_line(output(kVantelc + " exec " + src + " </dev/null 2>/dev/null"));
    ASSERT_EQ(text.size(), 84u) << text;
    const std::string kelu = file("e.kelu", text);
    // The loader's count and the final stack are reports on standard error.
    const std::string run = output(kVantelc + " run " + kelu + " </dev/null 2>&1");
    EXPECT_NE(run.find("스택: [12]"), std::string::npos) << run;
}

}  // namespace
