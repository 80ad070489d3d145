// Texts shortened to a box: whatever the length, the result fits, is whole
// UTF-8, and keeps the file name the text ends with (its end at least).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gfx/ui_text.h"
#include "shell/comp_text.h"
#include "shell/fit_text.h"

namespace {

int Width(const std::string& s) { return fb_text_width(s.c_str(), static_cast<int>(s.size()), 10); }

bool WholeUtf8(const std::string& s) {
    const int n = static_cast<int>(s.size());
    for (int k = 0; k < n; k += utf8_seq_len(s.c_str(), k, n))
        if (static_cast<unsigned char>(s[k]) >= 0x80 && utf8_seq_len(s.c_str(), k, n) == 1) return false;
    return true;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

TEST(FitText, KeepsTheNameAndFitsTheBox) {
    const std::string longest(251, 'n');
    struct Row {
        const char* name;
        std::string text;
        std::string kept_start;  // the result starts with this
        std::string kept_end;    // and ends with this
    };
    const Row rows[] = {
        {"fits as it is", "✓ Saved → /tmp/a.txt", "✓ Saved → /tmp/a.txt", ""},
        {"a long folder gives way", "✓ Saved → /home/someone/VantelOS/vantelc/documents/reports/q3-summary.txt",
         "✓ Saved", "…/q3-summary.txt"},
        {"a name after a colon", "✗ Read-only, not saved: " + std::string(20, 'r') + "-minutes.txt", "✗ Read",
         "…" + std::string(20, 'r') + "-minutes.txt"},
        {"a name wider than the box keeps its end", "✓ Saved → /home/someone/" + longest + ".txt", "✓ Saved",
         "nnnn.txt"},
        {"Hangul folders and name", "✓ Saved → /home/사용자/문서/보고서/분기별/요약-최종.txt", "✓ Saved",
         "…/요약-최종.txt"},
        {"no name: the end gives way", "Compositor: 30fps software render " + std::string(60, 'x'), "Compositor", "…"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        char out[700];
        const std::string got = fit_text_keep_name(r.text.c_str(), 10, 200, out, sizeof out);
        EXPECT_LE(Width(got), 200) << got;
        EXPECT_TRUE(WholeUtf8(got)) << got;
        EXPECT_EQ(got.rfind(r.kept_start, 0), 0u) << got;
        EXPECT_TRUE(EndsWith(got, r.kept_end)) << got;
        if (Width(r.text) <= 200) {
            EXPECT_EQ(got, r.text);
        }
    }
}

// A box too small for anything but the ellipsis still gets a text that fits
// whole characters, and a small out buffer is never overrun.
TEST(FitText, TinyBoxesAndBuffers) {
    const std::string text = "✓ Saved → /home/someone/report.txt";
    char out[16];
    std::memset(out, 'z', sizeof out);
    const std::string got = fit_text_keep_name(text.c_str(), 10, 12, out, sizeof out);
    EXPECT_LE(got.size(), sizeof out - 1);
    EXPECT_TRUE(WholeUtf8(got));
    char small[8];
    const std::string cut = fit_text_keep_name(text.c_str(), 10, 100, small, sizeof small);
    EXPECT_LT(cut.size(), sizeof small);
    EXPECT_TRUE(WholeUtf8(cut));
}

}  // namespace
