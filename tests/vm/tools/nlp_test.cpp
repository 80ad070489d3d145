// Text analysis: token and entity lists in heap cells, lower-casing, the
// part-of-speech guess, keyword sentiment and the seeded embedding.
#include "tests/vm/tools/tools_rows.h"

namespace {

constexpr int32_t H = HEAP_TOP;  // heap pointer of a fresh machine

class NlpStack : public testing::TestWithParam<ShownRow> {};
TEST_P(NlpStack, Row) { expect_shown_row(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Scalar, NlpStack,
    testing::Values(ShownRow{"lemmatize_ascii_only", {Str("HeLLo 한국 ÀB"), "NLP_LEMMATIZE"}, {"'hello 한국 Àb'"}},
                    ShownRow{
                        "lemmatize_empty_and_non_string", {Str(""), "NLP_LEMMATIZE", 5, "NLP_LEMMATIZE"}, {"''", "-1"}},
                    ShownRow{"pos_by_first_byte",
                             {Str("7up"), "NLP_POS", Str("한국"), "NLP_POS", Str("word"), "NLP_POS", Str(""), "NLP_POS",
                              3, "NLP_POS"},
                             {"3", "0", "1", "1", "-1"}},
                    ShownRow{"sentiment_first_key_decides",
                             {Str("good and bad"), "NLP_SENTIMENT", Str("bad but great"), "NLP_SENTIMENT", Str("Good"),
                              "NLP_SENTIMENT"},
                             {"500", "500", "0"}},
                    ShownRow{"sentiment_keys",
                             {Str("정말 좋아요"), "NLP_SENTIMENT", Str("나쁘다"), "NLP_SENTIMENT", Str("neutral"),
                              "NLP_SENTIMENT", Str("badge"), "NLP_SENTIMENT", 42, "NLP_SENTIMENT"},
                             {"500", "-500", "0", "-500", "0"}},
                    ShownRow{"tokenize_nothing",
                             {Str("   "), "NLP_TOKENIZE", 7, "NLP_TOKENIZE"},
                             {std::to_string(H), "0", std::to_string(H), "0"}}),
    shown_row_name);

TEST(NlpLemmatize, KeepsFirst255Bytes) {
    const ProgramResult r = run_program(ProgramSpec({Str(std::string(300, 'Q')), "NLP_LEMMATIZE"}));
    EXPECT_EQ(r.shown, std::vector<std::string>{"'" + std::string(255, 'q') + "'"});
}

// Tokens go downward from the heap pointer, one cell each; only spaces split.
TEST(NlpTokenize, TokensIntoHeapCells) {
    ProgramSpec s({Str("  ab   c\td \n"), "NLP_TOKENIZE", "FW_LIST", "POP"});
    s.read_cells = {H, H - 1, H - 2};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{H, 3, H - 3})) << r.err;
    EXPECT_EQ(cell_shown(r), (std::vector<std::string>{"'ab'", "'c\td'", "'\n'"}));
}

// A heap that meets the upward area ends the list at the tokens that fit
// (the list never runs into cells below the heap).
TEST(NlpTokenize, ExhaustedHeapStopsTheList) {
    // ALLOC n takes n + 1 cells: the heap pointer ends two cells above the
    // upward area (10000 in a fresh machine).
    const ProgramResult r = run_program(ProgramSpec({H - 10003, "ALLOC", "POP", Str("a b c"), "NLP_TOKENIZE"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{10002, 2})) << r.err;
    EXPECT_NE(r.err.find("힙 부족"), std::string::npos);
}

// Runs of Hangul become strings in a 64-cell block read upward; at most ten.
TEST(NlpNer, RunsOfHangul) {
    ProgramSpec s({Str("김철수와 abc 이영희, 3"), "NLP_NER", "FW_LIST", "POP"});
    s.read_cells = {H - 64, H - 63};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{H - 64, 2, H - 65})) << r.err;
    EXPECT_EQ(cell_shown(r), (std::vector<std::string>{"'김철수와'", "'이영희'"}));
}

TEST(NlpNer, AtMostTenRuns) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "가나 ";
    const ProgramResult r = run_program(ProgramSpec({Str(text), "NLP_NER"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{H - 64, 10}));
}

// A run whose last step starts at the final byte ends with the text: no byte
// past the string's end joins the entity.
TEST(NlpNer, RunEndsWithTheText) {
    ProgramSpec s({Str("한\xEA"), "NLP_NER", 5, "NLP_NER"});
    s.read_cells = {H - 64};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{H - 64, 1, H - 65, 0})) << r.err;
    EXPECT_EQ(cell_shown(r), std::vector<std::string>{"'한\xEA'"});
}

TEST(NlpEmbed, FixedSequenceForNonString) {
    ProgramSpec s({0, 3, "NLP_EMBED", "FW_LIST", "POP"});
    s.read_cells = {H, H - 1, H - 2};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{H, 3, H - 3})) << r.err;
    EXPECT_EQ(cell_ints(r), (std::vector<int32_t>{-29523, -10876, -54881}));
}

// The seed is the handle's number times 2654435761.
TEST(NlpEmbed, SeededByHandle) {
    ProgramSpec s({Str("x"), "DUP", 1, "NLP_EMBED"});
    s.read_cells = {H};
    const ProgramResult r = run_program(s);
    ASSERT_EQ(r.stack.size(), 3u);
    uint32_t seed = static_cast<uint32_t>(r.ints()[0]) * 2654435761u;
    seed = seed * 1284865837u + 1u;
    EXPECT_EQ(cell_ints(r), std::vector<int32_t>{static_cast<int32_t>(seed) % 59049 - 29524});
}

// A negative size is refused: the heap pointer never rises over live cells.
TEST(NlpEmbed, NegativeSizeRefused) {
    const ProgramResult r = run_program(ProgramSpec({0, -5, "NLP_EMBED", "FW_LIST", "POP"}));
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{0, 0, H}));
}

}  // namespace
