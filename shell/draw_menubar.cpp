// The menu bar: gradient strip, logo and system name, the focused window's
// title, three menu titles by focused app, and the status area on the right.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/comp_draw.h"

namespace {
// Clamping happens before the caller shifts the channel into place; a value above 255 would
// otherwise run into the neighbouring channel.
uint32_t chan_min(float v) {
    const int i = static_cast<int>(v);
    return static_cast<uint32_t>(i > 255 ? 255 : (i < 0 ? 0 : i));
}
}  // namespace

// Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM. Hour 0 and minute 7 on the first
// Sunday of a January could read "Sun Jan 5  12:07 AM".
void comp_format_clock(char* out, int size, int wday, int mon, int mday, int hour, int min) {
    static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    // The double modulo keeps both table indexes in range even for negative input: a weekday of -1
    // gives 6, "Sat".
    std::snprintf(out, static_cast<size_t>(size), "%s %s %d  %d:%02d %s", kDays[((wday % 7) + 7) % 7],
                  kMonths[((mon % 12) + 12) % 12], mday, h12, min, hour < 12 ? "AM" : "PM");
}

void draw_menubar(CompState* s) {
    const Theme& t = s->theme;
    const int SW = s->screen_w;
    const float R = static_cast<float>((t.menubar_bg >> 16) & 0xFF);
    const float G = static_cast<float>((t.menubar_bg >> 8) & 0xFF);
    const float B = static_cast<float>(t.menubar_bg & 0xFF);
    for (int i = 0; i < 28; ++i) {
        // The lift is strongest on the top row, where it adds 8, 6 and 12 to red, green and blue,
        // and falls to 1/28 of that on row 27.
        const float k = 1.0f - static_cast<float>(i) / 28.0f;
        fb_fill_rect(0, i, SW, 1, chan_min(k * 8 + R) << 16 | chan_min(k * 6 + G) << 8 | chan_min(k * 12 + B));
    }
    fb_fill_rect(0, 27, SW, 1, t.border);
    const uint32_t mb = t.menubar_bg;
    // Row 28 lies just under the strip and takes a third of each channel of the bar's colour, as a
    // dark edge.
    fb_fill_rect(0, 28, SW, 1, (((mb >> 16) & 0xFF) / 3) << 16 | (((mb >> 8) & 0xFF) / 3) << 8 | ((mb & 0xFF) / 3));

    fb_rounded_rect(8, 5, 16, 16, 4, t.accent);
    fb_draw_text(11, 7, "V", 11, 0xFFFFFF);
    fb_draw_text(30, 7, "VantelOS", 12, t.menubar_text);
    // The same text again one pixel to the right gives a bold look; the window title below does
    // likewise.
    fb_draw_text(31, 7, "VantelOS", 12, t.menubar_text);

    // Stays -1 when no visible window has the focus, which leaves the default menu titles in
    // place.
    int focused_type = -1;
    for (int i = 0; i < s->window_count; ++i) {
        const CompWindow& w = s->windows[i];
        if (w.id == s->focused_id && w.visible) {
            // Cut with an ellipsis so it ends before the first menu title at 194.
            char cut[sizeof w.title + 4];
            // A width of 86 from x = 100 ends at 186, and the second copy at 187.
            const char* title = fb_text_fit(w.title, 12, 86, cut, sizeof cut);
            fb_draw_text(100, 7, title, 12, t.text_dim);
            fb_draw_text(101, 7, title, 12, t.text_dim);
            focused_type = w.app_type;
            break;
        }
    }
    const char* titles[3] = {"File", "Edit", "View"};
    // Only the titles that differ are replaced, so "Edit" stays the same for every app.
    if (focused_type == APP_TERMINAL) titles[0] = "Shell", titles[2] = "Procs";
    else if (focused_type == APP_BROWSER) titles[0] = "Page", titles[2] = "Nav";
    else if (focused_type == APP_EDITOR) titles[2] = "Code";
    for (int m = 0; m < 3; ++m) {
        const int x = 200 + 40 * m;
        // The hover plate appears only while no menu is open; after that the selection plate alone
        // marks a title.
        if (!s->menu_open && s->mouse_y < 29 && s->mouse_x >= x - 6 && s->mouse_x <= x + 34)
            fb_rounded_rect(x - 6, 2, 40, 24, 4, t.border);
        // menu_kind counts from 1, so kind 2 stands for the second title.
        const bool open = s->menu_open && s->menu_kind == m + 1;
        if (open) fb_rounded_rect(x - 6, 2, 40, 24, 4, t.selection);
        fb_draw_text(x, 7, titles[m], 12, open ? t.text : t.text_dim);
    }

    // E is the right anchor for the items that follow. It starts at SW - 36 and moves to SW - 56
    // when the window count is shown, which shifts the search badge, clock and symbols together.
    int E = SW - 36;
    fb_draw_text(E, 7, shell_user, 10, t.text_dim);
    int count = 0;
    for (int i = 0; i < s->window_count; ++i) count += s->windows[i].visible ? 1 : 0;
    if (count > 0) {
        char buf[8];
        // The modulo keeps the number to three digits, well within the eight bytes.
        std::snprintf(buf, sizeof buf, "%d", count % 1000);
        fb_draw_text(SW - 52, 7, buf, 10, 0x808090);
        E = SW - 56;
    }
    fb_rounded_rect(E - 20, 6, 16, 16, 8, 0xD0D0D8);
    fb_draw_text(E - 17, 7, "Q", 10, 0x606070);

    const std::time_t now = std::time(nullptr);
    std::tm lt{};
    // localtime_r fills the local struct, whereas localtime would use a shared static one.
    localtime_r(&now, &lt);
    char clock[48];
    comp_format_clock(clock, sizeof clock, lt.tm_wday, lt.tm_mon, lt.tm_mday, lt.tm_hour, lt.tm_min);
    fb_draw_text(E - 158, 7, clock, 11, t.menubar_text);

    // A battery shape: body, tip and a fill of fixed width.
    fb_rounded_rect(E - 186, 9, 22, 10, 3, t.menubar_text);
    fb_rounded_rect(E - 164, 12, 2, 4, 1, t.menubar_text);
    fb_fill_rect(E - 184, 11, 16, 6, t.success);

    fb_rounded_rect(E - 200, 15, 3, 3, 1, t.menubar_text);
    // Three arcs of twelve dots each, with angle 0 pointing up, hence sine for x and cosine for y.
    // Radius 9 at -45 degrees gives offsets of -6 and 6, so the dot lands at x = E - 205, y = 10.
    for (int r = 3; r <= 9; r += 3)
        for (int deg = -45; deg <= 43; deg += 8) {
            const float a = static_cast<float>(deg) * 3.14159f / 180.0f;
            const int px = E - 199 + static_cast<int>(static_cast<float>(r) * std::sin(a));
            const int py = 16 - static_cast<int>(static_cast<float>(r) * std::cos(a));
            if (py >= 0 && py <= 27 && px >= 0 && px < SW) fb_blend_pixel(px, py, t.menubar_text, 180);
        }

    fb_rounded_rect(E - 222, 8, 8, 8, 3, t.menubar_text);
    fb_fill_rect(E - 220, 16, 4, 2, t.menubar_text);
    // Drawn after the bell so that the red dot covers its upper right part.
    if (s->notif_count >= 1) fb_rounded_rect(E - 216, 6, 8, 8, 4, t.danger);
}
