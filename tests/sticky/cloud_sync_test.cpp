/*
 * Runs the note sync from end to end against a fake memo server and a fake host, then feeds single
 * items straight to the merge step. A sync builds its request from the note table and the host's
 * windows, posts it to /api/merge, and applies the answer only when it is whole and says ok.
 * Results are read back from shared globals (g_notes, g_note_count, g_sync_state, g_sync_fails),
 * from the host's texts, windows and call log, and from the server's request log. Tests that reach
 * the server log in first, and set_fault replaces the server's own answer for one path.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstring>
#include <ostream>
#include <string>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/cred_store.h"
#include "tests/sticky/sticky_fixture.h"

namespace {

// kWorkedItem and the cut-answer test spell this time out as digits (1787000000, 1787000500), so a
// change here has to be made there too.
constexpr int64_t kT = 1787000000;
const char kEmptyBody[] = "{\"key\":\"sticky\",\"items\":[],\"deleted\":[]}";
// Colours are channel/255 to three decimals: 245 gives 0.961 and 158 gives 0.620, while 255 is
// written as a bare 1. Colour, place, size and font size equal what host_.add gives a note, which
// lets the same text check both sync_item_json and a full sync.
const char kWorkedItem[] =
    "{\"id\":\"w1\",\"ts\":1787000000,\"text\":\"메모\",\"r\":1,\"g\":0.961,\"b\":0.620,\"a\":1,"
    "\"offsetX\":10,\"offsetY\":20,\"width\":240,\"height\":220,\"fontSize\":12,\"links\":[],"
    "\"displayUUID\":\"main\"}";

class StickySync : public StickyTest {
protected:
    // Client and server clocks start at the same second, because a token issued on the server's
    // time is later judged against the sticky clock. Tests about expiry move one or both of them.
    void SetUp() override {
        StickyTest::SetUp();
        sticky_clock_set(kT);
        server_.set_now(kT);
    }
    // ASSERT_EQ returns from this helper only, so after a failed login the calling test still runs
    // on.
    void login() { ASSERT_EQ(memo_login_or_register("qzt", "pw58204736"), 1); }
    // Body of the last merge request ("" when none was made).
    std::string last_merge_body() {
        std::string body;
        for (const auto& r : server_.requests())
            if (r.path == "/api/merge") body = r.body;
        return body;
    }
    // Texts are held by the host under noteNo, which is not the note's index in g_notes.
    std::string text_of(const StickyNote* n) { return host_.texts[n->noteNo]; }
    // Lets a test send items that the fake server does not hold itself.
    void answer_merge(const std::string& body, int status = 200) {
        memo_fake::Fault f;
        f.status = status;
        f.body = body;
        server_.set_fault("/api/merge", f);
    }
};

TEST_F(StickySync, NotLoggedInGivesMinusTwo) {
    // Starting from 3 shows both kinds of wrong change: a reset would give 0 and a counted failure
    // 4.
    g_sync_fails = 3;
    EXPECT_EQ(cloud_sync_now(), -2);
    EXPECT_EQ(g_sync_state, -2);
    EXPECT_EQ(g_sync_fails, 3);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(StickySync, EmptyTableOrLoginNoteSendsEmptyLists) {
    login();
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(last_merge_body(), kEmptyBody);
    // An ordinary note with no id and ts 0 would be given both and sent, so an unchanged empty
    // body shows that isLoginNote keeps this one out.
    StickyNote* login_note = host_.add("", 0, "secret");
    login_note->isLoginNote = 1;
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(last_merge_body(), kEmptyBody);
    EXPECT_EQ(login_note->id[0], '\0');  // the login note is never touched
    auto log = server_.requests();
    EXPECT_EQ(log.back().headers.at("authorization"), std::string("Bearer ") + g_memo_token);
}

TEST_F(StickySync, WorkedItemIsByteExact) {
    char out[1024];
    // The returned length leaves out the NUL and does not depend on the buffer. With 16 bytes, 15
    // characters fit, which ends the text right after "ts" in quotes, yet the full length still
    // comes back.
    int len = sync_item_json("w1", kT, "메모", 255, 245, 158, 10, 20, 240, 220, 12, "main", out, sizeof out);
    EXPECT_STREQ(out, kWorkedItem);
    EXPECT_EQ(len, static_cast<int>(std::strlen(kWorkedItem)));
    // Cut like snprintf, with the whole length given.
    char small[16];
    EXPECT_EQ(sync_item_json("w1", kT, "메모", 255, 245, 158, 10, 20, 240, 220, 12, "main", small, sizeof small), len);
    EXPECT_EQ(std::string(small), std::string(kWorkedItem, 15));

    login();
    host_.add("w1", kT, "메모");
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(last_merge_body(), std::string("{\"key\":\"sticky\",\"items\":[") + kWorkedItem + "],\"deleted\":[]}");
}

// The value is v/255 rounded to three decimals: 128/255 = 0.50196 gives 0.502. At or beyond the
// ends the text is a bare "1" or "0", so 300 and -5 are clamped rather than scaled.
TEST_F(StickySync, ColourChannelText) {
    struct {
        int v;
        const char* want;
    } cases[] = {{1, "0.004"}, {128, "0.502"}, {150, "0.588"}, {235, "0.922"}, {254, "0.996"},
                 {255, "1"},   {300, "1"},     {0, "0"},       {-5, "0"}};
    for (const auto& c : cases) {
        char out[16];
        sync_color_norm(c.v, out);
        EXPECT_STREQ(out, c.want) << c.v;
    }
}

TEST_F(StickySync, MissingFieldsAreFilledAndKept) {
    // Note a lacks id, ts and font size, so all three must be filled in; note b has its own id and
    // ts, which must pass through untouched.
    StickyNote* a = host_.add("", 0, "a");
    a->fontSize = 0;
    StickyNote* b = host_.add("keep", 55, "b");
    std::strcpy(b->displayKey, "DP-1:1920x1080@0,0");
    // Geometry is read from the live window, not from the note, and is copied back into the note
    // (b->h becomes 24). A height of 24 goes out as it is, although an arriving item that small
    // would be raised to 80.
    host_.windows[b->noteNo] = {7, 8, 300, 24};  // the window moved since
    std::string body = sync_build_request_body();
    // A made-up id joins the current time and the note's number, as in win-1787000000-N, so notes
    // filled in during the same second still differ.
    std::string id = "win-" + std::to_string(kT) + "-" + std::to_string(a->noteNo);
    EXPECT_STREQ(a->id, id.c_str());
    EXPECT_EQ(a->ts, kT);
    EXPECT_NE(body.find("{\"id\":\"" + id + "\",\"ts\":" + std::to_string(kT) + ","), std::string::npos);
    EXPECT_NE(body.find("\"fontSize\":12,\"links\":[],\"displayUUID\":\"main\"}"), std::string::npos);
    EXPECT_NE(body.find("{\"id\":\"keep\",\"ts\":55,"), std::string::npos);
    EXPECT_NE(body.find("\"offsetX\":7,\"offsetY\":8,\"width\":300,\"height\":24,"), std::string::npos);
    EXPECT_NE(body.find("\"displayUUID\":\"DP-1:1920x1080@0,0\"}"), std::string::npos);
    EXPECT_EQ(b->h, 24);
    // A second run keeps the id and ts it gave.
    sticky_clock_set(kT + 100);
    // The clock has moved on by 100, so an id or ts made afresh here would not match the first
    // one. A changing id would make the same note look new to the server on each sync.
    sync_build_request_body();
    EXPECT_STREQ(a->id, id.c_str());
    EXPECT_EQ(a->ts, kT);
}

TEST_F(StickySync, StatusClassification) {
    // A body past what the transport takes is cut off unread: no answer,
    // whatever its start says.
    static const std::string huge = "{\"ok\":true,\"items\":[" + std::string(50u << 20, ' ') + "]}";
    // 0 means no usable answer came (closed, too large, 503), and -1 means the server answered but
    // did not accept. The bodies with a bad status still say ok, so the status has to win over the
    // body. OkWithBlank fails because of the one space before true: the ok mark is matched in its
    // compact form.
    struct {
        const char* name;
        int status;  // 0: the connection is closed before any answer
        const char* body;
        int want;
    } cases[] = {{"NoAnswer", 0, "", 0},
                 {"TooLarge", 200, huge.c_str(), 0},
                 {"Unauthorized", 401, "{\"ok\":true}", -1},
                 {"Forbidden", 403, "{\"ok\":true}", -1},
                 {"Unavailable", 503, "{\"ok\":true}", 0},
                 {"NotFound", 404, "{\"ok\":true}", -1},
                 {"OkWithBlank", 200, "{\"ok\": true}", -1},
                 {"NoOk", 200, "{\"items\":[]}", -1}};
    login();
    host_.add("n1", kT, "local");
    int fails = 0;
    for (const auto& c : cases) {
        memo_fake::Fault f;
        f.close_before_headers = c.status == 0;
        f.status = c.status;
        f.body = c.body;
        server_.set_fault("/api/merge", f);
        int saves = host_.meta_saves;
        EXPECT_EQ(cloud_sync_now(), c.want) << c.name;
        EXPECT_EQ(g_sync_state, c.want) << c.name;
        // Failures add up over the rows, from 1 to 8, until the good answer below sets the count
        // back to 0.
        EXPECT_EQ(g_sync_fails, ++fails) << c.name;
        EXPECT_EQ(host_.meta_saves, saves) << c.name;
    }
    answer_merge("{\"ok\":true}");
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(g_sync_state, 1);
    EXPECT_EQ(g_sync_fails, 0);
    // The layout is saved as the last step, after the answer has been merged.
    EXPECT_EQ(host_.calls.back(), "meta_save");
}

// A merge answer that breaks off is a failed sync, whatever its start says
// and however it was framed (a length the body falls short of, or none at
// all, where only the JSON tells that the end never came): nothing of it is
// applied, and the layout is not rewritten.
TEST_F(StickySync, AnswerCutShortFailsAndAppliesNothing) {
    // Holds everything up to the middle of new-2's text; whole adds the rest. The items carry kT +
    // 500, newer than the local note, so they would win if anything were applied.
    const std::string answer =
        "{\"ok\":true,\"items\":[{\"id\":\"n1\",\"ts\":1787000500,\"text\":\"remote\"},"
        "{\"id\":\"new-1\",\"ts\":1787000500,\"text\":\"arrived whole\"},"
        "{\"id\":\"new-2\",\"ts\":1787000500,\"text\":\"cut in the mid";
    const std::string whole = answer + "dle\"}],\"deleted\":[]}";
    // Cut where the last item is whole, and before the "ok" it would need.
    const std::string items_whole = answer.substr(0, answer.find(",{\"id\":\"new-2\""));
    // cut is the number of body bytes sent before the break. In UnframedBeforeOk the 6 bytes are
    // {"ok": and so the value itself is missing.
    struct Case {
        const char* name;
        size_t cut;
        bool reset, unframed;
    } cases[] = {{"LengthThenReset", answer.size(), true, false},
                 {"LengthThenClose", answer.size(), false, false},
                 {"UnframedMidText", answer.size(), false, true},
                 {"UnframedAfterAnItem", items_whole.size(), false, true},
                 {"UnframedBeforeOk", 6, false, true}};
    login();
    StickyNote* n1 = host_.add("n1", kT, "local");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        memo_fake::Fault f;
        f.status = 200;
        f.body = whole;
        f.cut_after = static_cast<long>(c.cut);
        f.reset = c.reset;
        f.unframed = c.unframed;
        server_.set_fault("/api/merge", f);
        int saves = host_.meta_saves, fails = g_sync_fails;
        EXPECT_EQ(cloud_sync_now(), 0);
        EXPECT_EQ(g_sync_state, 0);
        EXPECT_EQ(g_sync_fails, fails + 1);
        EXPECT_EQ(host_.meta_saves, saves);
        // new-1 arrives complete in the cut bodies that reach past it, so a count of 1 shows that
        // items are not applied one by one as they are read.
        EXPECT_EQ(g_note_count, 1);
        EXPECT_EQ(text_of(n1), "local");
        EXPECT_EQ(n1->ts, kT);
    }
    // Whole, an answer ended by the close is as good as any.
    memo_fake::Fault unframed;
    unframed.status = 200;
    unframed.body = whole;
    unframed.unframed = true;
    server_.set_fault("/api/merge", unframed);
    EXPECT_EQ(cloud_sync_now(), 1);
    // With no length given, the closing of the JSON is what proves the answer whole: n1 is updated
    // and new-1 and new-2 are added, which makes three.
    EXPECT_EQ(g_note_count, 3);
    EXPECT_EQ(text_of(n1), "remote");
    EXPECT_EQ(g_sync_fails, 0);
    // The table is emptied and n1 fetched again, so that the framed answer is tested from the same
    // start as the unframed one.
    notes_reset();
    n1 = host_.add("n1", kT, "local");
    answer_merge(whole);
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(g_note_count, 3);
    EXPECT_EQ(text_of(n1), "remote");
    EXPECT_EQ(g_sync_fails, 0);
}

TEST_F(StickySync, ExpiredTokenWithoutCredentials) {
    login();
    // Logging in left the credentials on disk; without them an expired token cannot be renewed.
    unlink(cred_file_path().c_str());
    g_sync_fails = 2;
    server_.clear_log();
    sticky_clock_set(kT + 4000);  // past the token's hour
    EXPECT_EQ(cloud_sync_now(), -1);
    EXPECT_EQ(g_sync_state, -1);
    // The count stays at 2 because no merge was tried: a sync that stops at the login step does
    // not touch g_sync_fails.
    EXPECT_EQ(g_sync_fails, 2);
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(StickySync, ExpiredTokenLogsInAgainThenMerges) {
    login();
    // Copied into a string, since logging in again overwrites g_memo_token.
    std::string old_token = g_memo_token;
    g_sync_fails = 2;
    server_.clear_log();
    sticky_clock_set(kT + 4000);
    // The server's clock moves too; a token issued at kT would already be out of date at kT +
    // 4000.
    server_.set_now(kT + 4000);
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_NE(std::string(g_memo_token), old_token);
    ASSERT_EQ(server_.requests().size(), 2u);
    EXPECT_EQ(server_.requests()[0].path, "/api/auth/login");
    EXPECT_EQ(server_.requests()[1].path, "/api/merge");
    EXPECT_EQ(g_sync_fails, 0);
}

// A 503 from the login gives -1, not the 0 that a 503 from the merge gives, and the merge is then
// never sent.
TEST_F(StickySync, FailedReloginLeavesFailsAlone) {
    login();
    g_sync_fails = 1;
    sticky_clock_set(kT + 4000);
    server_.set_now(kT + 4000);
    memo_fake::Fault f;
    f.status = 503;
    f.body = "{\"ok\":false}";
    server_.set_fault("/api/auth/login", f);
    EXPECT_EQ(cloud_sync_now(), -1);
    EXPECT_EQ(g_sync_fails, 1);
    EXPECT_EQ(server_.count("/api/merge"), 0u);
}

// ---- merging items -------------------------------------------------------

TEST_F(StickySync, OlderOrEqualItemsChangeNothing) {
    StickyNote* n = host_.add("n1", 100, "local");
    // Only a strictly newer ts wins. The equal case, 100, matters most: a note that comes back
    // with its own ts must not be rewritten.
    for (int64_t ts : {100, 99, 0}) {
        std::string item = "{\"id\":\"n1\",\"ts\":" + std::to_string(ts) +
                           ",\"text\":\"remote\",\"offsetX\":1,\"offsetY\":2,\"width\":3,\"height\":4}";
        apply_remote_item(item.c_str());
        EXPECT_EQ(text_of(n), "local") << ts;
        EXPECT_EQ(n->ts, 100) << ts;
        EXPECT_EQ(n->x, 10) << ts;
    }
    EXPECT_EQ(g_note_count, 1);
}

// Colour and font size stay local even when the item is newer: the zeros and the 30 sent here are
// passed over.
TEST_F(StickySync, NewerItemTakesTextAndGeometryNotColour) {
    StickyNote* n = host_.add("n1", 100, "local");
    apply_remote_item(
        "{\"id\":\"n1\",\"ts\":101,\"text\":\"remote\\nline\",\"r\":0,\"g\":0,\"b\":0,"
        "\"offsetX\":-30,\"offsetY\":40,\"width\":300,\"height\":200,\"fontSize\":30}");
    EXPECT_EQ(text_of(n), "remote\nline");
    EXPECT_EQ(n->ts, 101);
    EXPECT_EQ(n->x, -30);
    EXPECT_EQ(n->y, 40);
    EXPECT_EQ(n->w, 300);
    EXPECT_EQ(n->h, 200);
    EXPECT_EQ(n->r, 255);
    EXPECT_EQ(n->g, 245);
    EXPECT_EQ(n->b, 158);
    EXPECT_EQ(n->fontSize, 12);
    // The window has to move along with the note, because the next request reads geometry from the
    // window and would otherwise send the old place back.
    NoteRect w = host_.windows[n->noteNo];
    EXPECT_EQ(w.x, -30);
    EXPECT_EQ(w.w, 300);
}

// The service may send any numbers: sizes come in within 80 .. 16384 and
// positions within X's coordinates, for a note that exists and a new one.
TEST_F(StickySync, AbsurdGeometryIsBounded) {
    // The numbers are larger than 32 bits can hold, so they must be bounded before they are
    // narrowed: 99999999999 becomes 32767, and 9223372036854775807, the largest 64-bit value,
    // becomes 16384.
    StickyNote* n = host_.add("n1", 100, "local");
    apply_remote_item(
        "{\"id\":\"n1\",\"ts\":101,\"offsetX\":99999999999,\"offsetY\":-99999999999,"
        "\"width\":-2147483648,\"height\":2147483647}");
    EXPECT_EQ(n->x, 32767);
    EXPECT_EQ(n->y, -32768);
    EXPECT_EQ(n->w, 80);
    EXPECT_EQ(n->h, 16384);
    apply_remote_item("{\"id\":\"fresh\",\"ts\":5,\"width\":3,\"height\":9223372036854775807}");
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(g_notes[1].w, 80);
    EXPECT_EQ(g_notes[1].h, 16384);
}

// An item with only an id and a ts still makes a full note. Its colour and place differ from those
// host_.add gives, so they come from the merge code, and ts is the item's own, not the clock's.
TEST_F(StickySync, UnknownIdBecomesDefaultNote) {
    apply_remote_item("{\"id\":\"fresh\",\"ts\":5}");
    ASSERT_EQ(g_note_count, 1);
    const StickyNote& n = g_notes[0];
    EXPECT_STREQ(n.id, "fresh");
    EXPECT_EQ(n.ts, 5);
    EXPECT_EQ(n.r, 255);
    EXPECT_EQ(n.g, 235);
    EXPECT_EQ(n.b, 150);
    EXPECT_EQ(n.x, 120);
    EXPECT_EQ(n.y, 120);
    EXPECT_EQ(n.w, 260);
    EXPECT_EQ(n.h, 220);
    EXPECT_EQ(text_of(&n), "");
}

TEST_F(StickySync, FullTableDropsNewItems) {
    for (int i = 0; i < kMaxNotes; ++i) host_.add(("n" + std::to_string(i)).c_str(), 1, "");
    apply_remote_item("{\"id\":\"one-more\",\"ts\":5,\"text\":\"x\"}");
    EXPECT_EQ(g_note_count, kMaxNotes);
    for (int i = 0; i < kMaxNotes; ++i) EXPECT_STRNE(g_notes[i].id, "one-more");
    // Known ids still merge.
    apply_remote_item("{\"id\":\"n63\",\"ts\":5,\"text\":\"x\"}");
    // Notes were added in order, so n63 sits at index 63; this needs kMaxNotes to be at least 64.
    EXPECT_EQ(text_of(&g_notes[63]), "x");
}

TEST_F(StickySync, MissingTextKeepsLocalTextButEmptyTextEmpties) {
    // Each item is a format whose %d becomes ts + 1 = 101, always newer than the local 100. The ts
    // is therefore taken over even where the text is missing or unreadable and the local one
    // stays.
    struct {
        const char* name;
        const char* item;
        const char* want;
    } cases[] = {{"NoText", "{\"id\":\"n1\",\"ts\":%d}", "local"},
                 {"UnterminatedText", "{\"id\":\"n1\",\"ts\":%d,\"text\":\"abc}", "local"},
                 {"TextIsNumber", "{\"id\":\"n1\",\"ts\":%d,\"text\":5}", "local"},
                 {"EmptyText", "{\"id\":\"n1\",\"ts\":%d,\"text\":\"\"}", ""}};
    int ts = 100;
    for (const auto& c : cases) {
        notes_reset();
        StickyNote* n = host_.add("n1", ts, "local");
        char item[128];
        std::snprintf(item, sizeof item, c.item, ts + 1);
        apply_remote_item(item);
        EXPECT_EQ(n->ts, ts + 1) << c.name;
        EXPECT_EQ(text_of(n), c.want) << c.name;
    }
}

TEST_F(StickySync, UnsafeIdsAreIgnored) {
    std::string long_id(127, 'i');
    // Escapes are decoded before the check, so a JSON \r or \t is refused just like the raw
    // control byte. The literal with \x01 is split because "\x01b" would read the b as part of the
    // hex number. Length is refused from 127 on; 126 still passes below.
    const std::string ids[] = {"a|b",
                               "a\\rb",
                               "a\\\"b",
                               "a\\\\b",
                               "a\x01"
                               "b",
                               "\\tab",
                               long_id,
                               ""};
    for (const std::string& id : ids) {
        std::string item = "{\"id\":\"" + id + "\",\"ts\":5,\"text\":\"x\"}";
        apply_remote_item(item.c_str());
        EXPECT_EQ(g_note_count, 0) << id;
    }
    std::string ok_id(126, 'i');
    apply_remote_item(("{\"id\":\"" + ok_id + "\",\"ts\":5}").c_str());
    ASSERT_EQ(g_note_count, 1);
    EXPECT_EQ(std::string(g_notes[0].id), ok_id);
}

// Brackets, braces and an escaped id inside a text must not end the item or start another, and
// objects after the closing bracket of items must not be merged. A count of 2 means fake, gone and
// tail were all left out.
TEST_F(StickySync, WalkStopsAtEndOfItemsAndRespectsStrings) {
    login();
    StickyNote* n = host_.add("n1", 100, "local");
    answer_merge(
        "{\"ok\":true,\"items\":["
        "{\"id\":\"n1\",\"ts\":200,\"text\":\"braces } { ] [ and {\\\"id\\\":\\\"fake\\\"}\"},"
        "{\"id\":\"n2\",\"ts\":7,\"text\":\"second\"}"
        "],\"deleted\":[{\"id\":\"gone\",\"ts\":9}],\"more\":{\"id\":\"tail\",\"ts\":1}}");
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(text_of(n), "braces } { ] [ and {\"id\":\"fake\"}");
    ASSERT_EQ(g_note_count, 2);
    EXPECT_STREQ(g_notes[1].id, "n2");
    EXPECT_EQ(text_of(&g_notes[1]), "second");
}

// An ok answer without items is a success, not an error, so the layout is still saved once.
TEST_F(StickySync, NoItemsKeyMergesNothingButSaves) {
    login();
    host_.add("n1", 100, "local");
    answer_merge("{\"ok\":true,\"deleted\":[{\"id\":\"x\",\"ts\":999}]}");
    EXPECT_EQ(cloud_sync_now(), 1);
    EXPECT_EQ(g_note_count, 1);
    EXPECT_EQ(host_.meta_saves, 1);
}

TEST_F(StickySync, LongTextRoundTripsWhole) {
    std::string text;
    while (text.size() < 20 * 1024) text += "한글 \"인용\" \\ 줄\r\n}{ ";
    login();
    host_.add("big", kT, text);
    ASSERT_EQ(cloud_sync_now(), 1);
    auto stored = server_.items("qzt");
    ASSERT_EQ(stored.size(), 1u);
    std::string remote_text;
    ASSERT_TRUE(memo_fake::json_string(stored[0], "text", &remote_text));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 20 KB texts.
    EXPECT_TRUE(remote_text == text);

    // Another machine with no notes gets it back whole.
    notes_reset();
    // The host keeps texts apart from the note table, so both are emptied; otherwise the old text
    // could pass for one that was fetched.
    host_.texts.clear();
    ASSERT_EQ(cloud_sync_now(), 1);
    ASSERT_EQ(g_note_count, 1);
    EXPECT_STREQ(g_notes[0].id, "big");
    EXPECT_TRUE(text_of(&g_notes[0]) == text);
    EXPECT_EQ(text_of(&g_notes[0]).size(), text.size());
}

TEST_F(StickySync, TwoMachinesConverge) {
    login();
    host_.add("a", kT, "from A");
    ASSERT_EQ(cloud_sync_now(), 1);
    // Machine B: its own older copy of "a" and a note of its own.
    notes_reset();
    host_.texts.clear();
    // B's copy is 10 seconds older than the stored one, so the server keeps A's text and sends it
    // back. Note b is new to the server, which then holds two items, not three.
    host_.add("a", kT - 10, "stale");
    host_.add("b", kT, "from B");
    ASSERT_EQ(cloud_sync_now(), 1);
    ASSERT_EQ(g_note_count, 2);
    EXPECT_EQ(text_of(&g_notes[0]), "from A");
    EXPECT_EQ(g_notes[0].ts, kT);
    EXPECT_EQ(server_.items("qzt").size(), 2u);
}

}  // namespace
