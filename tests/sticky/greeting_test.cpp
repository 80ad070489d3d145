// The greeting request against the fake service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sticky/greeting.h"
#include "tests/sticky/sticky_fixture.h"

namespace {

// g_daily_phrase is a global that keeps its content from one fetch to the next, so a check for an
// empty phrase proves something only when the phrase held text before the fetch.
class Greeting : public StickyTest {
protected:
    GreetingEndpoint fake() {
        GreetingEndpoint ep;
        ep.host = "127.0.0.1";
        ep.port = server_.port();
        ep.tls = false;
        return ep;
    }
    // A chunk above 0 sends the body in pieces of that size with a 30 ms pause set; with 0 there
    // is no pause.
    void answer(const std::string& body, int status = 200, size_t chunk = 0) {
        memo_fake::Fault f;
        f.status = status;
        f.body = body;
        f.chunk_bytes = chunk;
        f.pause_ms = chunk ? 30 : 0;
        server_.set_fault("/api/greeting", f);
    }
};

TEST_F(Greeting, LanguageComesFromTheLocale) {
    struct Case {
        const char* lc_all;
        const char* want;
    } cases[] = {{"ko_KR.UTF-8", "ko"}, {"C", "en"}, {"ko", "ko"}, {"en_US.UTF-8", "en"}};
    unsetenv("LANGUAGE");
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lc_all, 1);
        EXPECT_STREQ(greeting_lang(), c.want) << c.lc_all;
        // Emptied for each case, so that the count of 1 and the entry at index 0 belong to this
        // fetch alone.
        server_.clear_log();
        greeting_fetch(fake(), greeting_lang());
        ASSERT_EQ(server_.requests().size(), 1u);
        EXPECT_EQ(server_.requests()[0].query, std::string("lang=") + c.want);
    }
    unsetenv("LC_ALL");
    setenv("LC_ALL", "ko_KR.UTF-8", 1);
    greeting_fetch(fake(), greeting_lang());
    EXPECT_STREQ(g_daily_phrase, "오늘도 좋은 하루 되세요");
    unsetenv("LC_ALL");
    EXPECT_STREQ(greeting_lang_for("kok_IN"), "ko");  // a plain prefix test
}

// The status does not matter: a text in a 404 or 500 answer is still taken. The value must follow
// the colon directly, and 600 letters are cut to 511.
TEST_F(Greeting, AnswersAndWhatTheySet) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        std::string want;
    } cases[] = {
        {"NotFoundWithText", "{\"text\":\"still here\"}", 404, "still here"},
        {"ServerErrorWithText", "{\"error\":1,\"text\":\"안녕하세요\"}", 500, "안녕하세요"},
        {"BlankBeforeValue", "{\"text\": \"x\"}", 200, ""},
        {"EmptyValue", "{\"text\":\"\"}", 200, ""},
        {"NoText", "{\"phrase\":\"x\"}", 200, ""},
        {"Empty", "", 200, ""},
        {"LongValueCut", "{\"text\":\"" + std::string(600, 'a') + "\"}", 200, std::string(511, 'a')},
    };
    for (const Case& c : cases) {
        // With old text in place, the cases that want an empty phrase show that the fetch clears
        // it even when the answer gives no text.
        std::strcpy(g_daily_phrase, "stale");
        answer(c.body, c.status);
        greeting_fetch(fake(), "en");
        EXPECT_EQ(std::string(g_daily_phrase), c.want) << c.name;
    }
}

TEST_F(Greeting, ReadingStopsBeforeTheChunkThatPasses2046Bytes) {
    // Chunks of 1000: the first two (2000 bytes) are read, the third is not.
    std::string early = "{\"text\":\"early\"}";
    answer(early + std::string(3000 - early.size(), ' '), 200, 1000);
    greeting_fetch(fake(), "en");
    EXPECT_STREQ(g_daily_phrase, "early");

    // The text starts at byte 2100, inside the third chunk. Reading that chunk would make 2115
    // bytes, over 2046, so it is left out and the phrase from the fetch before is cleared.
    std::string late = std::string(2100, ' ') + "{\"text\":\"late\"}";  // 2115 bytes
    answer(late, 200, 1000);
    greeting_fetch(fake(), "en");
    EXPECT_STREQ(g_daily_phrase, "");

    // Two chunks of 1007 make 2014 bytes, which stays within the limit, so the text at byte 2000
    // is found.
    std::string fits = std::string(2000, ' ') + "{\"text\":\"fit\"}";  // 2014 bytes
    answer(fits, 200, 1007);
    greeting_fetch(fake(), "en");
    EXPECT_STREQ(g_daily_phrase, "fit");
}

// A failed connection must also remove the old phrase, not leave it standing.
TEST_F(Greeting, NoServiceLeavesItEmpty) {
    std::strcpy(g_daily_phrase, "stale");
    GreetingEndpoint ep = fake();
    ep.port = static_cast<uint16_t>(closed_port());
    greeting_fetch(ep, "ko");
    EXPECT_STREQ(g_daily_phrase, "");
}

}  // namespace
