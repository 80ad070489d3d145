// What a Terminal window and the About window show inside their frames.
#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/terminal.h"
#include "shell/ui.h"

namespace {

bool has(const char* line, const char* part) { return strstr(line, part) != nullptr; }

// Zero counts as unset, so a theme cannot ask for pure black through this.
uint32_t or_default(uint32_t v, uint32_t fallback) { return v ? v : fallback; }

}  // namespace

// The first matching rule wins, so the order matters: "error in main.c" takes the danger color
// before the file name rule is reached, and an indented "  main.c" is colored as a file, not as
// indented text. Matches are case-sensitive substrings, so "already" counts as "ready".
uint32_t term_line_color(const Theme* t, const char* l) {
    if (l[0] == '$' || has(l, "$ ")) return 0x50C878;
    if (has(l, "✓") || has(l, "OK") || has(l, "ready")) return t->success;
    if (has(l, "error") || has(l, "not found") || has(l, "Error") || has(l, "FAIL")) return t->danger;
    if (has(l, "warning") || has(l, "Warning")) return t->warning;
    if (has(l, "PASS")) return t->success;
    if (has(l, ".모룬") || has(l, ".kelu") || has(l, ".c")) return 0x80BBFF;
    if (has(l, "apps/") || has(l, "docs/") || has(l, "libs/")) return 0x5599FF;
    // l[1] is read only when l[0] is a space, so an empty line is not read past its end.
    if (l[0] == ' ' && l[1] == ' ') return 0xA0A0C0;
    if (has(l, "───") || has(l, "┌") || has(l, "└") || has(l, "│")) return 0x8080AA;
    if (has(l, "VTL") || has(l, "ISA") || has(l, "KELU")) return t->warning;
    if (l[0] == '#') return 0x6A9955;
    if (has(l, "//")) return 0x6A9955;
    return 0xC0C0D0;
}

namespace {

// Output lines the view shows at once, from the window's height and font.
int term_rows(const CompState* s, const CompWindow* w) {
    // draw_terminal_content uses the same fallback size and line height; the two must agree, or
    // the row count will not fit what is drawn.
    const int F = s->theme.size_mono > 0 ? s->theme.size_mono : 11;
    // A window 400 high with font size 11 gives (400 - 59) / 16 = 21 rows. The result is held at 1
    // or more for tiny windows.
    const int V = (static_cast<int>(w->h) - 59) / (F + 5);
    return V < 1 ? 1 : V;
}

int term_lines(const TerminalState& t) {
    // Limits the count for readers without changing the stored value, so indexes below it stay
    // inside the line array.
    return t.line_count < 0 ? 0 : (t.line_count > TERM_MAX_LINES ? TERM_MAX_LINES : t.line_count);
}

// The first output line shown. `scroll` 0 (or NaN, or anything at or past
// the end) follows the newest output; otherwise it is the first line's index,
// 0.5 standing for line 0.
int term_first_line(CompWindow* w, int n, int V) {
    // When everything fits there is nothing to scroll, and a leftover position is dropped so that
    // later output is followed from the end.
    if (n <= V) {
        w->scroll_max = 0;
        if (w->scroll != 0) w->scroll = 0;
        return 0;
    }
    const int M = n - V;
    w->scroll_max = static_cast<float>(M);
    if (!(w->scroll == w->scroll) || w->scroll <= 0 || w->scroll >= static_cast<float>(M)) {
        w->scroll = 0;
        return M;
    }
    return static_cast<int>(w->scroll);
}

}  // namespace

// Moves three lines per notch, positive toward older output. With M at 79 and the view at the end,
// one notch gives 79 - 3 = 76; one notch back reaches 79 and returns to following. The top is
// stored as 0.5 because 0 already means the end.
void term_scroll(CompState* s, CompWindow* w, int32_t notches) {
    const int n = term_lines(w->term), V = term_rows(s, w);
    const int M = n - V;
    // The product is taken in long long so that a large notch count cannot overflow int.
    const long long first = static_cast<long long>(term_first_line(w, n, V)) - 3LL * notches;
    if (M <= 0 || first >= M) w->scroll = 0;
    else if (first <= 0) w->scroll = 0.5f;
    else w->scroll = static_cast<float>(first);
}

// Besides drawing, this can reset w->scroll through term_first_line, and for the focused window it
// records the caret position in s.
void draw_terminal_content(CompState* s, CompWindow* w) {
    const Theme& th = s->theme;
    TerminalState& t = w->term;
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);
    const uint32_t bg = or_default(th.terminal_bg, 0x0A0A18);
    const uint32_t text = or_default(th.terminal_text, 0xE0E0E8);
    const uint32_t prompt = or_default(th.terminal_prompt, 0x50C878);
    const int F = th.size_mono > 0 ? th.size_mono : 11;
    const int L = F + 5;

    fb_fill_rect(X, Y + 29, W, H - 29, bg);
    if (H - 29 > 0) {
        // Every second row is darkened. The end is rounded so that the last stripe stays inside
        // the window: for H = 400 it falls on Y + 399, the bottom row.
        const int end = Y + 31 + ((H - 30) & ~1);
        // Halves each color channel; the mask removes the bit that the shift carries in from the
        // channel above. 0x0A0A18 becomes 0x05050C.
        for (int r = Y + 29; r < end; r += 2) fb_fill_rect(X, r, W, 1, (bg >> 1) & 0x7F7F7F);
    }

    const int V = term_rows(s, w);
    const int n = term_lines(t);
    const int first = term_first_line(w, n, V);

    int top = Y + 37;
    for (int i = first; i < n && top < Y + H - 29; ++i, top += L) {
        // A stored 0 is resolved on each draw, so such lines follow a change of theme.
        const uint32_t c = t.line_color[i] ? t.line_color[i] : term_line_color(&th, t.lines[i]);
        fb_draw_text(X + 8, top, t.lines[i], F, c);
    }

    if (n > V) {
        // The thumb's share of the track is the visible share of the lines: H = 400, 21 rows and
        // 100 lines give 371 * 21 / 100 = 77. The floor of 20 keeps it visible with long output.
        int T = ((H - 29) * V) / n;
        if (T < 20) T = 20;
        // Scales first over n - V steps, so the thumb touches the bottom of the track at the
        // newest line. The n > V test above keeps the divisor above zero.
        const int thumb = Y + 29 + ((H - 29 - T) * first) / (n - V);
        fb_rounded_rect(X + W - 7, thumb, 5, T, 2, 0x555570);
    }

    // The prompt sits right below the last line shown, so it moves down as output arrives until
    // the rows are full.
    const int shown = V < n - first ? V : n - first;
    const int p = Y + 37 + shown * L;
    const bool narrow = F <= 10;
    const int C = narrow ? 7 : 8;
    // The grid is laid out for a two-character user name; a longer name moves
    // the rest of the prompt right by its extra characters.
    int extra = static_cast<int>(strlen(shell_user)) - 2;
    if (extra < 0) extra = 0;
    // With 8-pixel cells a five-letter name gives 3 * 8 = 24, which puts "@" at X + 48, just after
    // the name's five cells.
    const int shift = extra * C;
    // While a command runs there is no prompt: it comes back when the
    // command has ended.
    if (!term_command_running(w)) {
        fb_draw_text(X + 8, p, shell_user, F, prompt);
        fb_draw_text(X + 8 + (narrow ? 14 : 16) + shift, p, "@", F, 0x909098);
        fb_draw_text(X + 8 + (narrow ? 21 : 24) + shift, p, "vos", F, 0x5599FF);
        fb_draw_text(X + 8 + (narrow ? 42 : 48) + shift, p, ":~$ ", F, 0xCCCCDD);
    }
    // Ten cells: two for the name, one for "@", three for "vos" and four for ":~$ ". The offset
    // also holds while the prompt is hidden, so typed text keeps its column.
    const int input_off = (narrow ? 70 : 80) + shift;
    fb_draw_text(X + 8 + input_off, p, t.input, F, text);

    // Typed input is printable ASCII, so one byte takes one cell.
    const int cx = X + 8 + input_off + t.input_len * C;
    // The block shows for 30 frames and hides for 30. The position recorded below does not depend
    // on the blink.
    if (s->frame % 60 < 30) fb_fill_rect(cx, p, C, F + 3, 0xCCCCDD);
    if (w->id == s->focused_id) {
        s->caret_x = cx;
        s->caret_y = p;
        s->caret_w = C;
        s->caret_h = F + 3;
        s->caret_valid = 1;
    }
}

void draw_about_content(CompState* s, CompWindow* w) {
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);
    const int cx = X + W / 2;
    fb_fill_rect(X, Y + 29, W, H - 29, 0xF0F0F8);
    fb_rounded_rect(cx - 40, Y + 49, 80, 80, 16, s->theme.accent);
    fb_draw_text(cx - 20, Y + 71, "VOS", 18, 0xFFFFFF);
    fb_draw_text(cx - 60, Y + 144, "VantelOS v1.0", 16, 0x303040);
    // The second copy, one pixel to the left, thickens the strokes so the title looks bold.
    fb_draw_text(cx - 61, Y + 144, "VantelOS v1.0", 16, 0x303040);
    fb_fill_rect(X + 30, Y + 169, W - 60, 1, 0xE0E0E8);
    fb_draw_text(cx - 90, Y + 181, "4-Phase Balanced Ternary OS", 11, 0x606070);
    fb_draw_text(cx - 85, Y + 199, "ISA729 | 27-Trit Cube | 489 op", 11, 0x606070);
    fb_draw_text(cx - 75, Y + 217, "Radial Cell Architecture", 11, 0x606070);
    fb_fill_rect(X + 30, Y + 239, W - 60, 1, 0xD0D0D8);

    UiCtx c{};
    ui_begin(&c, X + 30, Y + 247, W - 60, H - 247);
    c.mouse_x = s->mouse_x;
    c.mouse_y = s->mouse_y;
    // The mouse position is passed on but clicks are not: this panel only shows text.
    c.clicked = 0;
    c.frame = s->frame;
    c.screen_w = s->screen_w;
    c.screen_h = s->screen_h;
    // The longest text, the frame and dock line with two 11-character numbers, needs 46 bytes with
    // its terminator.
    char buf[48];
    snprintf(buf, sizeof buf, "Windows: %d open", comp_open_window_count(s));
    ui_label(&c, buf, 10, 0x707080);
    snprintf(buf, sizeof buf, "Frame: %d  |  Dock: %d apps", s->frame, s->dock_count);
    ui_label(&c, buf, 10, 0x707080);
    snprintf(buf, sizeof buf, "Notifications: %d", s->notif_count);
    ui_label(&c, buf, 10, 0x707080);
    ui_spacing(&c, 4);
    ui_separator(&c, W - 60, 0xD0D0D8);
    ui_spacing(&c, 2);
    ui_label(&c, "Built on balanced ternary, one trit at a time", 10, 0x909098);
    // Placed at the layout's own position, so it has to come after the labels and spacing above.
    fb_draw_text(c.x, c.y, "모룬씨 · vantelc · morunc_high", 9, 0xB0B0BC);
}
