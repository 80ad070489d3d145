// The clipboard against another X client (xclip), both ways.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/clipboard.h"
#include "tests/gfx/window/x_test_util.h"

namespace {

bool have_xclip() { return system("command -v xclip >/dev/null 2>&1") == 0; }

std::string xclip_out() {
    std::string out;
    // An empty result can mean an empty clipboard, no text on offer or a failed start, as the
    // error output is dropped.
    FILE* p = popen("xclip -selection clipboard -o 2>/dev/null", "r");
    if (!p) return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// xclip -i stays in the background owning the selection until someone else
// takes it (our next set) or the server goes away.
void xclip_in(const char* text) {
    // printf '%s' adds no newline, so the byte counts the tests expect are exact. The text sits in
    // single quotes and must not contain one itself.
    const std::string cmd = std::string("printf '%s' '") + text + "' | xclip -selection clipboard -i";
    ASSERT_EQ(system(cmd.c_str()), 0);
    // It takes the selection from its background child: wait until it does.
    ASSERT_TRUE(xt::wait_until([&] { return xclip_out() == text; }));
}

class Clipboard : public ::testing::Test {
protected:
    void SetUp() override {
        // Opened only to find out whether a display is there, and closed again before the test
        // body runs.
        Display* dpy = xt::open_test_display();
        XT_REQUIRE_DISPLAY(dpy);
        XCloseDisplay(dpy);
        if (!have_xclip()) GTEST_SKIP() << "xclip is not installed";
    }
};

TEST_F(Clipboard, SetTextIsWhatOtherClientsRead) {
    vantel_clipboard_set("héllo 한글");
    EXPECT_EQ(xclip_out(), "héllo 한글");
}

TEST_F(Clipboard, TextFromAnotherOwnerComesBack) {
    xclip_in("abc");
    char buf[16];
    // Filled with a non-zero byte, so the string comparison passes only if the call writes the
    // terminator itself.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(vantel_clipboard_get(buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
}

// One buffer size and its outcome. The result counts bytes without the terminator: size 3 on
// "abcdef" leaves room for "ab" and returns 2, and size 1 holds just the terminator and returns 0.
struct GetCase {
    int size;
    int result;
    const char* buf_after;  // null: untouched
};

class ClipboardGet : public Clipboard, public ::testing::WithParamInterface<GetCase> {};

TEST_P(ClipboardGet, BoundsTheCopy) {
    xclip_in("abcdef");
    char buf[8];
    memset(buf, '#', sizeof buf);
    // Keeps buf a valid string when the call writes nothing; the untouched content is then seven #
    // characters.
    buf[7] = '\0';
    EXPECT_EQ(vantel_clipboard_get(buf, GetParam().size), GetParam().result);
    EXPECT_STREQ(buf, GetParam().buf_after ? GetParam().buf_after : "#######");
}

INSTANTIATE_TEST_SUITE_P(Sizes, ClipboardGet,
                         ::testing::Values(GetCase{1, 0, ""}, GetCase{0, 0, nullptr}, GetCase{3, 2, "ab"},
                                           GetCase{-5, 0, nullptr}, GetCase{7, 6, "abcdef"}));

TEST_F(Clipboard, NullSetKeepsContent) {
    vantel_clipboard_set("keep me");
    // A null text must leave the earlier content in place, both for our own get and for other
    // clients.
    vantel_clipboard_set(nullptr);
    char buf[32] = {};
    EXPECT_EQ(vantel_clipboard_get(buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "keep me");
    EXPECT_EQ(xclip_out(), "keep me");
}

TEST_F(Clipboard, OurOwnTextAfterAnotherOwnerHadIt) {
    xclip_in("theirs");
    // Taking the selection back must also replace what get returns, so no text from the former
    // owner may linger.
    vantel_clipboard_set("ours");
    char buf[32] = {};
    EXPECT_EQ(vantel_clipboard_get(buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "ours");
    EXPECT_EQ(xclip_out(), "ours");
}

}  // namespace
