// The desktop's drawing layers and framebuffer effects, called by comp_render
// in its fixed layer order. All draw into fb_rgb through the gfx primitives.
#pragma once
#include <cstdint>

#include "shell/comp_state.h"

// ---- effects ---------------------------------------------------------------
// Darkens a band `spread` px wide around the rectangle: half strength above,
// two thirds on the sides, full below, with rounded corner fall-off.
void fb_soft_shadow(int x, int y, int w, int h, int spread, int max_alpha);
// In-place [1 2 1]/4 box blur, horizontal then vertical, per pass, of the
// rectangle's part inside the clip rectangle (see fb_set_clip).
void fb_area_blur(int x, int y, int w, int h, int passes);
// Blends black over the rectangle at the given alpha.
void fb_darken_area(int x, int y, int w, int h, int alpha);

// ---- window chrome ------------------------------------------------------------
void draw_window(CompState* s, CompWindow* w);

// ---- wallpaper and menu bar -------------------------------------------------------
extern uint32_t* bg_cache;
extern int32_t bg_cache_w, bg_cache_h;
extern uint32_t bg_last_theme_bg;
void bg_generate(int width, int height, uint32_t bg);
void draw_menubar(CompState* s);
// The menu bar's clock text for a broken-down local time.
void comp_format_clock(char* out, int size, int wday, int mon, int mday, int hour, int min);

// ---- overlays -----------------------------------------------------------------------
void draw_dock(CompState* s);
void draw_notification_center(CompState* s);
// The newest notification in a box below the menu bar at the right, while
// comp_banner_serial says it shows.
void draw_notification_banner(CompState* s);
void draw_spotlight(CompState* s);
// Which five application rows the spotlight lists for a query; returns the
// rows in table order and whether each name matches the query's first letter.
void spotlight_rows(const char* query, int rows[5], int matches[5]);

// ---- desktop icons ---------------------------------------------------------------------
void draw_desktop_icons(CompState* s);
// Re-reads the desktop folder on the next drawn frame.
void desktop_icons_reset();
// True when drawing the icons in this frame reads the desktop folder again.
bool desktop_icons_due(int32_t frame);
int desktop_icon_count();
const char* desktop_icon_name(int i);
uint32_t desktop_icon_color(int i);
// The colour of a desktop entry by its name and whether it is a folder.
uint32_t desktop_icon_color_for(const char* name, bool is_dir);

// The letter of a small coloured badge (title bar, Settings sidebar,
// notification): 9 px, drawn twice a pixel apart so its thin strokes ink
// fully and stay readable on the badge.
void draw_badge_letter(int x, int y, const char* letter, uint32_t rgb);

// ---- menus and pointers --------------------------------------------------------------
void draw_menu_dropdown(CompState* s);
void draw_pointer_sprite(CompState* s);
void draw_context_menu(CompState* s);
// 0 arrow, 1 hand, 2 text, 3 resize: the shape the context pointer takes.
int comp_pointer_shape(const CompState* s);
void draw_context_pointer(CompState* s);
