// What a Finder window shows: favourites, toolbar, the listing as a grid or
// as rows, and a status bar.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "gfx/draw.h"
#include "gfx/ui_text.h"
#include "shell/app_ui.h"
#include "shell/comp_text.h"
#include "shell/finder.h"

namespace {

// The caret is on for 15 frames and off for the next 15: frames 0 to 14 show it, 15 to 29 hide it.
bool caret_on(int frame) { return (frame / 15) % 2 == 0; }

// Both ends are included, so x0 = 4 and x1 = 6 blend three pixels; x1 below x0 blends none.
void blend_row(int x0, int x1, int y, uint32_t rgb, int alpha) {
    for (int x = x0; x <= x1; ++x) fb_blend_pixel(x, y, rgb, alpha);
}

// A one-line field's text from x, y: its end, with the caret after it, kept
// within `room` pixels (a text wider than that shows its last characters).
void draw_field_text(const CompState* s, const char* text, int len, int x, int y, int room, int size, uint32_t rgb,
                     bool caret) {
    // Steps over one whole UTF-8 character at a time, so the cut never lands inside a multi-byte
    // character. Only the local pointer moves: the caller's buffer stays as it is, and the rest
    // still ends at the same null.
    while (len > 0 && fb_text_width(text, len, size) > room) {
        const int step = utf8_seq_len(text, 0, len);
        text += step;
        len -= step;
    }
    fb_draw_text(x, y, text, size, rgb);
    if (caret && caret_on(s->frame)) fb_fill_rect(x + fb_text_width(text, len, size), y, 1, size + 2, s->theme.accent);
}

// Draws and takes input in one pass: a clicked item changes the window's favourite here, and
// draw_finder_content turns that into a path later in the same frame.
void draw_sidebar(CompState* s, CompWindow* w, int X, int Y, int H) {
    const Theme& th = s->theme;
    fb_fill_rect(X, Y + 29, 160, H - 29, th.panel);
    fb_fill_rect(X + 160, Y + 29, 1, H - 29, th.border);
    UiCtx c = app_ui_begin(s, X + 4, Y + 33, 152, H - 29);
    ui_label(&c, "Favs", 10, th.text_dim);
    ui_spacing(&c, 4);
    const UiStyle style{th.panel, th.text, th.accent, th.selection, th.border, 4, 10};
    static const int kNumbers[4] = {9, 5, 3, 8};
    for (int i = 0; i < 4; ++i) {
        if (ui_list_item(&c, finder_fav_labels[i], w->finder.favorite == i, 132, 20, &style)) w->finder.favorite = i;
        char num[8];
        snprintf(num, sizeof num, "%d", kNumbers[i]);
        // c.y is read after the item was laid out, so the number is placed back up from there to
        // sit beside its label.
        fb_draw_text(X + 140, c.y - 15, num, 9, 0x909098);
        ui_spacing(&c, 2);
    }
}

// The back and view buttons are only painted here; the one click this function acts on is the one
// that moves the search focus.
void draw_toolbar(CompState* s, CompWindow* w, int X, int Y, int W) {
    const Theme& th = s->theme;
    FinderState& f = w->finder;
    fb_fill_rect(X + 161, Y + 29, W - 161, 24, th.surface);
    fb_fill_rect(X + 161, Y + 53, W - 161, 1, th.border);
    // An empty path or a single character such as "/" greys the back button.
    const bool at_top = strlen(f.path) < 2;
    fb_rounded_rect(X + 165, Y + 32, 20, 18, 4, at_top ? th.border : th.accent);
    fb_draw_text(X + 169, Y + 34, "<", 10, at_top ? th.text_dim : 0xFFFFFF);

    const size_t base = strlen(shell_home);
    const char* shown = f.path;
    // With a home of "/home/u", the path "/home/u/Docs" is shown as "/Docs" and the home folder
    // itself as "/".
    if (base > 0 && strstr(f.path, shell_home)) shown = strlen(f.path) > base ? f.path + base : "/";
    char fit[320];
    // The path starts at 192 and the search field at W - 170; 8 px stay free between them. A 600
    // px window leaves 230 px for the text.
    fb_draw_text(X + 192, Y + 35, fb_text_fit(shown, 10, W - 170 - 192 - 8, fit, sizeof fit), 10, th.text_dim);

    if (f.search_focus) {
        // The focus ring is a box one pixel larger on each side, painted first so that the white
        // field covers all but its edge.
        fb_rounded_rect(X + W - 171, Y + 31, 102, 20, 10, th.accent);
        fb_rounded_rect(X + W - 170, Y + 32, 100, 18, 9, 0xFFFFFF);
    } else {
        fb_rounded_rect(X + W - 170, Y + 32, 100, 18, 9, th.surface);
    }
    fb_draw_text(X + W - 166, Y + 35, "Q", 9, th.text_dim);
    if (f.search_len > 0 || f.search_focus)
        draw_field_text(s, f.search, f.search_len, X + W - 154, Y + 35, 80, 9, th.text, f.search_focus);
    else fb_draw_text(X + W - 154, Y + 35, "Search", 9, th.text_dim);
    // Any click settles the focus: inside the field gives it, elsewhere takes it away. The field
    // is already painted by now, so the change shows on the next frame.
    if (s->mouse_clicked) f.search_focus = app_hit(s->mouse_x, s->mouse_y, X + W - 170, Y + 32, 100, 18) ? 1 : 0;

    const bool grid = f.view_mode == 0;
    fb_rounded_rect(X + W - 62, Y + 32, 20, 18, 4, grid ? th.accent : th.border);
    fb_draw_text(X + W - 58, Y + 34, "#", 10, grid ? 0xFFFFFF : th.text_dim);
    fb_rounded_rect(X + W - 38, Y + 32, 20, 18, 4, grid ? th.border : th.accent);
    fb_draw_text(X + W - 34, Y + 34, "=", 10, grid ? th.text_dim : 0xFFFFFF);
}

// Takes what follows the last dot: "a.tar.gz" gives "gz", and a name without a dot gives "File".
void file_type(const char* name, char* out, size_t cap) {
    const char* dot = strrchr(name, '.');
    snprintf(out, cap, "%s", dot ? dot + 1 : "File");
}

// The rename field: a white box holding the end of the name and the caret.
void draw_rename_box(const CompState* s, const FinderState& f, int x, int y, int w, int h, int text_x, int text_y,
                     int size) {
    fb_rounded_rect(x, y, w, h, 3, 0xFFFFFF);
    // The room runs from the text's start to 3 px before the box's right edge: 193 px for a list
    // row, 55 px for a grid cell.
    draw_field_text(s, f.rename_buf, f.rename_len, text_x, text_y, x + w - 3 - text_x, size, 0x111127, true);
}

// names and colors run in parallel and hold the shown entries, filtered or not. f.selected is a
// row in that same order, so it compares directly with i.
void draw_list(CompState* s, CompWindow* w, int X, int Y, int W, int H, char** names, const uint32_t* colors, int n) {
    const Theme& th = s->theme;
    const FinderState& f = w->finder;
    fb_fill_rect(X + 161, Y + 55, W - 161, 20, th.panel);
    fb_draw_text(X + 200, Y + 59, "Name", 9, th.text_dim);
    fb_draw_text(X + W - 120, Y + 59, "Size", 9, th.text_dim);
    fb_draw_text(X + W - 60, Y + 59, "Type", 9, th.text_dim);
    fb_fill_rect(X + 161, Y + 75, W - 161, 1, th.border);
    // Rows follow the scroll offset, as clicks on them do.
    int first = static_cast<int>(w->scroll > 0 ? w->scroll : 0);
    // scroll_max is set after the rows are drawn, so the offset can still belong to a longer
    // listing; such a frame draws no rows.
    if (first > n) first = n;
    int ry = Y + 77;
    // The limit keeps each row above the status bar. With H = 400 the last allowed ry is Y + 356,
    // whose row ends at Y + 378, where the bar begins.
    for (int i = first; i < n && ry < Y + H - 43; ++i, ry += 22) {
        const bool hover = s->mouse_x > X + 160 && s->mouse_x <= X + W && s->mouse_y >= ry && s->mouse_y <= ry + 22;
        // Hover is tested first, so a hovered selected row keeps the selection colour. The stripes
        // go by entry index, not screen position, and so move with their entries when scrolled.
        if (hover) fb_rounded_rect(X + 163, ry + 1, W - 165, 20, 4, i == f.selected ? th.selection : th.border);
        else if (i == f.selected) fb_rounded_rect(X + 163, ry + 1, W - 165, 20, 4, th.selection);
        else if (i % 2) fb_fill_rect(X + 161, ry, W - 161, 22, th.surface);
        fb_rounded_rect(X + 170, ry + 3, 14, 14, 4, colors[i]);
        if (f.renaming && i == f.selected) {
            draw_rename_box(s, f, X + 188, ry + 2, 200, 18, X + 192, ry + 4, 10);
        } else {
            char fit[FINDER_NAME_SIZE + 4];
            fb_draw_text(X + 190, ry + 4, fb_text_fit(names[i], 10, W - 120 - 190 - 8, fit, sizeof fit), 10,
                         hover ? th.accent : th.text);
        }
        char size[16], type[FINDER_NAME_SIZE], fit_type[FINDER_NAME_SIZE + 4];
        // A file name cannot contain "/", so finding one anywhere marks a folder.
        if (strchr(names[i], '/')) {
            snprintf(size, sizeof size, "--");
            snprintf(type, sizeof type, "Folder");
        } else {
            char full[600];
            snprintf(full, sizeof full, "%s/%s", f.path, names[i]);
            struct stat st;
            // Sizes are not cached: each visible file row is looked up on every frame. A file that
            // has gone since the scan shows "--".
            if (stat(full, &st) == 0) finder_size_text(st.st_size, size, sizeof size);
            else snprintf(size, sizeof size, "--");
            file_type(names[i], type, sizeof type);
        }
        fb_draw_text(X + W - 120, ry + 4, size, 9, th.text_dim);
        fb_draw_text(X + W - 60, ry + 4, fb_text_fit(type, 9, 56, fit_type, sizeof fit_type), 9, th.text_dim);
    }
}

void draw_grid_cell(CompState* s, const FinderState& f, int i, int cx, int cy, const char* name, uint32_t color) {
    const Theme& th = s->theme;
    if (i == f.selected) fb_rounded_rect(cx - 4, cy - 4, 64, 72, 6, th.selection);
    fb_rounded_rect(cx + 3, cy + 3, 56, 44, 6, 0x0A0A18);
    const bool folder = strchr(name, '/') != nullptr;
    if (folder) {
        fb_rounded_rect(cx, cy + 6, 56, 38, 6, color);
        fb_rounded_rect(cx, cy, 26, 10, 4, 0x3C82F0);
        fb_fill_rect(cx + 4, cy + 18, 48, 1, 0x4A8EE8);
        for (int y = cy + 12; y <= cy + 37; ++y) blend_row(cx + 4, cx + 51, y, 0x000000, 15);
    } else {
        fb_rounded_rect(cx, cy, 56, 44, 4, 0xF0F0F8);
        fb_fill_rect(cx + 2, cy + 2, 52, 10, color);
        // Lightens a triangle in the top right corner: the first row is 8 px wide and each next
        // one is a pixel shorter, down to 1.
        for (int k = 0; k <= 7; ++k)
            for (int x = cx + 48; x <= cx + 55 - k; ++x) {
                fb_blend_pixel(x, cy + k, 0xFFFFFF, 200);
                fb_blend_pixel(x, cy + k, 0xD0D0D8, 80);
            }
        for (int j = 0; j < 3; ++j) fb_fill_rect(cx + 6, cy + 16 + 7 * j, 36, 2, 0xD8D8E0);
        // The dot is kept, so "notes.txt" is labelled ".txt". It is drawn after the grey lines
        // because it overlaps them.
        if (const char* dot = strrchr(name, '.')) fb_draw_text(cx + 6, cy + 16, dot, 10, color);
    }
    const int gloss_top = folder ? cy + 7 : cy + 1;
    // The gloss fades downwards, from alpha 18 in the first row to 4 in the eighth.
    for (int r = 0; r < 8; ++r) blend_row(cx + 2, cx + 53, gloss_top + r, 0xFFFFFF, 18 - 2 * r);
    if (f.renaming && i == f.selected) {
        draw_rename_box(s, f, cx - 2, cy + 48, 60, 16, cx, cy + 50, 9);
    } else {
        // A label ends before the next cell, 85 px on.
        char fit[FINDER_NAME_SIZE + 4];
        fb_draw_text(cx, cy + 50, fb_text_fit(name, 9, 80, fit, sizeof fit), 9,
                     i == f.selected && !f.renaming ? th.accent : th.text);
    }
}

}  // namespace

// The order matters: sidebar and toolbar take input first, then the path is settled, the cache
// refreshed and the selection matched to it. Only then are the entries read, since the refresh may
// replace the whole listing.
void draw_finder_content(CompState* s, CompWindow* w) {
    const Theme& th = s->theme;
    FinderState& f = w->finder;
    const int X = static_cast<int>(w->x), Y = static_cast<int>(w->y);
    const int W = static_cast<int>(w->w), H = static_cast<int>(w->h);

    draw_sidebar(s, w, X, Y, H);
    draw_toolbar(s, w, X, Y, W);

    if (f.favorite != prev_sidebar) {
        prev_sidebar = f.favorite;
        finder_fav_path(f.favorite, f.path, sizeof f.path);
    }
    // Read again only when the folder changed; a look at its times is all a
    // frame costs, however many entries it holds.
    finder_refresh(f.path, s->frame);
    // The highlight stays on the selected name wherever it now sorts, and
    // goes when the name does.
    finder_follow_selection(w);

    char** names = finder_file_ptrs;
    const uint32_t* colors = finder_colors;
    int n = finder_file_count;
    if (f.search_len > 0) {
        int shown[64];
        const int m = finder_shown(w, shown);
        for (int i = 0; i < m; ++i) {
            // The pointers lead into the shared cache rather than to copies, so they are rebuilt
            // on each frame that has a search.
            filtered_ptrs[i] = finder_files[shown[i]];
            filtered_colors[i] = finder_colors[shown[i]];
        }
        // All 64 entries may match; the 65th slot is there for this null.
        filtered_ptrs[m] = nullptr;
        names = filtered_ptrs;
        colors = filtered_colors;
        n = m;
    }

    if (f.view_mode) {
        draw_list(s, w, X, Y, W, H, names, colors, n);
    } else {
        // Columns are 85 px wide and start at 170, the width of two, hence the - 2: W = 600 gives
        // 5, ending at 595. Up to 254 px the formula would give 0 or less, so one column is
        // forced, which also keeps the division by C valid.
        const int C = W > 254 ? W / 85 - 2 : 1;
        for (int i = 0; i < n && C > 0; ++i) {
            // With 5 columns, entry 7 falls in column 2 of row 1: cx = X + 340, cy = Y + 141.
            const int cx = X + 170 + 85 * (i % C), cy = Y + 61 + 80 * (i / C);
            // The highlight reaches 68 px below cy and must stay clear of the status bar. Later
            // cells are never higher up, so the loop can end here.
            if (cy + 69 >= Y + H - 22) break;
            draw_grid_cell(s, f, i, cx, cy, names[i], colors[i]);
        }
    }
    w->scroll_max = (H - 77) < 22 * n ? static_cast<float>(n - (H - 77) / 22) : 0.f;

    fb_fill_rect(X, Y + H - 22, W, 22, th.panel);
    fb_fill_rect(X, Y + H - 22, W, 1, th.border);
    int folders = 0;
    for (int i = 0; i < n; ++i) folders += strchr(names[i], '/') ? 1 : 0;
    char status[96];
    finder_status_text(status, sizeof status, n, folders, f.search_len > 0);
    fb_draw_text(X + 10, Y + H - 16, status, 9, th.text_dim);
    // The selection is -1 when nothing is selected; the test keeps names from being indexed
    // outside the shown entries.
    if (f.selected >= 0 && f.selected < n) {
        char fit[FINDER_NAME_SIZE + 4];
        // The quotes and " selected" add 11 characters to a fitted name of at most
        // FINDER_NAME_SIZE + 3, so with its null the line fits uncut.
        char line[FINDER_NAME_SIZE + 16];
        snprintf(line, sizeof line, "\"%s\" selected", fb_text_fit(names[f.selected], 9, 120, fit, sizeof fit));
        fb_draw_text(X + W - 180, Y + H - 16, line, 9, th.text);
    }
}
