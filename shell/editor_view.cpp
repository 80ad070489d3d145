// What an Editor window shows: gutter, coloured lines, caret, minimap, path
// header and status bar. The view only reads the buffer.
#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/editor_view.h"

namespace {

constexpr const char* kKeywords[] = {"함수",   "변수",   "반환", "만약", "동안", "가져오기",
                                     "아니면", "반복문", "탈출", "시도", "오류", "모르면"};
constexpr const char* kBuiltins[] = {"출력값", "화면초기화", "화면저장",   "대기밀리", "점찍기", "글자수",
                                     "길이",   "추가",       "문자열변환", "숫자변환", "무작위"};

bool has_any(const char* line, const char* const* words, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (strstr(line, words[i])) return true;
    return false;
}

}  // namespace

uint32_t editor_line_color(const Theme* t, const char* l) {
    if (l[0] == ';' || (l[0] == '/' && l[1] == '/')) return 0x50AA50;
    if (has_any(l, kKeywords, sizeof kKeywords / sizeof *kKeywords)) return 0xCC6633;
    if (has_any(l, kBuiltins, sizeof kBuiltins / sizeof *kBuiltins)) return 0x4488CC;
    if (strchr(l, '#') || strstr(l, "0x")) return 0xBB7744;
    if (strchr(l, '"')) return 0xCC5555;
    if (strchr(l, '(') && strchr(l, ')')) return 0x8855CC;
    if (l[0] == '{' || l[0] == '}') return 0x808090;
    return t->text;
}

const char* editor_read_only_text(int32_t reason) {
    switch (reason) {
        case EDITOR_TOO_MANY_LINES: return "읽기 전용: 32줄까지만 열림 — 저장할 수 없음";
        case EDITOR_LONG_LINE: return "읽기 전용: 127바이트가 넘는 줄이 있음 — 저장할 수 없음";
        case EDITOR_NOT_TEXT: return "읽기 전용: 텍스트 파일이 아님 — 저장할 수 없음";
        case EDITOR_UNREADABLE: return "읽기 전용: 파일을 읽을 수 없음 — 저장할 수 없음";
        default: return "";
    }
}

void draw_editor_content(CompState* s, CompWindow* w) {
    const Theme& th = s->theme;
    const EditorState& e = w->editor;
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);
    const int size = th.size_mono > 0 ? th.size_mono : 11;
    const int lh = size + 5;
    const int adv = th.size_mono >= 1 && th.size_mono <= 10 ? 7 : 8;
    // A record holds at most 32 lines, whatever its count says.
    const int count = e.line_count < 0 ? 0 : (e.line_count > 32 ? 32 : e.line_count);

    fb_fill_rect(X, Y + 29, 40, H - 29, th.editor_gutter);
    fb_fill_rect(X + 40, Y + 29, 1, H - 29, th.border);
    fb_fill_rect(X + 41, Y + 29, W - 41, H - 29, th.editor_bg);

    // With a file the path header takes the top 20 px, and a file shown only
    // in part says so in a band below it: the rows start below both, so the
    // first line of the file is never hidden.
    const int header = e.path[0] ? 20 : 0;
    const int band = e.read_only != EDITOR_FITS ? 20 : 0;
    const int top = Y + 35 + header + band;
    int row = top;
    for (int i = 0; i < count && row < Y + H - 29; ++i, row += lh) {
        char num[12];
        snprintf(num, sizeof num, "%2d", i + 1);
        fb_draw_text(X + 8, row, num, size - 1, i == e.cur_line ? th.text : th.text_dim);
        if (i == e.cur_line) {
            fb_fill_rect(X + 41, row - 1, W - 41, lh, th.editor_line_hl);
            fb_fill_rect(X + 40, row - 1, 2, lh, th.accent);
        }
        fb_draw_text(X + 48, row, e.lines[i], size, editor_line_color(&th, e.lines[i]));
    }

    // The caret sits where the text drawn before it ends, measured with the
    // font that draws the line (Hangul takes three bytes and is wider than
    // Latin). A cursor past the record's lines keeps the fixed advance.
    if (s->frame % 60 < 30) {
        int cx = adv * e.cur_col;
        if (e.cur_line >= 0 && e.cur_line < 32) cx = fb_text_width(e.lines[e.cur_line], e.cur_col, size);
        fb_fill_rect(X + 48 + cx, top + lh * e.cur_line, 2, size + 3, th.accent);
    }

    fb_fill_rect(X + W - 40, Y + 29, 40, H - 49, th.panel);
    fb_fill_rect(X + W - 40, Y + 29, 1, H - 49, th.border);
    for (int i = 0, by = Y + 33; i < count && by < Y + H - 23; ++i, by += 3) {
        const size_t len = strnlen(e.lines[i], sizeof e.lines[i]);
        fb_fill_rect(X + W - 36, by, 2 * static_cast<int>(len < 20 ? len : 20), 2, th.text_dim);
    }
    fb_rounded_rect(X + W - 38, Y + 33 + 3 * e.cur_line - 4, 36, 10, 2, th.selection);

    if (e.path[0]) {
        fb_fill_rect(X + 41, Y + 29, W - 41, 20, th.editor_gutter);
        fb_fill_rect(X + 41, Y + 49, W - 41, 1, th.border);
        char fit[320];
        fb_draw_text(X + 48, Y + 33, fb_text_fit(e.path, 9, W - 56, fit, sizeof fit), 9, th.text_dim);
    }
    if (band) {
        const int by = Y + 29 + header;
        fb_fill_rect(X + 41, by, W - 41, 20, th.editor_gutter);
        fb_fill_rect(X + 41, by + 19, W - 41, 1, th.border);
        fb_fill_rect(X + 41, by, 3, 19, th.warning);
        char fit[160];
        fb_draw_text(X + 50, by + 4, fb_text_fit(editor_read_only_text(e.read_only), 10, W - 60, fit, sizeof fit), 10,
                     th.warning);
    }

    fb_fill_rect(X + 41, Y + H - 20, W - 41, 20, th.editor_gutter);
    fb_fill_rect(X + 41, Y + H - 20, W - 41, 1, th.border);
    char status[64];
    snprintf(status, sizeof status, "Ln %d, Col %d  UTF-8%s", e.cur_line + 1, e.cur_col + 1,
             e.modified ? "  *modified" : "");
    fb_draw_text(X + 50, Y + H - 14, status, 9, e.modified ? th.warning : th.text_dim);
    if (e.modified) fb_rounded_rect(X + 44, Y + H - 14, 4, 4, 2, th.warning);
    fb_draw_text(X + W - 110, Y + H - 14, "모룬씨", 9, th.text_dim);
    char lines[32];
    snprintf(lines, sizeof lines, "%d lines", e.line_count);
    fb_draw_text(X + W - 50, Y + H - 14, lines, 9, th.text_dim);
}
