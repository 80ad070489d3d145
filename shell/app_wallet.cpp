// The Wallet window: a demonstration wallet for the VTL coin with a ticking
// balance, three mode buttons, a price chart and recent transactions.
#include <cstdio>

#include "gfx/draw.h"
#include "gfx/lines.h"
#include "gfx/ui_text.h"
#include "shell/app_hooks.h"
#include "shell/app_ui.h"

namespace {

// One row of the transaction list; color tints both the badge and the text, and symbol has to fit
// a 16 px disc.
struct Tx {
    const char* text;
    uint32_t color;
    const char* symbol;
    const char* time;
};

constexpr Tx kTx[] = {
    {"Received +100 VTL from alice", 0x4DD96C, "+", "2m ago"}, {"Sent -25 VTL to bob", 0xFF6666, "-", "15m ago"},
    {"Mining reward +3 VTL", 0x4DD96C, "M", "1h ago"},         {"Staking reward +0.5 VTL", 0x4DD96C, "S", "3h ago"},
    {"Swap 50 VTL -> 150 TRI", 0x4D80FF, "~", "6h ago"},
};
// Samples on a scale where 40 fills the 32 px plot height; a larger value would rise into the
// chart's top margin.
constexpr int kChart[7] = {20, 25, 22, 30, 28, 35, 32};

}  // namespace

// Draws and takes clicks in one pass: the cursor c moves down as widgets are placed, so the order
// of the calls is the layout.
void draw_wallet_content(CompState* s, CompWindow* w) {
    const Theme& th = s->theme;
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);
    // Read once before the buttons, so a click stores the new mode now but its panel appears on
    // the next draw.
    const int mode = w->wallet.mode;
    const int PW = W - 40;

    fb_fill_rect(X, Y + 29, W, H - 29, 0xFFFDF6);
    UiCtx c = app_ui_begin(s, X + 20, Y + 37, PW, H - 37);
    fb_rounded_rect(c.x, c.y, 28, 28, 14, th.warning);
    fb_draw_text(c.x + 9, c.y + 4, "V", 14, 0x303040);
    fb_draw_text(c.x + 36, c.y + 7, "VantelWallet", 14, 0x303040);
    ui_spacing(&c, 34);
    ui_separator(&c, PW, 0xE8E4D8);
    ui_spacing(&c, 4);

    ui_card(&c, PW, 80, 0x2A2A40, 12);
    ui_label(&c, "Balance", 10, 0x909098);
    comp_mark_live(s, c.x - 2, c.y - 2, 240, 30);  // the balance counts every frame
    // The remainder keeps the frame's sign, hence the negation; k stays in 0..99 and fills both
    // number fields, so frame 257 shows 1,057.57 VTL.
    int k = s->frame % 100;
    if (k < 0) k = -k;
    char balance[32];
    snprintf(balance, sizeof balance, "1,%03d.%02d VTL", k, k);
    ui_label(&c, balance, 20, 0xFFCC02);
    fb_draw_text(c.x, c.y, "≈ ₩27,000,000", 11, 0xAABBCC);

    // Pins the button row to the window, wherever the balance card left the cursor.
    c.x = X + 20;
    c.y = Y + 169;
    c.row_h = 0;
    const UiStyle send =
        mode == 1 ? UiStyle{0, 0, 0x6699FF, 0x6699FF, 0, 8, 11} : UiStyle{0, 0, th.accent, th.accent2, 0, 8, 11};
    const UiStyle receive =
        mode == 2 ? UiStyle{0, 0, 0x66DD88, 0x66DD88, 0, 8, 11} : UiStyle{0, 0, th.success, th.success, 0, 8, 11};
    const UiStyle swap_sty{0, 0, 0x8E44AD, 0xA050C0, 0, 8, 11};
    if (ui_button(&c, "Send", 80, 30, &send)) w->wallet.mode = 1;
    if (ui_button(&c, "Receive", 80, 30, &receive)) w->wallet.mode = 2;
    // Mode 0 has no panel, so Swap closes whichever of the other two is showing.
    if (ui_button(&c, "Swap", 80, 30, &swap_sty)) w->wallet.mode = 0;
    ui_row(&c, 0);
    c.x = X + 20;

    if (mode == 1) {
        ui_card(&c, PW, 54, 0xF0F4FF, 8);
        ui_label(&c, "Send To:", 10, 0x606070);
        ui_spacing(&c, 2);
        fb_rounded_rect(c.x, c.y, W - 60, 24, 6, 0xFFFFFF);
        fb_draw_text(c.x + 8, c.y + 6, "Enter VTL address...", 10, 0xB0B0C0);
        ui_spacing(&c, 24 + 6);
    } else if (mode == 2) {
        ui_card(&c, PW, 54, 0xF0FFF4, 8);
        ui_label(&c, "Your Address:", 10, 0x606070);
        ui_spacing(&c, 2);
        ui_label(&c, "vtl1qa58trit0x7142093", 10, 0x404050);
        ui_spacing(&c, 6);
    }

    c.x = X + 20;
    ui_label(&c, "7D Chart", 10, 0x909098);
    ui_spacing(&c, 2);
    fb_rounded_rect(c.x, c.y, PW, 40, 4, 0xF8F6F0);
    // Six segments join the seven samples. Multiplying before dividing puts the last point exactly
    // 4 px inside the right edge; y grows downwards, so 20 lands at c.y + 20 and 35 at c.y + 8.
    for (int i = 0; i < 6; ++i) {
        const int x0 = c.x + 4 + (i * (W - 48)) / 6, y0 = c.y + 36 - (32 * kChart[i]) / 40;
        const int x1 = c.x + 4 + ((i + 1) * (W - 48)) / 6, y1 = c.y + 36 - (32 * kChart[i + 1]) / 40;
        fb_line_thick(x0, y0, x1, y1, 1, th.success);
    }
    ui_spacing(&c, 40 + 6);

    ui_spacing(&c, 4);
    ui_label(&c, "Recent Transactions", 12, 0x505060);
    ui_separator(&c, PW, 0xF0EDE4);
    for (const Tx& t : kTx) {
        // The list ends at the first row that would start in the bottom 9 px or lower, so an open
        // panel can leave fewer rows.
        if (c.y >= Y + H - 9) break;
        fb_rounded_rect(c.x, c.y, 16, 16, 8, t.color);
        fb_draw_text(c.x + 4, c.y + 2, t.symbol, 9, 0xFFFFFF);
        fb_draw_text(c.x + 22, c.y, t.text, 11, t.color);
        fb_draw_text(X + W - 70, c.y, t.time, 9, 0xB0B0B8);
        ui_spacing(&c, 20);
        ui_separator(&c, PW, 0xF0EDE4);
    }
}
