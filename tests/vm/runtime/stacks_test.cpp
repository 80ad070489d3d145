// push, pop and rpush, with their overflow and empty-stack rules.
#include "tests/support/param_names.h"
#include "tests/vm/runtime/runtime_fixture.h"

namespace {

// Takes the data and return stacks to their limits and checks what is left in the stack, its index
// and the printed output. Popping an empty stack and pushing on a full one are defined results,
// not failures that end the run. A further test has the string collector renumber a handle held on
// the stack, and a table at the end covers the shell_safe filter.
class RuntimeStacks : public RuntimeFixture {};

TEST_F(RuntimeStacks, PopOnEmptyGivesIntegerZero) {
    Cube c;
    // Filling the cube with a nonzero pattern shows that pop writes all of it; a byte left alone
    // would fail the comparison below.
    std::memset(&c, 0x7f, sizeof c);
    pop(&c);
    Cube zero;
    int_to_cube(&zero, 0);
    EXPECT_EQ(std::memcmp(&c, &zero, sizeof c), 0);
    EXPECT_EQ(c.layer, 0);
    EXPECT_EQ(c.type, 1);
    EXPECT_EQ(c.kind, 1);
    EXPECT_EQ(sp, 0);
}

TEST_F(RuntimeStacks, ThreePopsFromStackOfOne) {
    Cube v;
    int_to_cube(&v, 9);
    // Tags that differ from a plain integer's show that the first pop returns the stored cube
    // itself, not an integer rebuilt from its value.
    v.type = -1;
    v.layer = 2;
    push(&v);
    Cube a, b, c;
    pop(&a);
    pop(&b);
    pop(&c);
    EXPECT_EQ(std::memcmp(&a, &v, sizeof v), 0) << "the real value, all 27 bytes";
    for (const Cube* z : {&b, &c}) {
        EXPECT_EQ(cube_to_int(z), 0);
        EXPECT_EQ(z->type, 1);
        EXPECT_EQ(z->kind, 1);
    }
    EXPECT_EQ(sp, 0);
}

TEST_F(RuntimeStacks, OverflowReportsOnceAndDropsTheValue) {
    const std::string filling = captured([] {
        for (int32_t i = 0; i < STACK_MAX; ++i) push_int(i);
    });
    EXPECT_EQ(filling, "");
    EXPECT_EQ(sp, STACK_MAX);
    const std::string first = captured([] { push_int(-5); });
    EXPECT_NE(first.find("  원인: 스택 넘침\n"), std::string::npos) << first;
    EXPECT_EQ(first.rfind("\n══ 3진VM 에러 ══\n", 0), 0u) << first;
    EXPECT_EQ(sp, STACK_MAX);
    EXPECT_EQ(cube_to_int(&stack[STACK_MAX - 1]), STACK_MAX - 1) << "the refused value is dropped";
    // The second refused push prints nothing but is still counted, which is why the counter
    // reaches 2. A program pushing in a loop therefore reports the overflow once.
    EXPECT_EQ(captured([] { push_int(-6); }), "");
    EXPECT_EQ(stack_overflow_count, 2u);
}

TEST_F(RuntimeStacks, ReturnStackOverflowMessage) {
    for (int32_t i = 0; i < RSTACK_MAX; ++i) rpush(i);
    EXPECT_EQ(rsp, RSTACK_MAX);
    EXPECT_EQ(rstack[RSTACK_MAX - 1], RSTACK_MAX - 1);
    EXPECT_EQ(captured([] { rpush(7); }), "[3진VM/TritVM] 리턴스택 넘침 (return stack overflow) (16384)\n");
    EXPECT_EQ(rsp, RSTACK_MAX);
}

TEST_F(RuntimeStacks, DataStackEntriesAreCollectorRoots) {
    str_init();
    const int32_t dropped = str_new("dropped", 7);
    const int32_t kept = str_new("kept", 4);
    ASSERT_EQ(kept, dropped + 1);
    // Only kept is on the stack, so the collector frees dropped and moves kept into its number.
    // The local variable kept is stale after str_gc; the stack entry has the new handle.
    push_int(kept);
    str_gc();
    ASSERT_EQ(sp, 1);
    const int32_t renumbered = cube_to_int(&stack[0]);
    EXPECT_EQ(renumbered, dropped) << "the live string moves down and its stack entry follows";
    EXPECT_STREQ(str_ptr(renumbered), "kept");
}

struct ShellCase {
    const char* text;
    int expected;
};

class RuntimeShellSafe : public ::testing::TestWithParam<ShellCase> {};

TEST_P(RuntimeShellSafe, Filters) { EXPECT_EQ(shell_safe(GetParam().text), GetParam().expected) << GetParam().text; }

// A dash is refused at the start, where a command would take the text for an option, but accepted
// inside, as in a-b. Empty text and UTF-8 names pass.
INSTANTIATE_TEST_SUITE_P(Table, RuntimeShellSafe,
                         ::testing::Values(ShellCase{"a b/c.txt", 1}, ShellCase{"한글.txt", 1}, ShellCase{"", 1},
                                           ShellCase{"user@host:~/a_b+(1),x=2", 1}, ShellCase{"a-b", 1},
                                           ShellCase{";", 0}, ShellCase{"$", 0}, ShellCase{"\n", 0}, ShellCase{"'", 0},
                                           ShellCase{"-rf", 0}, ShellCase{"--upload-pack=touch x", 0},
                                           ShellCase{"a;b", 0}, ShellCase{"a`b`", 0}, ShellCase{"a|b", 0},
                                           ShellCase{"a\"b", 0}, ShellCase{"a\\b", 0}, ShellCase{"*", 0},
                                           ShellCase{"a\tb", 0}),
                         param_names::by(&ShellCase::text));

}  // namespace
