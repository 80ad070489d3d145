/*
 * Checks the JSON helpers on fixed inputs: escaping, unescaping, and looking up a number or a
 * string by its key. Most checks are tables, where a row passes through a parameterized fixture to
 * one TEST_P body that makes the call and compares the result. The lookups search the raw text
 * instead of parsing it, which is why nesting is ignored and a blank after the colon counts as no
 * value. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "sticky/json_text.h"

namespace {

struct EscapeCase {
    const char* name;
    std::string src;
    size_t size;
    std::string want;
    // GoogleTest finds this by argument lookup and prints the row's name in its messages instead
    // of the raw bytes of the struct.
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class StickyJsonEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(StickyJsonEscape, WritesPiecesThatFit) {
    const EscapeCase& c = GetParam();
    // The filler makes a missing terminator visible: without one, c_str() would run on through the
    // '#' characters to the string's own end.
    std::string out(c.size, '#');
    sync_json_escape(c.src.c_str(), out.data(), c.size);
    EXPECT_EQ(std::string(out.c_str()), c.want);
}

// In a buffer of 64 at most 62 bytes of text are written. Seventy letters therefore give 62, and
// after 61 letters an escaped quote, two bytes long, would make 63 and is dropped whole. Row names
// become part of the test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    StickyJson, StickyJsonEscape,
    ::testing::Values(EscapeCase{"Backslash", "a\\b", 64, "a\\\\b"},
                      EscapeCase{"QuoteAndNewlineInKorean", "인용\"과\n개행", 64, "인용\\\"과\\n개행"},
                      EscapeCase{"CrAndTab", "a\r\tb", 64, "a\\r\\tb"}, EscapeCase{"BellBecomesSpace", "\x07", 64, " "},
                      EscapeCase{"DelAndSlashKept", "\x7f/", 64, "\x7f/"},
                      EscapeCase{"SeventyLettersInto64", std::string(70, 'x'), 64, std::string(62, 'x')},
                      EscapeCase{"EscapeNeverSplit", std::string(61, 'x') + "\"", 64, std::string(61, 'x')},
                      EscapeCase{"Empty", "", 64, ""}),
    [](const auto& info) { return info.param.name; });

// The source holds only characters whose escapes can be reversed. A control character such as the
// bell would not survive the round trip, since escaping turns it into a space.
TEST(StickyJson, UnescapeRestoresEscapedText) {
    const std::string src = "인용\"과\n개행\\ 탭\t끝\r";
    std::string escaped = sync_json_escape_str(src);
    char back[256];
    sync_json_unescape(escaped.c_str(), back, sizeof back);
    EXPECT_EQ(std::string(back), src);
}

struct UnescapeCase {
    const char* name;
    std::string src;
    std::string want;
    friend void PrintTo(const UnescapeCase& c, std::ostream* os) { *os << c.name; }
};

class StickyJsonUnescape : public ::testing::TestWithParam<UnescapeCase> {};

TEST_P(StickyJsonUnescape, Decodes) {
    char out[64];
    sync_json_unescape(GetParam().src.c_str(), out, sizeof out);
    EXPECT_EQ(std::string(out), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(StickyJson, StickyJsonUnescape,
                         ::testing::Values(UnescapeCase{"UnicodeEscapeIsLetterU", "\\u0041", "u0041"},
                                           UnescapeCase{"SlashAndQuote", "\\/\\\"", "/\""},
                                           UnescapeCase{"TrailingBackslashKept", "ab\\", "ab\\"}),
                         [](const auto& info) { return info.param.name; });

struct NumCase {
    const char* name;
    std::string json;
    const char* key;
    int64_t def;
    int64_t want;
    friend void PrintTo(const NumCase& c, std::ostream* os) { *os << c.name; }
};

class StickyJsonNum : public ::testing::TestWithParam<NumCase> {};

TEST_P(StickyJsonNum, ReadsFirstOccurrence) {
    const NumCase& c = GetParam();
    EXPECT_EQ(sync_json_num(c.json.c_str(), c.key, c.def), c.want);
}

// The quotes belong to the key that is searched for, so "xts" does not match ts. The first match
// wins even inside a nested object: ts gives 5, not 9. Digits are read up to the first other
// character, so 1.9 gives 1, and values beyond 64 bits stop at the nearest limit.
INSTANTIATE_TEST_SUITE_P(
    StickyJson, StickyJsonNum,
    ::testing::Values(NumCase{"EmptyObjectGivesDefault", "{}", "offsetX", -1, -1},
                      NumCase{"Negative", "{\"offsetX\":-30}", "offsetX", 0, -30},
                      NumCase{"SpaceAfterColonGivesDefault", "{\"offsetX\": 5}", "offsetX", 7, 7},
                      NumCase{"FractionCut", "{\"w\":1.9}", "w", 0, 1},
                      NumCase{"QuotedGivesDefault", "{\"w\":\"5\"}", "w", 3, 3},
                      NumCase{"EarlierDuplicateWins", "{\"a\":{\"ts\":5},\"ts\":9}", "ts", 0, 5},
                      NumCase{"KeySuffixNotConfused", "{\"xts\":4,\"ts\":8}", "ts", 0, 8},
                      NumCase{"SaturatesHigh", "{\"ts\":99999999999999999999999}", "ts", 0, INT64_MAX},
                      NumCase{"SaturatesLow", "{\"ts\":-99999999999999999999999}", "ts", 0, INT64_MIN},
                      NumCase{"LargestExact", "{\"ts\":9223372036854775807}", "ts", 0, INT64_MAX}),
    [](const auto& info) { return info.param.name; });

struct StrCase {
    const char* name;
    std::string json;
    const char* key;
    bool found;
    std::string want;
    friend void PrintTo(const StrCase& c, std::ostream* os) { *os << c.name; }
};

class StickyJsonStr : public ::testing::TestWithParam<StrCase> {};

TEST_P(StickyJsonStr, ReadsValue) {
    const StrCase& c = GetParam();
    char out[64];
    // Filled beforehand so that the rows not found prove that the call itself leaves an empty
    // string.
    std::memset(out, '#', sizeof out);
    int r = sync_json_str(c.json.c_str(), c.key, out, sizeof out);
    // A negative result means not found. An empty value still counts as found, so callers must
    // look at the result and not at the text.
    EXPECT_EQ(r >= 0, c.found);
    EXPECT_EQ(std::string(out), c.want);
    std::string whole;
    EXPECT_EQ(sync_json_str_alloc(c.json.c_str(), c.key, &whole) >= 0, c.found);
    EXPECT_EQ(whole, c.want);
}

// Without a closing quote there is no value, and the part already read, such as abc, must not show
// up in the output. A backslash as the last character must not carry the scan past the terminator.
INSTANTIATE_TEST_SUITE_P(StickyJson, StickyJsonStr,
                         ::testing::Values(StrCase{"EmptyValueIsFound", "{\"k\":\"\"}", "k", true, ""},
                                           StrCase{"Unterminated", "{\"k\":\"abc", "k", false, ""},
                                           StrCase{"EndsRightBehindPattern", "{\"k\":\"", "k", false, ""},
                                           StrCase{"BackslashAtEnd", "{\"k\":\"ab\\", "k", false, ""},
                                           StrCase{"EscapedQuoteDoesNotEnd", "{\"k\":\"a\\\"b\"}", "k", true, "a\"b"},
                                           StrCase{"TokenAfterOk", "{\"ok\":true,\"token\":\"q.1.2.ab\",\"exp\":1}",
                                                   "token", true, "q.1.2.ab"},
                                           StrCase{"EarlierDuplicateWins", "{\"x\":{\"id\":\"in\"},\"id\":\"out\"}",
                                                   "id", true, "in"},
                                           StrCase{"NumberIsNotString", "{\"k\":5}", "k", false, ""},
                                           StrCase{"SpaceBeforeValue", "{\"k\": \"v\"}", "k", false, ""}),
                         [](const auto& info) { return info.param.name; });

TEST(StickyJson, StrGivesOffsetBehindClosingQuote) {
    const char* json = "{\"k\":\"ab\",\"z\":1}";
    char out[8];
    // The value ab takes indexes 6 and 7 and its closing quote index 8, so the result is 9, from
    // where a caller can go on scanning.
    EXPECT_EQ(sync_json_str(json, "k", out, sizeof out), 9);
    EXPECT_EQ(json[9], ',');
}

TEST(StickyJson, StrCutsToBufferButAllocTakesAll) {
    std::string long_text(9000, 'a');
    std::string json = "{\"text\":\"" + long_text + "\"}";
    char small[16];
    // A cut value still counts as success, so the result does not tell the caller that only 15 of
    // the 9000 letters fit beside the terminator.
    EXPECT_GE(sync_json_str(json.c_str(), "text", small, sizeof small), 0);
    EXPECT_EQ(std::string(small), std::string(15, 'a'));
    std::string whole;
    EXPECT_GE(sync_json_str_alloc(json.c_str(), "text", &whole), 0);
    EXPECT_EQ(whole, long_text);
}

}  // namespace
