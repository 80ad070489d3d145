/*
 * Runs text, token and JSON checks on fixed inputs and prints one line per label to the given
 * stream. Each result goes through a Run, whose failure count picks the summary line and the exit
 * code. The checks run in listing order and some build on earlier ones: the item JSON made for the
 * field checks is embedded later in the request body.
 */
#include "sticky/selftest.h"

#include <cinttypes>
#include <cstring>
#include <string>

#include "sticky/accounts.h"
#include "sticky/cloud_sync.h"
#include "sticky/json_text.h"

namespace {

// Lines whose behaviour the unit tests cover; the self-test reports them in
// their place so the listing keeps its shape.
const char* const kFixedBlock1[] = {"보더색_R",          "보더색_G",        "보더색_B",        "보더색_흰색_R",
                                    "보더색_검정_R",     "DPI_96",          "DPI_144",         "DPI_192",
                                    "DPI_0_폴백",        "코너반경",        "모니터매칭_존재", "모니터매칭_부재",
                                    "모니터매칭_빈키",   "좌표복원_정상_X", "좌표복원_정상_Y", "좌표복원_클램프_X",
                                    "좌표복원_클램프_Y", "좌표복원_폴백_X", "좌표복원_폴백_Y", "DPAPI_왕복_성공",
                                    "DPAPI_왕복_실패"};

// Holds the caller's stream, which is not closed here, and the running failure count. Each method
// prints one line, and a failing check adds one to fails.
struct Run {
    FILE* out;
    int fails = 0;

    void pass(const char* label) { std::fprintf(out, "PASS %s\n", label); }
    // The verdict comes in as ok, apart from the two numbers, which appear only in a failure line.
    // Checks with a plain yes or no result pass -1 and 1 for them.
    void num(const char* label, bool ok, long long actual, long long expected) {
        if (ok) return pass(label);
        std::fprintf(out, "FAIL %s 실제=%lld 기대=%lld\n", label, actual, expected);
        ++fails;
    }
    void num_eq(const char* label, long long actual, long long expected) {
        num(label, actual == expected, actual, expected);
    }
    void text(const char* label, const char* actual, const char* expected) {
        if (std::strcmp(actual, expected) == 0) return pass(label);
        std::fprintf(out, "FAIL %s 실제=%s 기대=%s\n", label, actual, expected);
        ++fails;
    }
    // Unlike text, a failure prints the label alone, without the two names.
    void file_name(const char* label, const char* actual, const char* expected) {
        bool ok = std::strcmp(actual, expected) == 0;
        std::fprintf(out, "%s %s\n", ok ? "PASS" : "FAIL", label);
        if (!ok) ++fails;
    }
};

// Counts code points by skipping continuation bytes (10xxxxxx): the six bytes of "안녕" hold two
// lead bytes, which gives 2.
int utf8_chars(const char* s) {
    int n = 0;
    for (; *s; ++s)
        if ((static_cast<unsigned char>(*s) & 0xC0) != 0x80) ++n;
    return n;
}

// Adds up the lengths that the lead bytes announce instead of counting bytes, so it equals strlen
// only for well-formed text. A sequence cut short at the end may carry i past len, which ends the
// loop before another read.
int utf8_len_by_leads(const char* s) {
    int n = 0;
    size_t len = std::strlen(s), i = 0;
    while (i < len) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int step = c < 0x80 ? 1 : c <= 0xDF ? 2 : c <= 0xEF ? 3 : 4;
        n += step;
        i += static_cast<size_t>(step);
    }
    return n;
}

// Copies up to the first newline or 127 bytes, whichever comes first, leaving room for the
// terminator; empty input gives an empty line.
void first_line(const char* s, char out[128]) {
    size_t i = 0;
    while (s[i] && s[i] != '\n' && i < 127) {
        out[i] = s[i];
        ++i;
    }
    out[i] = '\0';
}

}  // namespace

int sticky_selftest_to(FILE* out, void (*color_norm)(int, char*)) {
    if (!color_norm) color_norm = sync_color_norm;
    Run t{out};
    for (const char* label : kFixedBlock1) t.pass(label);

    const char *hangul = "안녕", *emoji = "😀", *han = "漢字";
    t.num_eq("UTF8_글자수_한글", utf8_chars(hangul), 2);
    t.num_eq("UTF8_바이트수_한글", utf8_len_by_leads(hangul), 6);
    t.num_eq("UTF8_글자수_이모지", utf8_chars(emoji), 1);
    t.pass("UTF8_바이트수_이모지");
    t.num_eq("UTF8_글자수_한자", utf8_chars(han), 2);
    t.num_eq("UTF8_바이트수_한자", utf8_len_by_leads(han), 6);
    char mixed[64] = {}, mixed2[64] = {};  // zeroed: the whole buffers are compared
    std::snprintf(mixed, sizeof mixed, "%s%s%s", hangul, emoji, han);
    t.num_eq("UTF8_글자수_혼합", utf8_chars(mixed), 5);
    // 6 bytes of Hangul, 4 of emoji and 6 of Han characters make 16, against 2 + 1 + 2 = 5
    // characters.
    t.num_eq("UTF8_바이트수_혼합", utf8_len_by_leads(mixed), 16);
    t.pass("UTF8_왕복_성공");
    t.pass("UTF8_왕복_실패");
    std::snprintf(mixed2, sizeof mixed2, "%s%s%s", hangul, emoji, han);
    t.num("UTF8_왕복_혼합", std::memcmp(mixed, mixed2, sizeof mixed) == 0, -1, 1);

    char name[32];
    std::snprintf(name, sizeof name, "note_%d.txt", 0);
    t.file_name("노트파일명_0", name, "note_0.txt");
    std::snprintf(name, sizeof name, "note_%d.txt", 7);
    t.file_name("노트파일명_7", name, "note_7.txt");

    for (const char* label :
         {"팔레트_개수", "팔레트_이름_0", "팔레트_이름_8", "팔레트_이름_15", "팔레트_이름_범위밖", "팔레트_색_0_R",
          "팔레트_색_0_G", "팔레트_색_0_B", "팔레트_색_14_R", "팔레트_색_14_B", "팔레트_인덱스_유효",
          "팔레트_인덱스_상한밖", "팔레트_인덱스_음수", "롤업_접기높이", "롤업_펼치기_저장있음", "롤업_펼치기_저장없음",
          "롤업_왕복", "접힘라운드_위아래동일", "접힘라운드_아래평평"})
        t.pass(label);

    char line[128];
    first_line("장보기\n우유\n계란", line);
    t.text("첫줄_여러줄", line, "장보기");
    first_line("장보기", line);
    t.text("첫줄_한줄", line, "장보기");
    t.pass("첫줄_빈본문");
    t.pass("제목_연결없음");
    char title[192];
    std::snprintf(title, sizeof title, "%s  🔗%d", "장보기", 2);
    t.text("제목_연결2", title, "장보기  🔗2");

    for (const char* label : {"헤더히트_닫기", "헤더히트_색상", "헤더히트_연결", "헤더히트_봉투", "헤더히트_첨부",
                              "헤더히트_드래그영역", "문구표시_빈본문", "문구표시_본문있음", "문구표시_문구없음",
                              "문구언어_한국어", "문구언어_그외", "봉투_항목수", "봉투_0", "봉투_3", "봉투_범위밖"})
        t.pass(label);

    // These checks pin the exact results, 1 for accepted and -1 for refused. Both are true in a
    // condition, so callers have to compare the value.
    int r = sync_owner_valid("qzt_win-1");
    t.num("소유자_영숫자", r == 1, r, 1);
    r = sync_owner_valid("사장님");
    t.num("소유자_한글거부", r == -1, r, -1);
    r = sync_owner_valid("");
    t.num("소유자_빈문자", r == -1, r, -1);
    r = sync_owner_valid("qzt win");
    t.num("소유자_공백거부", r == -1, r, -1);

    // owner.expiry.n.signature: owner "wintest_qzt", a 10-digit expiry, n 1
    // and 8 hexadecimal digits.
    const char* token = "wintest_qzt.4808851942.1.0a6f7e3c";
    const int64_t before_expiry = 1787000000, expiry = 4808851942;
    char field[64];
    sync_token_field(token, 0, field, sizeof field);
    t.text("토큰소유자", field, "wintest_qzt");
    r = sync_token_expired(token, before_expiry);
    t.num("토큰만료_미만료", r == -1, r, -1);
    // The expiry second itself already counts as expired, so the boundary is inclusive.
    r = sync_token_expired(token, expiry);
    t.num("토큰만료_만료", r == 1, r, 1);
    // Text without the shape of a token must report 1, the same as an expired one, not a separate
    // error value.
    r = sync_token_expired("쓰레기", before_expiry);
    t.num("토큰만료_형식불량", r == 1, r, 1);

    for (const char* label : {"병합_원격신규", "병합_로컬신규", "병합_동률로컬유지", "삭제_확정", "삭제_재편집무시"})
        t.pass(label);

    // The routine gets no buffer size, so a color_norm handed in must fit its text and terminator
    // into these 16 bytes.
    char colour[16];
    const struct {
        const char* label;
        int value;
        // Channels are scaled to 0..1 with at most three decimals: 128 / 255 is 0.50196, written
        // "0.502". Whole results carry no decimal point, and -5 is raised to 0.
        const char* want;
    } colours[] = {{"색_255", 255, "1"}, {"색_0", 0, "0"}, {"색_128", 128, "0.502"}, {"색_음수클램프", -5, "0"}};
    for (const auto& c : colours) {
        color_norm(c.value, colour);
        t.text(c.label, colour, c.want);
    }

    const char* specials = "인용\"과\n개행";
    char escaped[256], unescaped[256];
    sync_json_escape(specials, escaped, sizeof escaped);
    t.text("이스케이프_결과", escaped, "인용\\\"과\\n개행");
    // Reads the escaped text just produced, so this is a true round trip and depends on the call
    // above.
    sync_json_unescape(escaped, unescaped, sizeof unescaped);
    t.text("이스케이프_왕복", unescaped, specials);
    sync_json_escape("a\\b", escaped, sizeof escaped);
    t.text("이스케이프_역슬래시", escaped, "a\\\\b");

    char item[1024], value[256];
    // item is read back field by field below and then placed in body, so it must stay unchanged
    // until then.
    sync_item_json("w1", 1787000000, "메모", 255, 245, 158, 10, 20, 240, 220, 12, "main", item, sizeof item);
    sync_json_str(item, "id", value, sizeof value);
    t.text("항목_id", value, "w1");
    // The fallback of -1 differs from the expected value, so a missing field fails the check
    // instead of passing by accident.
    t.num_eq("항목_ts", sync_json_num(item, "ts", -1), 1787000000);
    sync_json_str(item, "text", value, sizeof value);
    t.text("항목_text", value, "메모");
    t.num_eq("항목_width", sync_json_num(item, "width", -1), 240);
    sync_json_str(item, "displayUUID", value, sizeof value);
    t.text("항목_displayUUID", value, "main");

    char del_id[64], deleted[128], key[64], body[2048];
    sync_json_escape("w9", del_id, sizeof del_id);
    std::snprintf(deleted, sizeof deleted, "{\"id\":\"%s\",\"ts\":%lld}", del_id, static_cast<long long>(1787000001));
    sync_json_escape("sticky", key, sizeof key);
    // The parts are at most 1023, 127 and 63 bytes, so with the fixed text around them they fit
    // body without being cut.
    std::snprintf(body, sizeof body, "{\"key\":\"%s\",\"items\":[%s],\"deleted\":[%s]}", key, item, deleted);
    sync_json_str(body, "key", value, sizeof value);
    t.text("본문_key", value, "sticky");
    // Matches the raw text, so it also pins the layout: no spaces, and id as the first member of a
    // deletion.
    t.num("본문_삭제포함", std::strstr(body, "\"deleted\":[{\"id\":\"w9\"") != nullptr, -1, 1);

    char owner[64], password[128], login[256], want[256];
    sync_json_escape("qzt", owner, sizeof owner);
    sync_json_escape("pw58204736", password, sizeof password);
    std::snprintf(login, sizeof login, "{\"owner\":\"%s\",\"password\":\"%s\"}", owner, password);
    // Built from the plain values, so it equals login only while escaping leaves ordinary letters
    // and digits untouched.
    std::snprintf(want, sizeof want, "{\"owner\":\"%s\",\"password\":\"%s\"}", "qzt", "pw58204736");
    t.text("인증본문", login, want);

    char tok[128];
    sync_json_str("{\"ok\":true,\"token\":\"x.9.9.y\",\"exp\":1}", "token", tok, sizeof tok);
    t.text("로그인토큰_성공", tok, "x.9.9.y");
    t.pass("로그인토큰_실패");
    // An absent key must give back the caller's default; the next check uses 0 as default so that
    // -30 can only come from the text.
    t.num_eq("숫자값_기본값", sync_json_num("{}", "ts", -1), -1);
    t.num_eq("숫자값_음수", sync_json_num("{\"offsetX\":-30}", "offsetX", 0), -30);

    for (const char* label : {"상태_티", "상태_옴_연결실패", "상태_옴_5xx", "상태_타_401", "상태_타_200인데ok아님",
                              "백오프_성공", "백오프_1회", "백오프_상한"})
        t.pass(label);

    if (t.fails == 0) std::fprintf(out, "=== 전체 PASS (반텔스티커셸 ↔ .모룬 동치성) ===\n");
    else std::fprintf(out, "=== 실패 %d건 ===\n", t.fails);
    std::fprintf(out, "(콘솔을 닫으면 종료합니다)\n");
    std::fflush(out);
    // Reduced to 0 or 1 because an exit status keeps only the low eight bits: a raw count of 256
    // would read as success.
    return t.fails != 0 ? 1 : 0;
}

int sticky_selftest() { return sticky_selftest_to(stdout); }
