// The notification centre (a panel sliding in from the right with a "Clear
// All" button, the one click handled while drawing), the banner that shows
// the newest notification for a while, and the spotlight search.
#include <cstring>

#include "gfx/draw.h"
#include "gfx/framebuffer.h"
#include "gfx/ui_text.h"
#include "shell/comp_draw.h"
#include "shell/fit_text.h"
#include "shell/ui.h"

namespace {

constexpr uint32_t kNotifPanel = 0x18182C;

// The colour field counts only when theme_slot is 0; otherwise icon_color takes the colour from
// the theme.
struct NotifIcon {
    const char* letter;
    int theme_slot;  // 0 fixed colour, 1 accent, 2 success, 3 warning, 4 danger
    uint32_t color;
};
// The notification centre indexes this table by card position, so it must have as many entries as
// the centre shows cards at most, which is eight.
constexpr NotifIcon kNotifIcons[8] = {{"i", 1, 0}, {"V", 2, 0}, {"C", 0, 0x5C5C6A}, {"!", 3, 0},
                                      {"X", 4, 0}, {"S", 2, 0}, {"M", 0, 0x5856D6}, {"i", 1, 0}};

// The theme is looked up at each draw, so a change of theme recolours the icons at once. An
// unknown slot falls back to the fixed colour.
uint32_t icon_color(const Theme& t, const NotifIcon& n) {
    switch (n.theme_slot) {
        case 1: return t.accent;
        case 2: return t.success;
        case 3: return t.warning;
        case 4: return t.danger;
        default: return n.color;
    }
}

struct SpotApp {
    const char *name, *desc;
    uint32_t color;
};
// spotlight_rows compares the first byte with an upper-case letter, so names must begin with a
// capital. It also hands out indexes into this table, and table order is the order of the results.
constexpr SpotApp kSpotApps[8] = {
    {"Finder", "File manager", 0x3282F6},       {"Terminal", "Shell & commands", 0x282A3A},
    {"Browser", "Web browser", 0x1E8C9C},       {"Editor", "Code editor", 0x8E44AD},
    {"Messenger", "Chat & messages", 0x34C759}, {"Wallet", "VTL wallet", 0xFFCC02},
    {"Settings", "System settings", 0x787880},  {"About", "System info", 0x5856D6},
};

// A banner's icon says what kind of news it brings: a refusal or failure
// ("✗"), a success ("✓"), a warning ("⚠"), or anything else.
NotifIcon banner_icon(const char* text) {
    // Each mark is three bytes of UTF-8. A shorter text simply fails to match, because strncmp
    // stops at its end.
    if (std::strncmp(text, "\xE2\x9C\x97", 3) == 0) return {"X", 4, 0};
    if (std::strncmp(text, "\xE2\x9A\xA0", 3) == 0) return {"!", 3, 0};  // a warning
    if (std::strncmp(text, "\xE2\x9C\x93", 3) == 0) return {"V", 2, 0};
    return {"i", 1, 0};
}

}  // namespace

// notif_slide is the animation state, from 0 for shut to 1 for open, and moves by 0.08 per call.
// Opening from 0 takes 13 calls. The panel is still drawn while it slides shut.
void draw_notification_center(CompState* s) {
    if (s->notif_open) {
        if (s->notif_slide < 1) s->notif_slide += 0.08f;
        // The clamp to exactly 1 also matters below, where the full width is chosen by comparing
        // with 1.0f.
        if (s->notif_slide > 1) s->notif_slide = 1;
    } else {
        if (s->notif_slide > 0) s->notif_slide -= 0.08f;
        // Only a step below zero is reset here; a tiny remainder is caught by the 0.01 test
        // further down.
        if (s->notif_slide < 0) {
            s->notif_slide = 0;
            return;
        }
    }
    if (s->notif_slide <= 0.01f) return;
    // The open centre lists the newest notification: its banner is done. One
    // that comes while the centre slides shut shows once it is shut.
    if (s->notif_open)
        s->notif_banner_frame = static_cast<int32_t>(static_cast<uint32_t>(s->frame) - COMP_BANNER_FRAMES);
    const int SW = s->screen_w, SH = s->screen_h;
    // P is the part of the panel on screen: a slide of 0.5 shows 130 pixels. The panel keeps its
    // width of 260 and hangs over the right edge meanwhile.
    const int P = s->notif_slide == 1.0f ? 260 : static_cast<int>(s->notif_slide * 260);
    const int PX = SW - P;
    // Opaque: a desktop icon or window beneath must not show through the
    // panel's header or its cards.
    if (SH > 89) fb_fill_rect(PX, 29, 260, SH - 89, kNotifPanel);
    UiCtx ctx{};
    // An inset of 12 on both sides leaves 260 - 24 = 236 for the contents.
    ui_begin(&ctx, PX + 12, 37, 236, SH - 89);
    ctx.mouse_x = s->mouse_x;
    ctx.mouse_y = s->mouse_y;
    ctx.clicked = s->mouse_clicked;
    ctx.frame = s->frame;
    ctx.screen_w = SW;
    ctx.screen_h = SH;
    ui_label(&ctx, "Notifications", 12, 0xE0E0F0);
    ui_spacing(&ctx, 4);
    ui_separator(&ctx, 236, 0x404060);
    ui_spacing(&ctx, 4);
    if (s->notif_count == 0) {
        ui_spacing(&ctx, 40);
        fb_draw_text(ctx.x + 60, ctx.y, "No notifications", 11, 0x707088);
        ui_spacing(&ctx, 12);
        fb_draw_text(ctx.x + 35, ctx.y, "You're all caught up!", 10, 0x505068);
    }
    const int n = s->notif_count < 8 ? s->notif_count : 8;
    // The height test stops the list before a card could reach the button, which sits at SH - 94.
    for (int k = 1; k <= n && ctx.y + 49 < SH - 96; ++k) {
        // The card's origin is kept because ui_card moves the cursor to its inside. It is put back
        // after the card, plus 48 for the height and 4 for the gap.
        const int card_x = ctx.x, card_y = ctx.y;
        ui_card(&ctx, 236, 48, 0x252540, 8);
        const int x = ctx.x, y = ctx.y;
        const uint32_t ic = icon_color(s->theme, kNotifIcons[k - 1]);
        fb_fill_rect(x - 4, y - 4, 3, 40, ic);
        fb_rounded_rect(x, y, 20, 20, 10, ic);
        draw_badge_letter(x + 6, y + 4, kNotifIcons[k - 1].letter, 0xFFFFFF);
        char fitted[COMP_NOTIF_TEXT];
        // The text gets 236 - 6 - 26 - 8 = 196 pixels. The same buffer serves the hint afterwards,
        // which works because this line is drawn first.
        fb_draw_text(x + 26, y, fit_text_keep_name(s->notif_text[k - 1], 10, 236 - 6 - 26 - 8, fitted, sizeof fitted),
                     10, 0xCCCCDD);
        // The second line holds either the hint or the time; a hint takes precedence.
        if (s->notif_hint[k - 1][0])
            fb_draw_text(x + 26, y + 18,
                         fit_text_keep_name(s->notif_hint[k - 1], 9, 236 - 6 - 26 - 8, fitted, sizeof fitted), 9,
                         0xA8A8C0);
        else fb_draw_text(x + 26, y + 18, s->notif_time[k - 1], 9, 0x707088);
        ctx.x = card_x;
        ctx.y = card_y + 52;
    }
    // Sets the cursor outright, so the button stays at the bottom however many cards there are.
    ctx.x = PX + 12;
    ctx.y = SH - 94;
    UiStyle style{};
    style.bg = s->theme.panel;
    style.text = 0xFFFFFF;
    style.accent = s->theme.accent;
    style.hover = s->theme.accent2;
    style.border = s->theme.border;
    style.radius = 6;
    style.font_size = 10;
    // Only the count is reset. This frame's cards are already drawn and disappear with the next
    // one.
    if (ui_button(&ctx, "Clear All", 236, 26, &style)) s->notif_count = 0;
}

// Draws whenever there is a notification; it does not check the banner's age, so that decision
// rests with the caller. The early return also keeps the index notif_count - 1 from going
// negative.
void draw_notification_banner(CompState* s) {
    if (s->notif_count <= 0) return;
    const int SW = s->screen_w;
    // At most 340 wide, with 8 pixels free on both sides: a 300-pixel screen gives 284. Below 80
    // there would be hardly any room left beside the icon.
    const int BW = SW - 16 < 340 ? SW - 16 : 340, BH = 44;
    if (BW < 80) return;
    const int BX = SW - BW - 8, BY = COMP_MENUBAR_H + 7;
    const char* text = s->notif_text[s->notif_count - 1];
    fb_soft_shadow(BX, BY, BW, BH, 8, 60);
    // The border is a larger rounded rectangle behind the panel, showing one pixel all round.
    fb_rounded_rect(BX - 1, BY - 1, BW + 2, BH + 2, 11, 0x404060);
    fb_rounded_rect(BX, BY, BW, BH, 10, 0x252540);
    const NotifIcon icon = banner_icon(text);
    const uint32_t ic = icon_color(s->theme, icon);
    fb_rounded_rect(BX + 12, BY + 12, 20, 20, 10, ic);
    draw_badge_letter(BX + 18, BY + 16, icon.letter, 0xFFFFFF);
    char fitted[COMP_NOTIF_TEXT];
    fb_draw_text(BX + 42, BY + 7, fit_text_keep_name(text, 10, BW - 42 - 12, fitted, sizeof fitted), 10, 0xE0E0F0);
    // What to do about it, when the notification says, else when it came.
    const char* hint = s->notif_hint[s->notif_count - 1];
    if (hint[0])
        fb_draw_text(BX + 42, BY + 25, fit_text_keep_name(hint, 9, BW - 42 - 12, fitted, sizeof fitted), 9, 0xA8A8C0);
    else fb_draw_text(BX + 42, BY + 25, s->notif_time[s->notif_count - 1], 9, 0x707088);
}

// Fills all five rows whatever the query. Apps whose first letter matches are marked first, then
// others in table order until there are five. The rows come out in table order, not matches first:
// "s" gives rows 0, 1, 2, 3, 6 with only the last flagged as a match.
void spotlight_rows(const char* query, int rows[5], int matches[5]) {
    int q = static_cast<unsigned char>(query[0]);
    // Folds lower case to upper case: 's' is 115 and becomes 83, 'S'. Only the first byte of the
    // query counts.
    if (q > 0x60) q -= 32;
    bool marked[8] = {};
    int count = 0;
    for (int i = 0; i < 8 && count < 5; ++i)
        if (static_cast<unsigned char>(kSpotApps[i].name[0]) == q) marked[i] = true, ++count;
    for (int i = 0; i < 8 && count < 5; ++i)
        if (!marked[i]) marked[i] = true, ++count;
    int r = 0;
    for (int i = 0; i < 8 && r < 5; ++i)
        if (marked[i]) {
            rows[r] = i;
            matches[r] = static_cast<unsigned char>(kSpotApps[i].name[0]) == q;
            ++r;
        }
}

void draw_spotlight(CompState* s) {
    const int SW = s->screen_w, SH = s->screen_h;
    const long long total = static_cast<long long>(SW) * SH;
    // Scales each channel by 179/256, about 70 percent, so 255 becomes 178. This works in place,
    // so the scene has to be repainted before each call or it would fade to black.
    for (long long i = 0; i < total && i < FB_CAPACITY; ++i) {
        const uint32_t v = fb_rgb[i];
        fb_rgb[i] =
            ((((v >> 16) & 0xFF) * 179) >> 8) << 16 | ((((v >> 8) & 0xFF) * 179) >> 8) << 8 | (((v & 0xFF) * 179) >> 8);
    }
    const int BX = (SW - 420) / 2, BY = SH / 4;
    // p rises for 30 frames and falls for the next 30: frame 10 gives 10, frame 50 gives 30 - 20 =
    // 10. It drives the blue of the glow around the box between 64 and 124.
    int p = s->frame % 30;
    if (s->frame % 60 >= 30) p = 30 - p;
    fb_rounded_rect(BX - 3, BY - 3, 426, 50, 15, 0x303000u | static_cast<uint32_t>(2 * p + 64));
    fb_rounded_rect(BX - 1, BY - 1, 422, 46, 13, 0x3A3A60);
    fb_rounded_rect(BX, BY, 420, 44, 12, 0x1E1E33);
    fb_draw_text(BX + 14, BY + 14, "Q", 14, s->theme.accent);
    if (s->spotlight_len < 1) fb_draw_text(BX + 36, BY + 14, "Search VantelOS...", 12, 0x606080);
    else fb_draw_text(BX + 36, BY + 14, s->spotlight_query, 14, 0xE0E0F0);
    // The caret is shown for 30 frames and hidden for 30. Its place assumes 9 pixels per
    // character.
    if (s->frame % 60 < 30) fb_fill_rect(BX + 36 + 9 * s->spotlight_len, BY + 12, 2, 20, 0xE0E0F0);
    // An empty query shows the box alone, without a result list.
    if (s->spotlight_len <= 0) return;
    int rows[5], matches[5];
    spotlight_rows(s->spotlight_query, rows, matches);
    fb_rounded_rect(BX, BY + 48, 420, 192, 12, 0x1E1E33);
    for (int r = 0; r < 5; ++r) {
        const int RY = BY + 56 + 36 * r;
        const SpotApp& a = kSpotApps[rows[r]];
        if (s->mouse_x > BX + 9 && s->mouse_x < BX + 411 && s->mouse_y >= RY - 2 && s->mouse_y <= RY + 28)
            fb_rounded_rect(BX + 10, RY - 2, 400, 32, 6, 0x2A2A50);
        // The first row has its plate at all times, painted over any hover plate.
        if (r == 0) fb_rounded_rect(BX + 10, RY - 2, 400, 32, 6, 0x2E2E55);
        fb_rounded_rect(BX + 14, RY, 24, 24, 6, a.color);
        // The text call takes a string, so the initial needs its own terminator.
        const char letter[2] = {a.name[0], 0};
        fb_draw_text(BX + 21, RY + 5, letter, 11, 0xFFFFFF);
        fb_draw_text(BX + 46, RY + 2, a.name, 12, matches[r] ? 0xFFFFFF : 0xA0A0B0);
        fb_draw_text(BX + 46, RY + 16, a.desc, 9, 0x707088);
        fb_draw_text(BX + 370, RY + 4, "Return", 8, 0x505068);
    }
}
