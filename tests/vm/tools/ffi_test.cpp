// Evaluation through external interpreters (stubs on PATH) and the
// native-call placeholders.
#include "tests/vm/tools/tools_rows.h"

namespace {

// Ties an eval opcode to the command line it must produce: program, then eval_switch, then the
// code as the last argument.
struct EvalRow {
    std::string name;
    std::string op;
    std::string program;  // the interpreter the opcode must start
    std::string eval_switch;
};
void PrintTo(const EvalRow& row, std::ostream* os) { *os << row.name; }

class Eval : public testing::TestWithParam<EvalRow> {};

// The code reaches the interpreter as one argument, quotes and shell syntax
// included, and nothing else runs; the output comes back with its newline.
TEST_P(Eval, CodeIsOneArgumentNeverShellText) {
    const EvalRow& row = GetParam();
    TempDir dir;
    // The stub never evaluates the code. It prints a fixed "2" and a newline, so the result
    // depends only on how the opcode starts the program and collects its output.
    write_stub(dir, row.program, "printf '2\\n'");
    // Holds both kinds of quote, a semicolon and a command substitution. If a shell parsed any of
    // it, one of the touch commands could create its file, which the last two checks look for.
    const std::string code = "print('it''s'); x\"; touch '" + (dir / "pwned") + "'; $(touch " + (dir / "pwned2") + ")";
    ProgramSpec s({Str(code), row.op.c_str()});
    // The stub folder comes first on PATH, so the stub is found before an installed interpreter of
    // the same name.
    s.env = {{"PATH", stub_path(dir)}};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.shown, std::vector<std::string>{"'2\n'"}) << r.err;
    // The stub appends to this file on each start, so an exact match also proves that it ran once
    // and got two arguments, such as [-e] and the code.
    EXPECT_EQ(read_file(dir / (row.program + ".args")), "[" + row.eval_switch + "][" + code + "]\n");
    EXPECT_FALSE(exists(dir / "pwned"));
    EXPECT_FALSE(exists(dir / "pwned2"));
}

TEST_P(Eval, OutputKeepsFirst1023Bytes) {
    const EvalRow& row = GetParam();
    TempDir dir;
    // Prints 50 blocks of 100 zeros, 5000 bytes in all, well past the 1023 that may be kept.
    write_stub(dir, row.program, "i=0; while [ $i -lt 50 ]; do printf '%0100d' 0; i=$((i+1)); done");
    ProgramSpec s({Str("loop"), row.op.c_str(), "STR_LEN"});
    s.env = {{"PATH", stub_path(dir)}};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{1023}) << r.err;
}

// A non-string starts nothing and answers -1.
TEST_P(Eval, NonStringRunsNothing) {
    const EvalRow& row = GetParam();
    TempDir dir;
    // Even with an empty body the stub records its arguments, so a missing .args file means it was
    // never started.
    write_stub(dir, row.program, "");
    ProgramSpec s({12, row.op.c_str()});
    s.env = {{"PATH", stub_path(dir)}};
    EXPECT_EQ(run_program(s).shown, std::vector<std::string>{"-1"});
    EXPECT_FALSE(exists(dir / (row.program + ".args")));
}

// The names given here become test name suffixes, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Interpreters, Eval,
                         testing::Values(EvalRow{"js", "JS_EVAL", "node", "-e"},
                                         EvalRow{"python", "PY_EVAL", "python3", "-c"},
                                         EvalRow{"ruby", "RUBY_EVAL", "ruby", "-e"}),
                         [](const testing::TestParamInfo<EvalRow>& info) { return info.param.name; });

// A missing interpreter gives each opcode's failure value.
TEST(EvalMissing, FailureValues) {
    // PATH names only this empty folder, so none of the three interpreters can be found. Ruby's
    // failure value is an empty string, where the other two give -1.
    TempDir empty;
    ProgramSpec s({Str("1"), "JS_EVAL", Str("1"), "PY_EVAL", Str("1"), "RUBY_EVAL"});
    s.env = {{"PATH", empty.path()}};
    EXPECT_EQ(run_program(s).shown, (std::vector<std::string>{"-1", "-1", "''"}));
}

TEST(EvalMissing, FailingChildGivesWhatItPrinted) {
    TempDir dir;
    // The exit status 3 does not turn the answer into -1: the text printed before the failure is
    // still returned. The child's standard error must not show up in the machine's own.
    write_stub(dir, "python3", "printf 'part'; echo oops >&2; exit 3");
    ProgramSpec s({Str("raise"), "PY_EVAL"});
    s.env = {{"PATH", stub_path(dir)}};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.shown, std::vector<std::string>{"'part'"});
    EXPECT_EQ(r.err.find("oops"), std::string::npos);
}

class Placeholder : public testing::TestWithParam<ShownRow> {};
TEST_P(Placeholder, Row) { expect_shown_row(GetParam()); }
// Each call pops three operands and pushes one value, which the 8 underneath confirms. The first
// three opcodes push -1, while WASM_CALL, GO_CALL and JAVA_CALL push back the top operand, so 1 2
// 7 gives 7. The float row shows that the cube returns whole, not converted to an integer.
INSTANTIATE_TEST_SUITE_P(Calls, Placeholder,
                         testing::Values(ShownRow{"minus_one",
                                                  {8, 1, 2, 3, "RUST_CALL", 1, 2, 3, "C_CALL", 1, 2, 3, "SWIFT_CALL"},
                                                  {"8", "-1", "-1", "-1"}},
                                         ShownRow{"gives_back_top",
                                                  {8, 1, 2, 7, "WASM_CALL", 1, 2, 6, "GO_CALL", 1, 2, 5, "JAVA_CALL"},
                                                  {"8", "7", "6", "5"}},
                                         ShownRow{
                                             "whole_cube_back", {1, 2, Raw(float_cube(1.5)), "WASM_CALL"}, {"1.5f"}}),
                         shown_row_name);

}  // namespace
