// Byte-buffer opcodes as programs: making and freeing buffers, writing,
// reading, searching and slicing at the edges of the used length, single
// bytes, and every opcode refusing handles that name no buffer.
#include <string>

#include "tests/vm/buffers/buffer_rows.h"
#include "vm/isa/opcode_names.h"

namespace {

// Runs short programs over the byte-buffer opcodes and compares the whole final stack, as text,
// with the expected one. Most cases are table rows passed to expect_buf_row; the full table, the
// bad handles and the SHA-256 digests have tests of their own that call run_program directly.
// Programs name buffers by fixed handles, which works because a fresh machine hands out the lowest
// free slot, starting at kBuf0. Strings with NUL or high bytes are built from integers, so that no
// byte is lost to C string handling.
std::string bytes(std::initializer_list<int> bs) {
    std::string s;
    for (int b : bs) s += static_cast<char>(b);
    return s;
}

// A fresh machine's first buffer (handle kBuf0), left off the stack.
std::vector<ProgItem> with_buffer(int32_t size, std::vector<ProgItem> rest) {
    // POP drops the new handle, so the expected stack lists only what rest leaves. The rest must
    // name the buffer as kBuf0.
    std::vector<ProgItem> items = {size, "BUF_NEW", "POP"};
    items.insert(items.end(), rest.begin(), rest.end());
    return items;
}

class VmBufOps : public testing::TestWithParam<BufRow> {};
TEST_P(VmBufOps, Row) { expect_buf_row(GetParam()); }

// BUF_FREE pushes nothing, so the rows that end with 5 show that an ignored free neither leaves a
// result nor disturbs the stack. In the last row the third BUF_NEW returns 30000 again, because
// slot 0 is free while 30001 is still in use.
INSTANTIATE_TEST_SUITE_P(NewAndFree, VmBufOps,
                         testing::ValuesIn(std::vector<BufRow>{
                             {"ZeroSizeGivesUsableEmptyBuffer",
                              {0, "BUF_NEW", "DUP", "BUF_LEN", kBuf0, Str("x"), 4095, "BUF_WRITE"},
                              {"30000", "0", "1"}},
                             {"NegativeSizeGivesUsableEmptyBuffer", {-7, "BUF_NEW", "BUF_LEN"}, {"0"}},
                             {"FreedHandleIsInvalid", with_buffer(0, {kBuf0, "BUF_FREE", kBuf0, "BUF_LEN"}), {"-1"}},
                             {"DoubleFreeIsIgnored", with_buffer(0, {kBuf0, "BUF_FREE", kBuf0, "BUF_FREE", 5}), {"5"}},
                             {"FreeOfNonBufferIsIgnored", {kAboveBuffers, "BUF_FREE", -1, "BUF_FREE", 5}, {"5"}},
                             {"FreedSlotIsTakenAgain",
                              {0, "BUF_NEW", 0, "BUF_NEW", kBuf0, "BUF_FREE", 0, "BUF_NEW"},
                              {"30000", "30001", "30000"}},
                         }),
                         buf_row_name);

// All 128 slots taken: the next buffer of every making opcode is refused.
TEST(VmBufTable, FullTableRefusesEveryNewBuffer) {
    std::vector<ProgItem> items;
    // The handles are popped so that the final stack holds only the results of the opcodes that
    // follow.
    for (int i = 0; i < BUF_SLOTS; ++i) items.insert(items.end(), {0, "BUF_NEW", "POP"});
    // Freeing a slot in the middle shows that the table recovers: the last BUF_NEW must find that
    // one hole and return 30005.
    items.insert(items.end(), {0, "BUF_NEW", Str("ab"), "BUF_FROMSTR", kBuf0, 0, 1, "BUF_SLICE", kBuf0 + 5, "BUF_FREE",
                               0, "BUF_NEW"});
    EXPECT_EQ(run_program(ProgramSpec(items)).shown, (std::vector<std::string>{"-1", "-1", "-1", "30005"}));
}

// BUF_WRITE returns the number of bytes written, not the new length: "ab" at offset 4 returns 2
// and makes the length 6, with zeros in bytes 0 to 3. A refused write must leave the length alone,
// which the BUF_LEN after it checks. Offset 2 plus length 2147483647 does not fit in 32 bits; a
// wrapped, negative sum would slip past a simple comparison with the length. Reading 0 bytes at
// the exact end is allowed and gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    WriteAndRead, VmBufOps,
    testing::ValuesIn(std::vector<BufRow>{
        {"WriteThenRead",
         with_buffer(0, {kBuf0, Str("hello"), 0, "BUF_WRITE", kBuf0, 1, 3, "BUF_READ"}),
         {"5", "'ell'"}},
        {"GapBeforeOffsetReadsZero",
         with_buffer(0, {kBuf0, Str("ab"), 4, "BUF_WRITE", kBuf0, "BUF_LEN", kBuf0, 2, "BUF_GETBYTE", kBuf0, 5,
                         "BUF_GETBYTE"}),
         {"2", "6", "0", "98"}},
        {"WriteInsideKeepsLength",
         with_buffer(0, {kBuf0, Str("hello"), 0, "BUF_WRITE", "POP", kBuf0, Str("XY"), 1, "BUF_WRITE", kBuf0,
                         "BUF_TOSTR"}),
         {"2", "'hXYlo'"}},
        {"EmptyWritePastEndRaisesLength",
         with_buffer(0, {kBuf0, Str(""), 7, "BUF_WRITE", kBuf0, "BUF_LEN"}),
         {"0", "7"}},
        {"WriteGrowsPastCapacity",
         with_buffer(2, {kBuf0, Str("abcdefgh"), 0, "BUF_WRITE", kBuf0, Str("ij"), 9000, "BUF_WRITE", kBuf0, "BUF_LEN",
                         kBuf0, 8999, 3, "BUF_READ", "LEN"}),
         {"8", "2", "9002", "3"}},
        {"WriteNegativeOffset", with_buffer(0, {kBuf0, Str("a"), -1, "BUF_WRITE", kBuf0, "BUF_LEN"}), {"-1", "0"}},
        {"WriteEndPastTwoGiB",
         with_buffer(0, {kBuf0, Str("ab"), 2147483647, "BUF_WRITE", kBuf0, "BUF_LEN"}),
         {"-1", "0"}},
        {"WriteNonString", with_buffer(0, {kBuf0, 77, 0, "BUF_WRITE"}), {"-1"}},
        {"ReadToExactEnd",
         with_buffer(0, {kBuf0, Str("abc"), 0, "BUF_WRITE", "POP", kBuf0, 1, 2, "BUF_READ"}),
         {"'bc'"}},
        {"ReadOneBytePastEnd",
         with_buffer(0, {kBuf0, Str("abc"), 0, "BUF_WRITE", "POP", kBuf0, 1, 3, "BUF_READ"}),
         {"-1"}},
        {"ReadNegativeLengthOrOffset",
         with_buffer(0, {kBuf0, Str("abc"), 0, "BUF_WRITE", "POP", kBuf0, 0, -1, "BUF_READ", kBuf0, -1, 1, "BUF_READ"}),
         {"-1", "-1"}},
        {"ReadOffsetPlusLengthWrapping",
         with_buffer(0, {kBuf0, Str("abc"), 0, "BUF_WRITE", "POP", kBuf0, 2, 2147483647, "BUF_READ"}),
         {"-1"}},
        {"ReadEmptyAtEnd", with_buffer(0, {kBuf0, Str("abc"), 0, "BUF_WRITE", "POP", kBuf0, 3, 0, "BUF_READ"}), {"''"}},
        {"AppendReturnsNewLength",
         with_buffer(0, {kBuf0, Str("ab"), "BUF_APPEND", kBuf0, Str("cde"), "BUF_APPEND", kBuf0, "BUF_TOSTR"}),
         {"2", "5", "'abcde'"}},
        {"AppendNonString", with_buffer(0, {kBuf0, 3, "BUF_APPEND", kBuf0, "BUF_LEN"}), {"-1", "0"}},
        {"NulBytesSurviveTheRoundTrip",
         {Str(bytes({'a', 0, 'b', 0xFF})), "BUF_FROMSTR", "DUP", "BUF_LEN", "SWAP", "BUF_TOSTR"},
         {"4", "'" + bytes({'a', 0, 'b', 0xFF}) + "'"}},
        {"EmptyBufferToString", with_buffer(0, {kBuf0, "BUF_TOSTR", "LEN"}), {"0"}},
        {"FromNonString", {12, "BUF_FROMSTR"}, {"-1"}},
    }),
    buf_row_name);

// The needle 'c', 0 would match at 2 if the search ran on into zero bytes beyond the used length.
// A slice runs from start up to but not including end, so 1, 4 of "hello" is "ell". The later
// write turns the source into "hJllo"; a slice sharing its bytes would then read "Jll".
INSTANTIATE_TEST_SUITE_P(
    FindAndSlice, VmBufOps,
    testing::ValuesIn(std::vector<BufRow>{
        {"FindFirstMatch", {Str("abcabc"), "BUF_FROMSTR", Str("ca"), "BUF_FIND"}, {"2"}},
        {"FindAfterNulByte", {Str(bytes({'x', 0, 'y', 'z'})), "BUF_FROMSTR", Str("yz"), "BUF_FIND"}, {"2"}},
        {"FindMatchAtTheVeryEnd", {Str("abcd"), "BUF_FROMSTR", Str("cd"), "BUF_FIND"}, {"2"}},
        {"FindNoMatch", {Str("abcd"), "BUF_FROMSTR", Str("ce"), "BUF_FIND"}, {"-1"}},
        {"FindNeedleLongerThanBuffer", {Str("ab"), "BUF_FROMSTR", Str("abc"), "BUF_FIND"}, {"-1"}},
        {"FindEmptyNeedle", {Str("ab"), "BUF_FROMSTR", Str(""), "BUF_FIND"}, {"0"}},
        {"FindEmptyNeedleInEmptyBuffer", {0, "BUF_NEW", Str(""), "BUF_FIND"}, {"0"}},
        {"FindNonStringNeedle", {Str("ab"), "BUF_FROMSTR", 97, "BUF_FIND"}, {"-1"}},
        {"FindOnlyInUsedBytes",
         with_buffer(64, {kBuf0, Str("abc"), 0, "BUF_WRITE", "POP", kBuf0, Str(bytes({'c', 0})), "BUF_FIND"}),
         {"-1"}},
        {"SliceIsACopy",
         {Str("hello"), "BUF_FROMSTR", 1, 4, "BUF_SLICE", kBuf0, Str("J"), 1, "BUF_WRITE", "POP", kBuf0 + 1,
          "BUF_TOSTR"},
         {"30001", "'ell'"}},
        {"SliceStartEqualsEndIsEmptyBuffer", {Str("ab"), "BUF_FROMSTR", 1, 1, "BUF_SLICE", "BUF_LEN"}, {"0"}},
        {"SliceStartAfterEnd", {Str("abc"), "BUF_FROMSTR", 2, 1, "BUF_SLICE"}, {"-1"}},
        {"SliceEndPastLength", {Str("abc"), "BUF_FROMSTR", 0, 4, "BUF_SLICE"}, {"-1"}},
        {"SliceNegativeStart", {Str("abc"), "BUF_FROMSTR", -1, 2, "BUF_SLICE"}, {"-1"}},
    }),
    buf_row_name);

// Byte 0xFF must come back as 255, since a sign-extended -1 would look like a failure. Setting
// index 10000 makes the length 10001, with zeros in the gap. Index 2147483647 would need a length
// one above the largest int32_t, so it is refused and the length stays 0. Reads are bounded by the
// used length, not by the capacity.
INSTANTIATE_TEST_SUITE_P(
    SingleBytes, VmBufOps,
    testing::ValuesIn(std::vector<BufRow>{
        {"ByteFFReadsAs255", with_buffer(0, {kBuf0, 0, 255, "BUF_SETBYTE", kBuf0, 0, "BUF_GETBYTE"}), {"1", "255"}},
        {"SetAtLengthExtendsByOne",
         {Str("ab"), "BUF_FROMSTR", "POP", kBuf0, 2, 99, "BUF_SETBYTE", kBuf0, "BUF_TOSTR"},
         {"1", "'abc'"}},
        {"SetInsideKeepsLength",
         {Str("ab"), "BUF_FROMSTR", "POP", kBuf0, 0, 65, "BUF_SETBYTE", kBuf0, "BUF_LEN"},
         {"1", "2"}},
        {"SetFarBeyondFillsZeroes",
         with_buffer(1, {kBuf0, 10000, 7, "BUF_SETBYTE", kBuf0, "BUF_LEN", kBuf0, 9999, "BUF_GETBYTE"}),
         {"1", "10001", "0"}},
        {"ValueOutsideByteRange",
         with_buffer(0, {kBuf0, 0, 256, "BUF_SETBYTE", kBuf0, 0, -1, "BUF_SETBYTE", kBuf0, "BUF_LEN"}),
         {"-1", "-1", "0"}},
        {"NegativeIndex", with_buffer(0, {kBuf0, -1, 1, "BUF_SETBYTE", kBuf0, -1, "BUF_GETBYTE"}), {"-1", "-1"}},
        {"IndexAtTwoGiB", with_buffer(0, {kBuf0, 2147483647, 1, "BUF_SETBYTE", kBuf0, "BUF_LEN"}), {"-1", "0"}},
        {"GetAtLength", {Str("ab"), "BUF_FROMSTR", 2, "BUF_GETBYTE"}, {"-1"}},
        {"GetBeyondUsedButInsideCapacity", with_buffer(64, {kBuf0, 3, "BUF_GETBYTE"}), {"-1"}},
    }),
    buf_row_name);

// Every opcode that takes a buffer refuses one that names none: below and
// above the handle range, and a freed slot.
struct BadHandleCase {
    // Only labels the failure trace; the opcode that runs is the last item of after.
    const char* name;
    std::vector<ProgItem> before;  // pushed before the handle
    std::vector<ProgItem> after;   // pushed after the handle, then the opcode
};

TEST(VmBufHandles, EveryOpcodeRefusesAHandleNamingNoBuffer) {
    // The operands beside the handle are mostly ones a live buffer accepts: an empty needle, for
    // example, is found at 0 even in an empty buffer, so -1 there points to the handle. BUF_FREE
    // is absent because it pushes no result.
    const std::vector<BadHandleCase> ops = {
        {"BUF_WRITE", {}, {Str("a"), 0, "BUF_WRITE"}},
        {"BUF_READ", {}, {0, 0, "BUF_READ"}},
        {"BUF_LEN", {}, {"BUF_LEN"}},
        {"BUF_FIND", {}, {Str(""), "BUF_FIND"}},
        {"BUF_SLICE", {}, {0, 0, "BUF_SLICE"}},
        {"BUF_TOSTR", {}, {"BUF_TOSTR"}},
        {"BUF_APPEND", {}, {Str("a"), "BUF_APPEND"}},
        {"BUF_SETBYTE", {}, {0, 1, "BUF_SETBYTE"}},
        {"BUF_GETBYTE", {}, {0, "BUF_GETBYTE"}},
        {"BUF_SHA256", {}, {"BUF_SHA256"}},
        {"BUF_FILE_WRITE", {Str("/nonexistent-dir/never-written")}, {"BUF_FILE_WRITE"}},
    };
    // The freed slot keeps a second buffer alive so the table is not empty.
    const std::vector<std::pair<const char*, std::vector<ProgItem>>> handles = {
        {"below", {kBelowBuffers}},
        {"above", {kAboveBuffers}},
        {"freed", {Str("zz"), "BUF_FROMSTR", "POP", 0, "BUF_NEW", "DUP", "BUF_FREE"}},
        {"negative", {-30000}},
    };
    // Each pairing gets its own run, so the freed case can build its state afresh: "zz" stays
    // alive in 30000 while 30001 is made, duplicated and freed, which leaves the stale handle on
    // the stack.
    for (const auto& op : ops) {
        for (const auto& [what, handle] : handles) {
            SCOPED_TRACE(std::string(op.name) + " with a " + what + " handle");
            // The order of these inserts is the operand order on the stack. BUF_FILE_WRITE needs
            // it, as its path lies below the handle.
            std::vector<ProgItem> items = op.before;
            items.insert(items.end(), handle.begin(), handle.end());
            items.insert(items.end(), op.after.begin(), op.after.end());
            // Comparing the whole stack also shows that a refusal consumes all its operands and
            // pushes exactly one value.
            EXPECT_EQ(run_program(ProgramSpec(items)).shown, (std::vector<std::string>{"-1"}));
        }
    }
}

// Digests of the standard examples and of lengths on both sides of the
// padding boundaries (55/56 bytes: one or two blocks; 119/120 likewise).
struct DigestCase {
    const char* name;
    std::string text;
    const char* hex;
};

// Built once and shared by the tests. The order matters: DigestCoversOnlyTheUsedBytes takes entry
// 1 as the digest of "abc".
const std::vector<DigestCase>& digest_cases() {
    // Padding adds one marker byte and an 8-byte length. So 55 + 9 = 64 fills one block exactly,
    // 56 + 9 = 65 needs a second, and 119 + 9 = 128 fills two. Lengths 63 and 64 cover the edge of
    // the block itself.
    static const std::vector<DigestCase> cases = {
        {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"TwoBlockExample", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"LongExample",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"A55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"A56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"A63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"A64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"A119", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"A120", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        {"MillionA", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    return cases;
}

// Both hashing opcodes: the buffer one over the bytes of a buffer made from
// the text, and the string one (291) over the text itself.
TEST(VmBufSha256, KnownDigestsFromBufferAndString) {
    for (const DigestCase& c : digest_cases()) {
        SCOPED_TRACE(c.name);
        // One program hashes the text both ways, so the stack holds the buffer digest first and
        // the string digest above it.
        const ProgramResult r =
            run_program(ProgramSpec({Str(c.text), "BUF_FROMSTR", "BUF_SHA256", Str(c.text), Op(OP_PACK_SHA256)}));
        EXPECT_EQ(r.shown, (std::vector<std::string>{quoted(c.hex), quoted(c.hex)}));
    }
}

TEST(VmBufSha256, DigestCoversOnlyTheUsedBytes) {
    // Capacity 64, three bytes in use: the digest is that of "abc".
    const ProgramResult r =
        run_program(ProgramSpec(with_buffer(64, {kBuf0, Str("abc"), "BUF_APPEND", "POP", kBuf0, "BUF_SHA256"})));
    // Hashing the whole capacity would take in 61 more bytes and give a different digest.
    EXPECT_EQ(r.shown, (std::vector<std::string>{quoted(digest_cases()[1].hex)}));
}

TEST(VmBufSha256, StringDigestOfBinaryBytes) {
    std::string all;
    // Covers all 256 byte values; a hash that stopped at a NUL would see an empty string, since
    // byte 0 comes first.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // The integer 5 is not a string, so the second hash must give -1 and leave the first digest
    // below it untouched.
    const ProgramResult r = run_program(ProgramSpec({Str(all), Op(OP_PACK_SHA256), 5, Op(OP_PACK_SHA256)}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{
                           quoted("40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880"), "-1"}));
}

}  // namespace
