// The Browser window: four built-in pages chosen by tabs, back and forward
// buttons, an address field and a simulated load-progress line.
#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/app_browser.h"
#include "shell/app_ui.h"

// Draws a window that shows one of four built-in pages and handles its clicks in the same pass.
// The drawer copies the stored tab, lets the tab bar and the back button change it through
// browser_navigate, then paints the address field, the progress line and the page for that tab.
// Navigation has no other machinery: it rewrites the tab, the address text and a countdown in the
// window's browser state, and the next drawn frames follow from those values.
const char* const browser_tab_names[4] = {"Home", "Docs", "Hub", "Bank"};
const char* const browser_tab_urls[4] = {"vantel://home", "docs.vantel.dev", "hub.vantel.dev", "bank.vantel.dev"};

namespace {

// target is an index into the tab tables and decides where a click leads; subtitle is just drawn
// text. accent colours the title at rest and fills the whole card under the pointer.
struct Card {
    const char *title, *subtitle;
    uint32_t light, accent;
    int target;
};
constexpr Card kCards[4] = {
    {"Vantel Docs", "docs.vantel.dev", 0xF2F4FF, 0x4D80FF, 1},
    {"Vantel Hub", "hub.vantel.dev", 0xFFF4F2, 0xE06040, 2},
    {"Vantel Bank", "bank.vantel.dev", 0xF2FFF4, 0x4DD96C, 3},
    {"Vantel Design", "design.vantel.dev", 0xFFFAF0, 0xFFCC33, 3},
};

constexpr UiStyle kNavBack{0, 0, 0xD0D8FF, 0xC0C8EE, 0, 10, 11};
constexpr UiStyle kNavDis{0, 0, 0xE0E0E8, 0xE0E0E8, 0, 10, 11};

// A tab outside 0..3 gives an empty address instead of reading past the table. url_len counts
// bytes without the terminator, and both must change together.
void put_address(BrowserState& b, int tab) {
    const char* url = tab >= 0 && tab < 4 ? browser_tab_urls[tab] : "";
    // The limit of one byte less than the buffer keeps room for the terminator written below.
    const size_t n = strnlen(url, sizeof b.url - 1);
    memcpy(b.url, url, n);
    b.url[n] = '\0';
    b.url_len = static_cast<int32_t>(n);
}

void title_and_rule(int X, int T, int W, const char* title, uint32_t rgb) {
    fb_draw_text(X + 30, T + 22, title, 16, rgb);
    fb_fill_rect(X + 30, T + 47, W - 60, 1, 0xE8E8F0);
}

// Lays the cards out two by two and uses one rectangle test for both highlight and click, so a
// click acts on the card that is lit.
void home_page(CompState* s, CompWindow* w, int X, int T, int W) {
    const int M = W / 2;
    fb_draw_text(X + M - 60, T + 32, "Welcome to Vantel", 16, 0x303040);
    fb_fill_rect(X + 30, T + 62, W - 60, 1, 0xE8E8F0);
    fb_draw_text(X + 30, T + 77, "The sovereign web browser", 12, 0x707080);
    for (int i = 0; i < 4; ++i) {
        const Card& c = kCards[i];
        // With W = 600, M is 300 and a card 260 wide: the left one spans X+30 to X+290 and the
        // right one X+310 to X+570, which leaves a gap of 20 and equal margins of 30.
        const int x = X + 30 + (i % 2 ? M - 20 : 0);
        const int y = T + 102 + (i >= 2 ? 70 : 0);
        if (app_hit(s->mouse_x, s->mouse_y, x, y, M - 40, 60)) {
            fb_rounded_rect(x, y, M - 40, 60, 8, c.accent);
            fb_draw_text(x + 12, y + 12, c.title, 12, 0xFFFFFF);
            fb_draw_text(x + 12, y + 32, c.subtitle, 10, 0xDDDDE0);
            // This changes the stored tab, not the caller's local copy, so Home finishes drawing
            // and the chosen page appears in the next frame.
            if (s->mouse_clicked) browser_navigate(w, c.target, 30);
        } else {
            fb_rounded_rect(x, y, M - 40, 60, 8, c.light);
            fb_draw_text(x + 12, y + 12, c.title, 12, c.accent);
            fb_draw_text(x + 12, y + 32, c.subtitle, 10, 0x909098);
        }
    }
}

void docs_page(const CompState* s, int X, int T, int W) {
    title_and_rule(X, T, W, "Vantel Documentation", 0x303040);
    static const char* const kDocs[] = {"ISA729 Reference — 489 opcodes", "KELU Encoding — 4-phase format",
                                        "모룬씨 Language Guide", "Standard Library (24 libs)", "VM Architecture"};
    int y = T + 62;
    for (const char* d : kDocs) {
        fb_draw_text(X + 30, y, d, 11, s->theme.accent);
        fb_fill_rect(X + 30, y + 20, W - 60, 1, 0xF0F0F5);
        y += 24;
    }
}

void hub_page(int X, int T, int W) {
    title_and_rule(X, T, W, "Vantel Hub", 0xE06040);
    fb_draw_text(X + 30, T + 62, "Repositories", 12, 0x505060);
    static const char* const kRepos[] = {"vantelc — Compiler + VM", "vantel-gateway — Reverse proxy",
                                         "vantel-hub — Version control", "morunc_high — High-level compiler"};
    int y = T + 82;
    for (const char* r : kRepos) {
        fb_rounded_rect(X + 30, y, W - 60, 30, 6, 0xF8F8FC);
        fb_draw_text(X + 42, y + 8, r, 11, 0x404050);
        y += 36;
    }
}

// The figures are literals and nothing here reads the mouse; theme colours are what can change
// between frames. It draws its own header because the network name shares the title line.
void bank_page(const CompState* s, int X, int T, int W, int H) {
    const Theme& th = s->theme;
    fb_draw_text(X + 30, T + 22, "Vantel Bank", 16, th.success);
    fb_draw_text(X + W - 140, T + 24, "VantelChain Mainnet", 9, 0x909098);
    fb_fill_rect(X + 30, T + 47, W - 60, 1, 0xE8E8F0);
    fb_rounded_rect(X + 30, T + 57, W - 60, 70, 10, 0x1A2040);
    fb_draw_text(X + 44, T + 67, "Total Balance", 10, 0x909098);
    fb_draw_text(X + 44, T + 84, "1,000.00 VTL", 18, 0xFFCC02);
    fb_rounded_rect(X + 44, T + 108, 48, 14, 4, th.success);
    fb_draw_text(X + 50, T + 110, "+3.2%", 8, 0xFFFFFF);
    fb_rounded_rect(X + 30, T + 138, 80, 28, 6, th.accent);
    fb_draw_text(X + 48, T + 145, "Send", 11, 0xFFFFFF);
    fb_rounded_rect(X + 120, T + 138, 80, 28, 6, th.success);
    fb_draw_text(X + 132, T + 145, "Receive", 11, 0xFFFFFF);
    fb_rounded_rect(X + 210, T + 138, 80, 28, 6, 0x8E44AD);
    fb_draw_text(X + 230, T + 145, "Swap", 11, 0xFFFFFF);
    fb_draw_text(X + 30, T + 180, "Assets", 12, 0x505060);
    fb_fill_rect(X + 30, T + 198, W - 60, 1, 0xE8E8F0);
    struct Asset {
        const char *symbol, *amount, *change;
        uint32_t color;
    };
    static const Asset kAssets[] = {{"VTL", "1,000.00", "+3.2%", 0x4DD96C},
                                    {"TRI", "729.00", "+1.5%", 0x4DD96C},
                                    {"KELU", "27.00", "-0.8%", 0xFF6666}};
    int y = T + 204;
    for (const Asset& a : kAssets) {
        if (y >= T + H - 56) break;
        // A radius of 11 on a 22 px square makes a round coin, which carries the symbol in small
        // type.
        fb_rounded_rect(X + 30, y, 22, 22, 11, th.warning);
        fb_draw_text(X + 34, y + 5, a.symbol, 8, 0x303040);
        fb_draw_text(X + 60, y + 2, a.symbol, 11, 0x404050);
        fb_draw_text(X + 60, y + 14, a.amount, 9, 0x808090);
        fb_draw_text(X + W - 90, y + 6, a.change, 10, a.color);
        y += 30;
    }
}

}  // namespace

// The tab is stored unchecked: put_address and the page switch both tolerate a bad one. countdown
// is measured against 30, so 20 starts the line at two thirds of the width; a value above 30 would
// draw it wider than the window.
void browser_navigate(CompWindow* w, int tab, int countdown) {
    w->browser.tab = tab;
    put_address(w->browser, tab);
    w->browser.load_progress = countdown;
}

void draw_browser_content(CompState* s, CompWindow* w) {
    BrowserState& b = w->browser;
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);
    // A working copy: the tab bar and back button change it before the page switch reads it, so
    // their page shows in this same frame.
    int tab = b.tab;

    UiCtx c = app_ui_begin(s, X, Y + 29, W, H - 29);
    if (ui_tab_bar(&c, browser_tab_names, 4, &tab, W)) browser_navigate(w, tab, 30);
    fb_fill_rect(X, c.y, W, 32, 0xF0F0F5);
    ui_spacing(&c, 4);
    // The style affects looks alone, so tab > 0 is tested again; without it a click on Home would
    // navigate to tab -1. Back means the tab to the left, not a history.
    if (ui_button(&c, "<", 20, 20, tab > 0 ? &kNavBack : &kNavDis) && tab > 0) {
        --tab;
        browser_navigate(w, tab, 20);
    }
    ui_button(&c, ">", 20, 20, &kNavDis);

    const int fx = X + 52, fy = Y + 62;
    // A click decides focus either way: inside the field starts editing, elsewhere in the desktop
    // ends it.
    if (s->mouse_clicked) b.url_editing = app_hit(s->mouse_x, s->mouse_y, fx, fy - 2, X + W - 16 - fx, 24) ? 1 : 0;
    // A field left empty gets its address back once editing has ended. It runs after the focus
    // test, so the click that leaves the field restores it at once.
    if (b.url_len == 0 && b.url_editing == 0) put_address(b, b.tab);

    fb_rounded_rect(fx + 2, fy + 3, 14, 14, 7, s->theme.success);
    fb_draw_text(fx + 5, fy + 4, "S", 9, 0xFFFFFF);
    // Moves the cursor right of the round badge. The input then spans X+72 to X+W-16, the same
    // right edge as the click area above.
    c.x = fx + 20;
    c.y = fy - 2;
    ui_input(&c, b.url, &b.url_len, sizeof b.url - 1, W - 88, 24, b.url_editing);
    const int T = Y + 90;

    if (b.load_progress > 0) {
        // Multiplying before dividing keeps the fraction: at W = 600 a countdown of 30, 15 and 1
        // gives 600, 300 and 20 px. The line shrinks by one step per drawn frame.
        fb_fill_rect(X, T, b.load_progress * W / 30, 2, s->theme.accent);
        --b.load_progress;
    } else {
        fb_fill_rect(X, T, W, 1, 0xD8D8DD);
    }
    // Clears the page area below the two-pixel progress line, so it must come before the page is
    // drawn.
    fb_fill_rect(X, T + 2, W, Y + H - (T + 2), 0xFFFFFF);
    switch (tab) {
        case 0: home_page(s, w, X, T, W); break;
        case 1: docs_page(s, X, T, W); break;
        case 2: hub_page(X, T, W); break;
        case 3: bank_page(s, X, T, W, H); break;
        default: break;
    }
}
