// String opcodes as programs: making, cutting, searching, lines and
// interpolation, with the malformed-text and oversized-operand paths.
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strpool.h"
#include "core/utf8.h"

#include "tests/vm/data/data_rows.h"
#include "vm/engine/str_values.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kStale = 2147400000;  // a handle far past every live string

std::string bytes(std::initializer_list<int> bs) {
    std::string s;
    for (int b : bs) s += static_cast<char>(b);
    return s;
}

class VmDataStr : public DataOps {};
TEST_P(VmDataStr, Row) { expect_data_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Concatenation, VmDataStr,
    testing::ValuesIn(std::vector<DataRow>{
        {"TwoLettersByCode", {65, 66, "STR_CAT"}, {"'AB'"}},
        {"SmallIntegerIsARawByte", {200, Str("x"), "STR_CAT"}, {"'" + bytes({0xC8, 'x'}) + "'"}},
        {"CodePointIsUtf8", {0xAC00, Str(""), "STR_CAT"}, {"'" + bytes({0xEA, 0xB0, 0x80}) + "'"}},
        {"CodePointsAtEachLengthEdge",
         {256, 0x7FF, "STR_CAT", 0x800, "STR_CAT", 0xFFFF, "STR_CAT", 0x10000, "STR_CAT", 0x10FFFF, "STR_CAT", 0x110000,
          "STR_CAT"},
         {"'" +
          bytes({0xC4, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF,
                 0xBF}) +
          "'"}},
        {"HangulSyllablesCountAsCharacters", {54620, 44544, "STR_CAT", "DUP", "STR_LEN", "SWAP", "LEN"}, {"2", "6"}},
        {"NegativeAndStaleGiveNothing", {-5, kStale, "STR_CAT", "STR_LEN"}, {"0"}},
        {"ZeroIsANulByte", {Str("a"), 0, "STR_CAT", "LEN"}, {"2"}},
        {"JoinedLengthLimit",
         {65535, kBase, "STR_NEW", "DUP", "STR_CAT", 120, "STR_CAT", "DUP", "LEN", "SWAP", 121, "STR_CAT"},
         {"131071", "-1"}},
        {"PrintWritesBytesAndNewline", {Str("hi"), "STR_PRINT"}, {}, {}, {}, "", "hi\n"},
    }),
    data_row_name);

INSTANTIATE_TEST_SUITE_P(
    CompareAndFind, VmDataStr,
    testing::ValuesIn(std::vector<DataRow>{
        {"StaleHandlesAreEqual", {kStale, kStale + 1, "STR_CMP"}, {"0"}},
        {"PrefixSortsFirst", {Str("ab"), Str("abc"), "STR_CMP"}, {"-1"}},
        {"BytesCompareUnsigned", {Str(bytes({0xC3})), Str("z"), "STR_CMP"}, {"1"}},
        {"EmptyAndNonStringAreEqual", {Str(""), 12, "STR_CMP"}, {"0"}},
        // Texts that first differ before, at and after their sixteenth byte.
        {"DifferAtFifteenth", {Str("abcdefghijklmnoZ"), Str("abcdefghijklmnoA"), "STR_CMP"}, {"1"}},
        {"DifferAtSixteenth", {Str("abcdefghijklmnopA"), Str("abcdefghijklmnopZ"), "STR_CMP"}, {"-1"}},
        {"DifferFarOn", {Str("abcdefghijklmnopqrstuvwxyz1"), Str("abcdefghijklmnopqrstuvwxyz0"), "STR_CMP"}, {"1"}},
        {"LongEqual", {Str("abcdefghijklmnopqrstuvwxyz"), Str("abcdefghijklmnopqrstuvwxyz"), "STR_CMP"}, {"0"}},
        {"LongPrefixSortsFirst", {Str("abcdefghijklmnopq"), Str("abcdefghijklmnop"), "STR_CMP"}, {"1"}},
        {"LateByteUnsigned",
         {Str("abcdefghijklmnopqrs" + bytes({0xC3})), Str("abcdefghijklmnopqrsz"), "STR_CMP"},
         {"1"}},
        {"EmptyNeedleAtZero", {Str("abc"), Str(""), "STR_FIND"}, {"0"}},
        {"NeedleAfterEmbeddedNulNotFound", {Str(std::string("ab\0cd", 5)), Str("cd"), "STR_FIND"}, {"-1"}},
        {"FindCountsCharacters", {Str("한글abc"), Str("b"), "STR_FIND"}, {"3"}},
        {"FindWithNonStringNeedle", {Str("abc"), 97, "STR_FIND"}, {"-1"}},
        {"ContainsYes", {Str("hello"), Str("ll"), "STR_CONTAINS"}, {"1"}},
        {"ContainsNo", {Str("hello"), Str("lo!"), "STR_CONTAINS"}, {"-1"}},
    }),
    data_row_name);

// A string that ends inside a character, followed in the pool by a string of
// 0xFF bytes: reading past the end would show up in the decoded value.
INSTANTIATE_TEST_SUITE_P(
    BadUtf8Tail, VmDataStr,
    testing::ValuesIn(std::vector<DataRow>{
        {"GetcOfCutCharacterReadsZeroes",
         {Str(bytes({'a', 0xE0})), Str(bytes({0xFF, 0xFF, 0xFF})), "POP", 1, "STR_GETC"},
         {"0"}},
        {"SliceStopsAtTheEnd",
         {Str(bytes({'a', 0xE0})), Str(bytes({0xFF, 0xFF, 0xFF})), "POP", 1, 2, "STR_SLICE", "LEN"},
         {"1"}},
        {"GetcNegativeIndex", {Str(bytes({'a', 0xE0})), -1, "STR_GETC"}, {"-1"}},
        {"GetcHangul", {Str("가나"), 1, "STR_GETC"}, {"45208"}},
        {"GetcPastEnd", {Str("ab"), 2, "STR_GETC"}, {"-1"}},
        // A lead byte past the first eight bytes, and continuation bytes
        // alone, which count one character each.
        {"LenAndGetcAfterEightAsciiBytes",
         {Str("abcdefgh가x"), "DUP", "STR_LEN", "SWAP", 9, "STR_GETC"},
         {"10", "120"}},
        {"LenOfContinuationBytes",
         {Str(bytes({0x80, 0xBF, 0x80, 'a', 0x9F})), "DUP", "STR_LEN", "SWAP", 4, "STR_GETC"},
         {"5", "159"}},
        {"SliceCharacters", {Str("한글과"), 1, 3, "STR_SLICE"}, {"'글과'"}},
        {"SliceClampsBothEnds", {Str("abc"), -4, 99, "STR_SLICE"}, {"'abc'"}},
        {"SliceEmptyWhenReversed", {Str("abc"), 2, 1, "STR_SLICE"}, {"''"}},
        {"SliceOfNonString", {5, 0, 1, "STR_SLICE"}, {"-1"}},
        // Texts of one-byte characters are cut and searched by byte; a
        // lead byte anywhere makes every character count.
        {"SliceOfContinuationBytes", {Str(bytes({0x80, 0xBF, 0x80, 'a'})), 1, 3, "STR_SLICE", "LEN"}, {"2"}},
        {"SliceAfterEightAsciiBytes", {Str("abcdefgh가xy"), 8, 10, "STR_SLICE"}, {"'가x'"}},
        {"FindAfterContinuationBytes", {Str(bytes({0x80, 0xBF, 'a', 'b'})), Str("b"), "STR_FIND"}, {"3"}},
        {"FindAfterALeadByteLate", {Str("abcdefghi가x"), Str("x"), "STR_FIND"}, {"10"}},
    }),
    data_row_name);

INSTANTIATE_TEST_SUITE_P(Lines, VmDataStr,
                         testing::ValuesIn(std::vector<DataRow>{
                             {"SecondLine", {Str("a\nb"), 1, "STR_LINE"}, {"'b'"}},
                             {"NoLineAfterFinalNewline", {Str("a\n"), 1, "STR_LINE"}, {"-1"}},
                             {"CarriageReturnStays", {Str("x\r\ny"), 0, "STR_LINE", "LEN"}, {"2"}},
                             {"NegativeLine", {Str("a\nb"), -1, "STR_LINE"}, {"-1"}},
                             {"EmptyMiddleLine", {Str("a\n\nb"), 1, "STR_LINE"}, {"''"}},
                             {"LinesWithFinalNewline", {Str("a\n"), "STR_LINES"}, {"1"}},
                             {"LinesWithoutFinalNewline", {Str("a\nb"), "STR_LINES"}, {"2"}},
                             {"LinesOfEmpty", {Str(""), "STR_LINES"}, {"0"}},
                         }),
                         data_row_name);

INSTANTIATE_TEST_SUITE_P(
    Interpolation, VmDataStr,
    testing::ValuesIn(std::vector<DataRow>{
        {"NegativeCell", {Str("x={0}"), kBase, 1, "INTERPOLATE"}, {"'x=-5'"}, {CellPreset(kBase, -5)}},
        {"EmptyBracesAreIndexZero", {Str("{}."), kBase, 1, "INTERPOLATE"}, {"'7.'"}, {CellPreset(kBase, 7)}},
        {"SecondPlace", {Str("{0}+{1}"), kBase, 2, "INTERPOLATE"}, {"'1+2'"}, cells_at(kBase, {1, 2})},
        {"IndexNotBelowCountStaysLiteral", {Str("{9}"), kBase, 3, "INTERPOLATE"}, {"'{9}'"}},
        {"OversizedIndexDoesNotWrap",
         {Str("x={4294967296}"), kBase, 1, "INTERPOLATE"},
         {"'x={4294967296}'"},
         {CellPreset(kBase, 8)}},
        {"BraceNearTheEndStaysLiteral", {Str("ab{0"), kBase, 1, "INTERPOLATE"}, {"'ab{0'"}},
        {"UnclosedPlaceStaysLiteral", {Str("{0x}"), kBase, 1, "INTERPOLATE"}, {"'{0x}'"}},
        {"NonStringTemplate", {5, kBase, 1, "INTERPOLATE"}, {"-1"}},
    }),
    data_row_name);

INSTANTIATE_TEST_SUITE_P(MakeAndMark, VmDataStr,
                         testing::ValuesIn(std::vector<DataRow>{
                             {"StrNewFromCells",
                              {3, kBase, "STR_NEW"},
                              {"'AB" + std::string(1, '\0') + "'"},
                              cells_at(kBase, {65, 66 + 256, 0})},
                             {"StrNewLowBits", {2, kBase, "STR_NEW"}, {"'AB'"}, cells_at(kBase, {65 + 512, 66 + 256})},
                             {"StrNewWithStringAddressPushesItBack", {3, Str("s"), "STR_NEW"}, {"'s'", "''"}},
                             {"StrNewNegativeLength", {-3, kBase, "STR_NEW"}, {"''"}},
                             {"StrNewPastMemoryReadsZero", {2, 143999999, "STR_NEW", "LEN"}, {"2"}},
                             {"RewindDropsLaterStrings",
                              {Op(OP_STR_MARK), "DUP", 65, 66, "STR_CAT", "POP", Op(OP_STR_REWIND), Op(OP_STR_MARK),
                               "SWAP", "SUB"},
                              {"0"}},
                             {"RewindStopsAtProtectedStrings", {Str("kept"), 0, Op(OP_STR_REWIND), "STR_LEN"}, {"4"}},
                             {"RegexIsNotProvided", {Str("a"), Str("a"), "REGEX"}, {"-1"}},
                         }),
                         data_row_name);

INSTANTIATE_TEST_SUITE_P(CellSlices, VmDataStr,
                         testing::ValuesIn(std::vector<DataRow>{
                             {"SliceCopiesDownward",
                              {kBase, 1, 3, "SLICE"},
                              {std::to_string(kHeap), "2"},
                              cells_at(kBase, {5, 6, 7}),
                              {{kHeap, 6}, {kHeap - 1, 7}}},
                             {"SliceReversedRangeIsEmpty",
                              {kBase, 3, 1, "SLICE", "STACK_NEW"},
                              {std::to_string(kHeap), "0", std::to_string(kHeap)}},
                         }),
                         data_row_name);

// STR_GETC along a walk (forward, backward, jumping about, and after other
// strings were read between) gives what counting from the start gives: the
// character at utf8_char_offset, decoded with bytes past the end as 0.
int32_t char_by_counting(const std::string& t, int32_t i) {
    const int32_t len = static_cast<int32_t>(t.size());
    if (i < 0 || i >= utf8_charcount(t.data(), len)) return -1;
    const int32_t off = utf8_char_offset(t.data(), len, i);
    auto byte = [&](int32_t k) {
        return off + k < len ? static_cast<unsigned char>(t[static_cast<size_t>(off + k)]) : 0;
    };
    const int32_t b0 = byte(0);
    if (b0 < 0xC0) return b0;
    if (b0 < 0xE0) return ((b0 & 0x1F) << 6) | (byte(1) & 0x3F);
    if (b0 < 0xF0) return ((b0 & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return ((b0 & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

TEST(VmDataStrWalk, CharactersAlongAnyWalkMatchCountingFromTheStart) {
    const std::string texts[] = {
        "plain ascii text",
        "\xED\x95\x9C\xEA\xB8\x80 mixed \xF0\x9F\x98\x80 text",  // Hangul, ASCII, a 4-byte character
        "ab\xC3",                                                // cut inside its last character
        "\x80\x81 stray",                                        // continuation bytes alone
        "",
    };
    mem_init();
    core_test_reset();
    std::vector<int32_t> handles;
    for (const std::string& t : texts) handles.push_back(str_new(t.data(), t.size()));
    for (size_t k = 0; k < handles.size(); ++k) {
        const std::string& t = texts[k];
        const int32_t chars = utf8_charcount(t.data(), static_cast<int32_t>(t.size()));
        EXPECT_EQ(str_value::length(handles[k]), chars) << k;
        std::vector<int32_t> order;
        for (int32_t i = -1; i <= chars; ++i) order.push_back(i);                            // forward
        for (int32_t i = chars; i >= -1; --i) order.push_back(i);                            // backward
        for (int32_t i = 0; i < 3 * chars; ++i) order.push_back((i * 7) % (chars + 2) - 1);  // jumping about
        for (int32_t i : order) {
            EXPECT_EQ(str_value::char_at(handles[k], i), char_by_counting(t, i)) << "text " << k << " char " << i;
            str_value::char_at(handles[(k + 1) % handles.size()], 0);  // another string read between
        }
    }
    core_test_reset();
}

}  // namespace
