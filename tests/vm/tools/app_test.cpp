// Chain records, the mail outbox and command, exchange and package answers,
// with stub mail and npm programs on PATH.
#include <cstdio>

#include "core/trits.h"
#include "tests/vm/tools/tools_rows.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/vm_state.h"

namespace {

// Runs short VM programs and compares the final stack, chosen memory cells and standard error with
// values worked out by hand. Expected addresses are counted down from H, where the heap begins, or
// from M, the end of cell memory, so a change in a record's size shifts several of them. Opcodes
// that start mail or npm meet stub scripts in a temporary folder, which note their arguments in
// files that the tests read back. Machine registers such as pc, sp and rsp are globals, so some
// tests inspect or set them directly.
constexpr int32_t H = HEAP_TOP;
constexpr int32_t M = MEM_CELLS;  // MEM_MAX of a fresh machine
// Unsigned, so that products wrap modulo 2^32 instead of overflowing a signed integer: 2 *
// 2654435761 becomes 1013904226, which fits int32_t after the cast.
constexpr uint32_t kGolden = 2654435761u;

// Uses the VM's own cube conversion and hash, so a row checks which number gets hashed, not the
// hash function itself.
std::string hash_text(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return std::to_string(trit_hash_cube(&c));
}

// Two blocks on one chain: heights count up, the hash of a block without a
// string is its number times the golden constant.
TEST(Chain, BlocksCountUpAndHash) {
    // The data operand 5 is not a string and adds nothing to the hash. The first block's handle is
    // popped; the second block is asked for its hash and, through OVER, for its height.
    ProgramSpec s(
        {"BC_INIT", "DUP", 5, "BC_BLOCK", "POP", "DUP", 5, "BC_BLOCK", "DUP", "BC_HASH", "OVER", "BC_HEIGHT"});
    // Cell H of the chain holds the block count 2. The second block runs downward from H - 15: its
    // number 2, a data hash of 0, then the chain handle H.
    s.read_cells = {H, H - 15, H - 16, H - 17};
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.stack.size(), 4u) << r.err;
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{H, H - 15, static_cast<int32_t>(2u * kGolden), 2}));
    EXPECT_EQ(cell_ints(r), (std::vector<int32_t>{2, 2, 0, H}));
}

// OVER keeps a copy of the string handle at the bottom of the stack, so the test reads it back
// instead of predicting it. The data hash is that handle times kGolden; this is block 1, so its
// own hash is 1 * kGolden XOR the data hash.
TEST(Chain, StringDataHashedByHandle) {
    ProgramSpec s({Str("tx"), "BC_INIT", "OVER", "BC_BLOCK", "BC_HASH"});
    s.read_cells = {H - 11};
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.stack.size(), 2u) << r.err;
    const uint32_t data_hash = static_cast<uint32_t>(r.ints()[0]) * kGolden;
    EXPECT_EQ(cell_ints(r), std::vector<int32_t>{static_cast<int32_t>(data_hash)});
    EXPECT_EQ(r.ints()[1], static_cast<int32_t>(kGolden ^ data_hash));
}

// A block that does not fit the heap is refused and leaves the chain alone.
TEST(Chain, ExhaustedHeapRefusesBlock) {
    // The ALLOC is sized to leave too few heap cells for a block. The refused BC_BLOCK answers 0,
    // and after SWAP the chain handle is on top, whose height is still 0.
    ProgramSpec s({"BC_INIT", H - 10 - 10003, "ALLOC", "POP", "DUP", 1, "BC_BLOCK", "SWAP", "BC_HEIGHT"});
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{0, 0})) << r.err;
}

// Each copy takes 14 cells and moves the heap pointer 15 down: the first starts at H - 14, FW_LIST
// then shows H - 15, and the second starts at H - 29. A source that begins inside memory but runs
// past its end is padded with 0; a source address of -1 or M is refused with -1.
TEST(Chain, SmartCopiesFourteenCells) {
    ProgramSpec s({20000, "BC_SMART", "FW_LIST", "POP", M - 3, "BC_SMART", -1, "BC_SMART", M, "BC_SMART"});
    for (int32_t k = 0; k < 14; ++k) s.cells.emplace_back(20000 + k, 100 + k);
    s.cells.emplace_back(M - 1, 55);
    for (int32_t k = 0; k < 14; ++k) s.read_cells.push_back(H - 14 + k);
    s.read_cells.push_back(H - 29 + 2);  // third cell of the second copy: M - 1
    s.read_cells.push_back(H - 29 + 3);  // past the end of memory: 0
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{H - 14, H - 15, H - 29, -1, -1})) << r.err;
    std::vector<int32_t> want;
    for (int32_t k = 0; k < 14; ++k) want.push_back(100 + k);
    want.push_back(55);
    want.push_back(0);
    EXPECT_EQ(cell_ints(r), want);
}

TEST(Chain, CallSavesReturnAndJumps) {
    // index: 0:5 1:0 2:BC_CALL 3:99 4:HALT 5:55 6:HALT
    const ProgramResult r = run_program(ProgramSpec({5, 0, "BC_CALL", 99, "HALT", 55, "HALT"}));
    EXPECT_EQ(r.ints(), std::vector<int32_t>{55});
    // The saved value is the index just after the call, 3. The depth is asserted first because
    // rstack[0] means nothing on an empty return stack.
    ASSERT_EQ(rsp, 1);
    EXPECT_EQ(rstack[0], 3);
}

// With the return stack full the call still jumps; the overflow is reported
// and nothing is saved.
TEST(Chain, CallWithFullReturnStackStillJumps) {
    run_program(ProgramSpec({0}));  // a clean machine
    // The registers are set by hand and one opcode is executed directly, since a whole program
    // could not easily reach a full return stack. The start value 10 differs from the target 77,
    // so a missing jump would show.
    sp = 0;
    rsp = RSTACK_MAX;
    pc = 10;
    push_int(77);
    push_int(0);
    testing::internal::CaptureStderr();
    exec_opcode(OP_BC_CALL);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pc, 77);
    EXPECT_EQ(rsp, RSTACK_MAX);
    EXPECT_EQ(sp, 0);
    EXPECT_EQ(err, "[3진VM/TritVM] 리턴스택 넘침 (return stack overflow) (16384)\n");
    // The registers outlive the test, so the full return stack is emptied again. The checks above
    // are EXPECT, not ASSERT, so that a failure still reaches this line.
    rsp = 0;
}

TEST(Chain, ContractCallPushesArgumentAndCalls) {
    // index: 0:6 1:0 2:42 3:CONTRACT_CALL 4:99 5:HALT 6:7 7:HALT
    const ProgramResult r = run_program(ProgramSpec({6, 0, 42, "CONTRACT_CALL", 99, "HALT", 7, "HALT"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{42, 7}));
    // Targets -1 and M lie just outside the valid range. Each call answers -1 and execution goes
    // on with the next item, which is why both answers are on the stack.
    const ProgramResult bad = run_program(ProgramSpec({-1, 0, 42, "CONTRACT_CALL", M, 0, 1, "CONTRACT_CALL"}));
    EXPECT_EQ(bad.ints(), (std::vector<int32_t>{-1, -1}));
}

class AppStack : public testing::TestWithParam<ShownRow> {};
TEST_P(AppStack, Row) { expect_shown_row(GetParam()); }

// The hashed numbers weight the operands by position: for 1, 2, 3, BC_TX hashes 1 * 729 + 2 * 9 +
// 3 = 750 and EXCHANGE_ORDER hashes 1 * 10000 + 2 * 100 + 3 = 10203. In string_checks the leading
// 0 must survive at the bottom, which shows that PKG_INSTALL takes two operands and not three.
INSTANTIATE_TEST_SUITE_P(
    Fixed, AppStack,
    testing::Values(
        ShownRow{
            "balance_out_of_range_reads_cell_0", {M, "BC_BALANCE", -1, "BC_BALANCE", 0, "BC_BALANCE"}, {"0", "0", "0"}},
        ShownRow{"tx_hashes",
                 {1, 2, 3, "BC_TX", 1, 2, 3, "EXCHANGE_ORDER"},
                 {hash_text(729 + 18 + 3), hash_text(10000 + 200 + 3)}},
        ShownRow{"tx_wraps",
                 {2000000, 3000000, 1, "BC_TX"},
                 {hash_text(static_cast<int32_t>(2000000u * 729u + 3000000u * 9u + 1u))}},
        ShownRow{
            "exchange_cancel", {0, "EXCHANGE_CANCEL", 1, "EXCHANGE_CANCEL", -5, "EXCHANGE_CANCEL"}, {"-1", "1", "-1"}},
        ShownRow{"fixed_texts",
                 {"PKG_LIST", 0, "PKG_VERSION", 0, "FW_GEO", "EXCHANGE_BOOK", 0, "PKG_DEPS", 0, "PKG_VERSION2", 1, 2,
                  "MAIL_READ"},
                 {"'vantelc@10.1.0\nmorunc_high@10.1.0'", "'10.1.0'", "'KR'", "'bid:0 ask:0 last:0'",
                  "'(no dependencies)'", "'1.0.0'", "''"}},
        ShownRow{"search", {Str("left-pad"), "PKG_SEARCH", 3, "PKG_SEARCH"}, {"'search:left-pad → 0 results'", "-1"}},
        ShownRow{"string_checks",
                 {0, Str("a"), 9, "PKG_INSTALL", 0, 9, "PKG_INSTALL", Str("a"), "PKG_REMOVE", 4, "PKG_REMOVE", Str("a"),
                  "PKG_LOCK", Str("r"), 0, "REGISTRY_PUSH", 5, 0, "REGISTRY_PULL"},
                 {"0", "1", "-1", "1", "-1", "1", "1", "-1"}},
        ShownRow{"constants", {"FW_RESET", 1, 2, "MAIL_CONNECT", 1, 2, 3, "MAIL_RECV"}, {"1", "1", "0"}},
        ShownRow{"empty_lists",
                 {"FW_LIST", "PKG_LIST2", 0, "PKG_DEPS2"},
                 {std::to_string(H), "0", std::to_string(H), "0", std::to_string(H), "0"}},
        ShownRow{"mail_list_fresh", {0, "MAIL_LIST"}, {std::to_string(M - 300), "0"}}),
    shown_row_name);

TEST(AppText, BlockchainTxFormatsHashInHex) {
    Cube c;
    int_to_cube(&c, 729 + 18 + 3);
    char want[32];
    // The single quotes belong to the expected text, because ProgramResult::shown writes strings
    // in quotes.
    std::snprintf(want, sizeof want, "'tx_%x'", static_cast<unsigned>(trit_hash_cube(&c)));
    EXPECT_EQ(run_program(ProgramSpec({1, 2, 3, "BLOCKCHAIN_TX"})).shown, std::vector<std::string>{want});
}

// Sent mail goes into the outbox slots the listing reads (one slot lower per
// record), never into the heap; a full outbox refuses.
TEST(MailOutbox, SendThenList) {
    ProgramSpec s({Str("a@b"), 1, 2, "MAIL_SEND", Str("c@d"), 3, 4, "MAIL_SEND", 5, 6, 7, "MAIL_SEND", 0, "MAIL_LIST",
                   "MEM_MARK"});
    // Slots are three cells wide. The first record's two numbers sit at M - 299 and M - 298, the
    // second's at M - 302 and M - 301. The third MAIL_SEND has the non-string recipient 5, answers
    // -1 and is not counted by the listing.
    s.read_cells = {M - 299, M - 298, M - 302, M - 301};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1, -1, M - 300, 2, 10006})) << r.err;
    EXPECT_EQ(cell_ints(r), (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST(MailOutbox, ThirtyFirstRecordRefused) {
    ProgramSpec s;
    for (int i = 0; i < 31; ++i) {
        s.items.push_back(Str("x@y"));
        s.items.push_back(i);
        s.items.push_back(i);
        s.items.push_back("MAIL_SEND");
        // The answers of the 30 accepted records are dropped; only the answer of the 31st stays,
        // below the address and count from MAIL_LIST.
        if (i < 30) s.items.push_back("POP");
    }
    s.items.push_back(0);
    s.items.push_back("MAIL_LIST");
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{-1, M - 300, 30})) << r.err;
}

// ---- host commands ------------------------------------------------------------

TEST(MailCommand, SendsThroughMail) {
    TempDir dir;
    // The stub saves its standard input, because the body is piped to mail while subject and
    // recipient are arguments. Brackets in mail.args mark where each argument ends, so a subject
    // split at its spaces would show up as several pairs.
    write_stub(dir, "mail", "cat > \"$D/mail.body\"");
    ProgramSpec s({Str("kim@example.com"), Str("Re: 회의 (2)"), Str("see you, 10:30"), "MAIL_SEND2"});
    s.env = {{"PATH", stub_path(dir)}};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{1}) << r.err;
    EXPECT_EQ(read_file(dir / "mail.args"), "[-s][Re: 회의 (2)][kim@example.com]\n");
    EXPECT_EQ(read_file(dir / "mail.body"), "see you, 10:30\n");
}

struct RefusedRow {
    std::string name;
    std::vector<ProgItem> items;
};
void PrintTo(const RefusedRow& row, std::ostream* os) { *os << row.name; }

// Text the filter refuses, or a non-string, runs nothing and answers -1.
class MailRefused : public testing::TestWithParam<RefusedRow> {};
TEST_P(MailRefused, RunsNothing) {
    TempDir dir;
    // Both tools exist and would succeed, so -1 can only come from the refusal; the absent args
    // files confirm that neither was started.
    write_stub(dir, "mail", "");
    write_stub(dir, "npm", "");
    ProgramSpec s(GetParam().items);
    s.env = {{"PATH", stub_path(dir)}};
    EXPECT_EQ(run_program(s).ints(), std::vector<int32_t>{-1});
    EXPECT_FALSE(exists(dir / "mail.args"));
    EXPECT_FALSE(exists(dir / "npm.args"));
}
INSTANTIATE_TEST_SUITE_P(
    Filter, MailRefused,
    testing::Values(RefusedRow{"quote_in_body", {Str("a@b"), Str("s"), Str("it's"), "MAIL_SEND2"}},
                    RefusedRow{"command_in_subject", {Str("a@b"), Str("$(id)"), Str("b"), "MAIL_SEND2"}},
                    RefusedRow{"option_as_recipient", {Str("-t"), Str("s"), Str("b"), "MAIL_SEND2"}},
                    RefusedRow{"non_string_body", {Str("a@b"), Str("s"), 5, "MAIL_SEND2"}},
                    RefusedRow{"install_semicolon", {Str("x; rm -rf ~"), "PKG_INSTALL2"}},
                    RefusedRow{"install_non_string", {7, "PKG_INSTALL2"}},
                    RefusedRow{"publish_backtick", {Str("`id`"), "PKG_PUBLISH"}},
                    RefusedRow{"install_too_long", {Str(std::string(600, 'a')), "PKG_INSTALL2"}}),
    [](const testing::TestParamInfo<RefusedRow>& info) { return info.param.name; });

// Two different failures give the same answer: first PATH names a folder without mail, then mail
// is found but exits with 2.
TEST(MailCommand, MissingOrFailingMailGivesMinusOne) {
    TempDir empty;
    ProgramSpec s({Str("a@b"), Str("s"), Str("b"), "MAIL_SEND2"});
    s.env = {{"PATH", empty.path()}};
    EXPECT_EQ(run_program(s).ints(), std::vector<int32_t>{-1});
    TempDir dir;
    write_stub(dir, "mail", "exit 2");
    s.env = {{"PATH", stub_path(dir)}};
    EXPECT_EQ(run_program(s).ints(), std::vector<int32_t>{-1});
}

TEST(Packages, InstallAndPublishThroughLocalRegistry) {
    TempDir dir;
    // The file is overwritten at each start of npm, so at the end it holds the folder of the last
    // one, the publish. The install and publish arguments both stay in npm.args.
    write_stub(dir, "npm", "pwd > \"$D/npm.pwd\"");
    ASSERT_EQ(mkdir((dir / "my pkg").c_str(), 0700), 0);
    ProgramSpec s({Str("left-pad"), "PKG_INSTALL2", Str(dir / "my pkg"), "PKG_PUBLISH"});
    s.env = {{"PATH", stub_path(dir)}};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1})) << r.err;
    EXPECT_EQ(read_file(dir / "npm.args"),
              "[install][@vantel/left-pad][--registry][http://127.0.0.1:4873]\n"
              "[publish][--registry][http://127.0.0.1:4873]\n");
    // PKG_PUBLISH passes no folder argument; it starts npm inside the folder. The newline in the
    // expected text is the one pwd prints.
    EXPECT_EQ(read_file(dir / "npm.pwd"), dir / "my pkg\n");
}

TEST(Packages, MissingNpmOrFolderGivesMinusOne) {
    TempDir empty;
    ProgramSpec s({Str("left-pad"), "PKG_INSTALL2", Str("/nonexistent/folder"), "PKG_PUBLISH"});
    s.env = {{"PATH", empty.path()}};
    EXPECT_EQ(run_program(s).ints(), (std::vector<int32_t>{-1, -1}));
}

}  // namespace

namespace {

// Every opcode of these families in one run, first on an empty stack (all
// operands read as 0), then over strings and each other's results: the run
// reaches its end (nothing crashes or stops the machine). Host tools are
// absent (empty PATH); the two calls that jump are left out (a jump to 0
// would loop), and so is the compiler run that writes the fixed /tmp file.
TEST(ToolsRobustness, EveryOpcodeOnOddOperands) {
    // Without DISPLAY an X client finds no default display, so the run does not depend on a
    // desktop session.
    unsetenv("DISPLAY");
    TempDir empty;
    for (const bool strings : {false, true}) {
        ProgramSpec s;
        if (strings)
            for (const char* t : {"", "-x", "a'b", "한국 good", "7"}) s.items.push_back(Str(t));
        // The ranges include both ends. They cover 132 opcodes, of which the condition below
        // leaves out three.
        for (const auto& [first, last] : std::vector<std::pair<int32_t, int32_t>>{
                 {175, 224}, {279, 287}, {513, 539}, {570, 593}, {610, 612}, {614, 619}, {790, 799}, {871, 873}})
            for (int32_t op = first; op <= last; ++op)
                if (op != 521 && op != 533 && op != 586) s.items.push_back(Op(op));
        // A marker pushed last: it is on top of the final stack only if the run got through each
        // opcode before it.
        s.items.push_back(12345);
        s.env = {{"PATH", empty.path()}};
        const ProgramResult r = run_program(s);
        ASSERT_FALSE(r.stack.empty());
        EXPECT_EQ(r.ints().back(), 12345) << r.err;
    }
}

}  // namespace
