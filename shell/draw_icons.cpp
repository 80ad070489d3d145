// The column of desktop icons along the right edge: the drive, then up to
// seven entries of the user's desktop folder, re-read every 120 frames.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/comp_draw.h"
#include "shell/comp_text.h"

namespace {
// Slot 0 is the drive and slots 1 to 7 hold folder entries. Only the first dt_count slots of both
// arrays are current.
char dt_files[8][64];
uint32_t dt_colors[8];
int32_t dt_count;
// Starts far enough back that frame 0 is already due: 0 - (-200) is more than 120.
int32_t dt_last_frame = -200;
constexpr uint32_t kFolder = 0x5B9EF6;

// The frame is stamped and the drive entered before the folder is opened. A folder that cannot be
// opened therefore still shows the drive, and is not tried again on every frame.
void read_desktop(int32_t frame) {
    dt_last_frame = frame;
    comp_copy_text(dt_files[0], sizeof dt_files[0], "VantelOS HD");
    dt_colors[0] = 0xC0C8D8;
    dt_count = 1;
    char dir[300];
    // The precision caps the home path at 255 bytes; with "/Desktop" and the terminator that makes
    // 264, which fits in 300.
    std::snprintf(dir, sizeof dir, "%.255s/Desktop", shell_home);
    DIR* d = opendir(dir);
    if (!d) return;
    // Entries come in the order readdir gives them, without sorting, and the last slot written is
    // index 7.
    while (dt_count <= 7) {
        const dirent* e = readdir(d);
        if (!e) break;
        // Drops "." and ".." along with hidden files, and uses up no slot for them.
        if (e->d_name[0] == '.') continue;
        comp_copy_text(dt_files[dt_count], sizeof dt_files[0], e->d_name);
        dt_colors[dt_count] = desktop_icon_color_for(dt_files[dt_count], e->d_type == DT_DIR);
        ++dt_count;
    }
    closedir(d);
}

// Both ends of each range are included. The alpha callback sees only the row, so the result is a
// vertical gradient.
void blend_rows(int x0, int x1, int y0, int y1, uint32_t c, int (*alpha)(int), int SW) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1 && x < SW; ++x) fb_blend_pixel(x, y, c, alpha(y));
}
}  // namespace

// The directory test comes first, so a folder named "x.pdf" keeps the folder colour. For files the
// text from the last dot decides, and the comparison is case-sensitive.
uint32_t desktop_icon_color_for(const char* name, bool is_dir) {
    if (is_dir) return kFolder;
    const char* dot = std::strrchr(name, '.');
    if (!dot) return 0xD0D0D8;
    if (std::strcmp(dot, ".모룬") == 0) return 0xFFB347;
    if (std::strcmp(dot, ".c") == 0) return 0x8E44AD;
    if (std::strcmp(dot, ".md") == 0 || std::strcmp(dot, ".txt") == 0) return 0xA0A0C0;
    if (std::strcmp(dot, ".pdf") == 0) return 0xFF4444;
    if (std::strcmp(dot, ".png") == 0 || std::strcmp(dot, ".jpg") == 0) return 0x4ECDC4;
    return 0xD0D0D8;
}

void desktop_icons_reset() { dt_last_frame = -200, dt_count = 0; }
// The comparison is strict: after a read at frame 0 the next one comes at frame 121.
bool desktop_icons_due(int32_t frame) { return frame - dt_last_frame > 120; }
int desktop_icon_count() { return dt_count; }
// The pointer leads into the static slot, whose text changes with the next read. An index out of
// range gives an empty string.
const char* desktop_icon_name(int i) { return i >= 0 && i < dt_count ? dt_files[i] : ""; }
uint32_t desktop_icon_color(int i) { return i >= 0 && i < dt_count ? dt_colors[i] : 0; }

void draw_desktop_icons(CompState* s) {
    if (desktop_icons_due(s->frame)) read_desktop(s->frame);
    const int R = s->screen_w, SW = s->screen_w;
    const Theme& t = s->theme;
    for (int i = 0; i < dt_count; ++i) {
        const int y = 58 + 80 * i;
        // Stops at the first icon that would come within 70 pixels of the bottom. At a screen
        // height of 600, y = 458 still fits and y = 538 does not, so six icons are drawn.
        if (!(s->screen_h - 70 > y + 45)) break;
        fb_rounded_rect(R - 87, y - 15, 56, 44, 8, 0x08081040u);
        // The hover zone covers 69 rows of an 80-pixel pitch, so two icons are never lit at once.
        const bool zone = s->mouse_x >= R - 94 && s->mouse_x <= R - 30 && s->mouse_y >= y - 22;
        const bool hovered = zone && s->mouse_y <= y + 46;
        if (hovered) {
            fb_rounded_rect(R - 96, y - 24, 68, 76, 8, t.selection);
            for (int r = y - 24; r <= y + 51; ++r)
                for (int c = R - 96; c <= R - 29 && c < SW; ++c) fb_blend_pixel(c, r, t.accent, 30);
        }
        const uint32_t col = dt_colors[i];
        // The folder colour doubles as the folder mark. No file type may be given the same colour,
        // or it would be drawn as a folder.
        const bool folder = i != 0 && col == kFolder;
        if (i == 0) {
            fb_rounded_rect(R - 90, 42, 56, 40, 8, 0xD0D4DE);
            // The highlight fades from alpha 25 at row 43 to 10 at row 58; the shade below grows
            // from 0 at row 66 to 26 at row 79.
            blend_rows(
                R - 87, R - 38, 43, 58, 0xFFFFFF, [](int row) { return 68 - row; }, SW);
            blend_rows(
                R - 87, R - 38, 66, 79, 0x000000, [](int row) { return 2 * (row - 66); }, SW);
            fb_fill_rect(R - 86, 68, 48, 1, 0xB0B4C0);
            fb_rounded_rect(R - 46, 71, 6, 4, 2, 0x40D060);
            fb_fill_rect(R - 82, 42, 40, 1, 0xC0C8D4);
            fb_fill_rect(R - 82, 81, 40, 1, 0x8890A0);
        } else if (folder) {
            fb_rounded_rect(R - 90, y - 12, 56, 38, 6, kFolder);
            fb_rounded_rect(R - 90, y - 18, 26, 10, 4, 0x3C82F0);
            fb_fill_rect(R - 86, y, 48, 1, 0x4A8EE8);
        } else {
            fb_rounded_rect(R - 90, y - 18, 56, 44, 4, 0xF4F4FC);
            fb_fill_rect(R - 88, y - 16, 52, 8, col);
            // A light triangle in the upper right corner, ten pixels wide on its first row and one
            // on its last.
            for (int k = 0; k <= 9; ++k)
                for (int c = R - 44; c <= R - 35 - k; ++c) fb_blend_pixel(c, y - 18 + k, 0xFFFFFF, 180);
            for (int r : {y - 2, y + 5, y + 12}) fb_fill_rect(R - 84, r, 32, 2, 0xD0D0DD);
        }
        const int sheen0 = folder ? y - 11 : y - 17;
        for (int k = 0; k < 10; ++k)
            for (int c = R - 88; c <= R - 37 && c < SW; ++c) fb_blend_pixel(c, sheen0 + k, 0xFFFFFF, 22 - 2 * k);
        if (!folder) {
            const char* dot = std::strrchr(dt_files[i], '.');
            if (dot) fb_draw_text(R - 80, y, dot, 10, 0xFFFFFF);
        }
        // The dark copy, one pixel right and down, must come first so that the label lies on top
        // of it.
        fb_draw_text(R - 97, y + 33, dt_files[i], 9, 0x101018);
        fb_draw_text(R - 98, y + 32, dt_files[i], 9, hovered ? 0xFFFFFF : 0xCCCCDD);
    }
}
