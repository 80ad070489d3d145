// String opcodes as programs: making, cutting, searching, lines and
// interpolation, with the malformed-text and oversized-operand paths.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strpool.h"
#include "core/utf8.h"

#include "tests/vm/data/data_rows.h"
#include "tests/vm/vm_fixture.h"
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

// Whether a string has a character per byte is found once, when the pool
// makes it, and moves with it in a collection; STR_LEN and STR_GETC go by
// it. Strings made every way the pool makes them must read as counting
// their bytes gives, as made and after a collection has moved each of them
// onto an entry a string of the other kind held.
class VmDataStrChars : public VmFixture {
protected:
    static int32_t make(const std::string& t) { return str_new(t.data(), t.size()); }
    static void run(std::initializer_list<int32_t> ops) {
        for (int32_t op : ops) exec_opcode(op);
    }
    // Every live string against its bytes: the pool's knowledge against a
    // scan, its length and each character against counting from the start.
    static void expect_every_string_reads_as_counted(const char* when) {
        for (int32_t k = 0; k < str_count; ++k) {
            const int32_t h = STR_HANDLE_BASE + k;
            const std::string t(str_data(h), static_cast<size_t>(str_len(h)));
            const int32_t n = static_cast<int32_t>(t.size());
            const int32_t chars = utf8_charcount(t.data(), n);
            EXPECT_EQ(str_one_byte_chars(h), utf8_one_byte_chars(t.data(), n)) << when << ", string " << k;
            EXPECT_EQ(str_value::length(h), chars) << when << ", string " << k;
            for (int32_t i = -1; i <= chars; ++i)
                EXPECT_EQ(str_value::char_at(h, i), char_by_counting(t, i))
                    << when << ", string " << k << " char " << i;
        }
    }
};

TEST_F(VmDataStrChars, StringsMadeEveryWayReadAsTheirBytesCount) {
    const std::string hangul = "\xED\x95\x9C\xEA\xB8\x80";  // two syllables, three bytes each
    const std::string file = testing::TempDir() + "str_chars_" + std::to_string(getpid()) + ".txt";
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string text = "first " + hangul + "\nsecond line\n";
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
        std::fclose(f);
    }
    auto cells = [](std::initializer_list<int32_t> bytes) {
        int32_t a = kBase;
        for (int32_t b : bytes) int_to_cube(memory + a++, b);
        push_ints({static_cast<int32_t>(bytes.size()), kBase});
        exec_opcode(OP_STR_NEW);
    };
    struct Case {
        const char* name;
        std::function<void()> make;  // leaves the strings it made on the stack
    };
    const std::vector<Case> cases = {
        {"Literal", [] { push_int(make("key=value;")); }},
        {"LiteralHangul", [&] { push_int(make(hangul + " and text")); }},
        {"Empty",
         [] {
             push_ints({0, 0});
             exec_opcode(OP_STR_NEW);
         }},
        {"CatOfCodes",
         [] {
             push_ints({65, 66});
             exec_opcode(OP_STR_CAT);
         }},
        {"CatOfCodePoints",
         [] {
             push_ints({0xD55C, 0xAE00});
             exec_opcode(OP_STR_CAT);
         }},
        {"CatOfCodesAtEachEdge",
         [] {
             for (const auto& [x, y] : {std::pair{0xBF, 0xC0}, {0xFF, 0x100}, {0x10FFFF, 0x110000}, {-5, 65}}) {
                 push_ints({x, y});
                 exec_opcode(OP_STR_CAT);
             }
         }},
        {"CatOfARawLeadByte",
         [] {
             push_ints({200, make("x")});
             exec_opcode(OP_STR_CAT);
         }},
        // The newest string grown in place: the older handle keeps what it
        // knew of its own bytes, the longer one learns of the new bytes.
        {"GrownByHangul",
         [] {
             push_int(make("ab"));
             run({OP_DUP});
             push_int(0xAC00);
             run({OP_STR_CAT});
         }},
        {"HangulGrownByText",
         [] {
             push_ints({0xAC00, -1});
             run({OP_STR_CAT, OP_DUP});
             push_int('z');
             run({OP_STR_CAT});
         }},
        {"TextGrownByText",
         [] {
             push_int(make("ab"));
             run({OP_DUP});
             push_int('c');
             run({OP_STR_CAT});
         }},
        {"TextGrownByARawLeadByte",
         [] {
             push_ints({make("ab"), 0xE0});
             run({OP_STR_CAT});
         }},
        {"SlicesOfMixedText",
         [&] {
             const int32_t mixed = make(hangul.substr(0, 3) + "a" + hangul.substr(3) + "bc");
             push_ints({mixed, 1, 2});
             run({OP_STR_SLICE});  // "a"
             push_ints({mixed, 2, 4});
             run({OP_STR_SLICE});  // a syllable and "b"
             push_ints({mixed, 3, 5});
             run({OP_STR_SLICE});  // "bc"
         }},
        {"SliceOfText",
         [] {
             push_ints({make("key=value;"), 4, 9});
             run({OP_STR_SLICE});
         }},
        {"NumberToText",
         [] {
             push_int(-1234);
             run({OP_TOSTR});
         }},
        {"TextPlusNumber",
         [] {
             push_ints({make("k"), 42});
             run({OP_ADD});
         }},
        {"NewFromHangulCells",
         [&] {
             cells({0xEA, 0xB0, 0x80, 'z'});
         }},
        {"NewFromAStrayContinuationByte",
         [&] {
             cells({0x80, 'a'});
         }},
        {"NewCutInsideACharacter",
         [&] {
             cells({'a', 'b', 0xC3});
         }},
        {"ReadFromAFile",
         [&] {
             push_int(make(file));
             run({OP_FREADALL, OP_DUP, OP_DUP});
             push_int(0);
             run({OP_STR_LINE, OP_SWAP});  // line 0 holds Hangul
             push_int(1);
             run({OP_STR_LINE});  // line 1 does not
         }},
    };
    testing::internal::CaptureStderr();  // the file reads log what they open
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t depth = sp;
        c.make();
        ASSERT_GT(sp, depth);
        // Garbage of both kinds between the kept strings: the collection
        // moves every survivor down onto an entry a dropped string held.
        push_ints({make("g"), make(hangul)});
        run({OP_POP, OP_POP});
    }
    testing::internal::GetCapturedStderr();
    std::remove(file.c_str());
    expect_every_string_reads_as_counted("as made");
    const int32_t before = str_count;
    run({OP_STR_GC});
    EXPECT_LT(str_count, before);
    expect_every_string_reads_as_counted("after a collection");
}

// STR_FIND and STR_CONTAINS read both texts as C strings read them (each
// ends at its first NUL): against the C library's search over str_ptr, for
// every haystack and needle of a set with NULs, Hangul, empty texts and
// older handles of a string grown in place (whose bytes run on).
TEST_F(VmDataStrChars, FindAgreesWithTheCStringSearch) {
    const std::string hangul = "\xED\x95\x9C\xEA\xB8\x80";
    std::vector<int32_t> texts;
    for (const std::string& t :
         {std::string("k12=345;k7=8;"), std::string("ab\0cd=", 6), std::string("=;"), std::string(""),
          std::string("\0", 1), hangul + "=" + hangul + ";x", std::string("aaab"), std::string("ab"), std::string("b"),
          std::string("="), std::string(";"), std::string("k7"), std::string("cd"), hangul, std::string("\xEA\xB8"),
          std::string("d=\0x", 4), std::string("k12=345;k7=8;!"),
          // separators about where a near search stops
          std::string("abcdefg\0=;", 10), std::string(63, 'x') + "=;",
          std::string(64, 'x') + ";=", std::string(66, 'x') + std::string("\0=", 2), "=" + std::string(80, 'y') + ";"})
        texts.push_back(str_new(t.data(), t.size()));
    // "ab" grown to "ab=" and "ab=c": the older two run on into the newest.
    texts.push_back(str_new("ab", 2));
    for (const char* more : {"=", "c"}) texts.push_back(str_value::cat(texts.back(), more[0]));
    for (int32_t h : texts) {
        for (int32_t n : texts) {
            const std::string hay_c = str_ptr(h);  // as the C library reads it
            const char* at = std::strstr(hay_c.c_str(), std::string(str_ptr(n)).c_str());
            const int32_t want =
                at == nullptr ? -1 : utf8_charcount(hay_c.c_str(), static_cast<int32_t>(at - hay_c.c_str()));
            EXPECT_EQ(str_value::find(h, n), want) << h - STR_HANDLE_BASE << " in " << n - STR_HANDLE_BASE;
            EXPECT_EQ(str_value::contains(h, n), at == nullptr ? -1 : 1);
        }
        EXPECT_EQ(str_value::find(h, kStale), -1);
        EXPECT_EQ(str_value::find(kStale, h), -1);
    }
}

// STR_CMP orders texts as their bytes do, unsigned, a prefix first: against
// std::string's order, for texts of the lengths about the compare's
// unrolled bytes, each changed at every position to a byte above and below
// (0x00, 0x7F, 0x80, 0xFF among them), cut short there, and as the older
// handle of a string grown in place (whose bytes run on into the newer).
TEST_F(VmDataStrChars, CompareAgreesWithTheOrderOfTheBytes) {
    const std::string base =
        "k\x80z\xC3\xA9mn\x7F"
        "0123456789abcdefghijklmnopqrstuvw";
    for (const size_t len : {0, 1, 7, 8, 9, 15, 16, 17, 33}) {
        const std::string t = base.substr(0, len);
        std::vector<std::string> texts = {t, t + "\x01", t + std::string(1, '\0'), t + "\xFF"};
        for (size_t p = 0; p < len; ++p) {
            for (const int b : {0x00, 0x7F, 0x80, 0xFF}) {
                std::string u = t;
                u[p] = static_cast<char>(b);
                texts.push_back(u);
            }
            texts.push_back(t.substr(0, p));
        }
        std::vector<int32_t> handles;
        for (const std::string& u : texts) handles.push_back(make(u));
        // The text again as a prefix of a longer string grown in place.
        const int32_t grown_from = make(t);
        const int32_t grown = str_value::cat(grown_from, 'q');
        texts.push_back(t);
        handles.push_back(grown_from);
        texts.push_back(t + "q");
        handles.push_back(grown);
        for (size_t i = 0; i < texts.size(); ++i) {
            for (size_t j = 0; j < texts.size(); ++j) {
                const int c = texts[i].compare(texts[j]);
                const int32_t want = c < 0 ? -1 : c > 0 ? 1 : 0;
                EXPECT_EQ(str_value::compare(handles[i], handles[j]), want)
                    << "length " << len << ": " << i << " " << j;
            }
        }
    }
}

}  // namespace
