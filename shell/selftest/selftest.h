// The headless desktop self-test behind `vantelc test`: it drives the desktop
// state and the widget toolkit without a window, draws into the in-memory
// framebuffer and prints one PASS/FAIL line per check on standard error.
#pragma once
#include <cstdint>

struct CompState;
struct CompWindow;

// Pass and failure counts of one run; `check` prints the result line.
struct SelfTest {
    int passes = 0;
    int failures = 0;
    void check(const char* name, bool ok);
};

// Fixed files of the run: the screenshot is deleted again, the theme file stays.
inline constexpr const char* SELFTEST_SCREENSHOT_PATH = "/tmp/vantelos_test_ss.ppm";
inline constexpr const char* SELFTEST_THEME_PATH = "/tmp/test_theme.vos";

// ---- picture helpers ------------------------------------------------------------
// Writes a binary PPM ("P6", 255) of w x h pixels of 0x00RRGGBB, row by row.
// The file is created with mode 0600; a symbolic link, a non-regular file or
// any failed write or close makes it refuse. Returns 0, or -1 (a partly
// written file is removed again).
int selftest_write_ppm(const char* path, const uint32_t* pixels, int w, int h);
// Size in bytes of the regular file at path (symbolic links not followed), or -1.
long long selftest_file_size(const char* path);
// Number of distinct red levels among n pixels, counting stops at `cap`.
int selftest_distinct_reds(const uint32_t* pixels, int64_t n, int cap);

// The screen the self-test draws: the whole framebuffer.
inline constexpr int SELFTEST_W = 1280;
inline constexpr int SELFTEST_H = 800;

// ---- driving g_comp ------------------------------------------------------------
// Window record with that id, or null. Records move when a window is raised.
CompWindow* selftest_window_by_id(int32_t id);
// Id of the window at that index; 0 for index -1.
int32_t selftest_id_at(int index);
// One frame of the desktop into fb_rgb.
void selftest_render();
// A click at (dx, dy) inside the window: pointer there, one frame with the
// click flag set, flag cleared. Nothing when the window is gone.
void selftest_click(int32_t id, float dx, float dy);
// Typing into the first visible Terminal: focus it, set its input line to text
// (at most 255 bytes), then the key. Returns its id, or 0 when there is none.
int32_t selftest_type(const char* text, int32_t key);

// ---- window look-ups -----------------------------------------------------------
// Index of the first (last) window of the type, optionally visible only; -1 none.
int selftest_first_window(const CompState* s, int32_t app_type, bool visible_only);
int selftest_last_window(const CompState* s, int32_t app_type);
// Focuses the next visible window after the focused one in list order,
// wrapping round. Returns true when the focus changed.
bool selftest_cycle_focus(CompState* s);

// ---- the checks, in the order they run ----------------------------------------
void selftest_desktop_start(SelfTest& t);     // start-up, windows, first frame
void selftest_app_clicks(SelfTest& t);        // settings, wallet, terminal, spotlight, tabs
void selftest_picture(SelfTest& t);           // screenshot and pixel regions
void selftest_history_and_snap(SelfTest& t);  // terminal history, left snap
void selftest_slider(SelfTest& t);
void selftest_browser_and_open(SelfTest& t);  // address field, `open`
void selftest_checkbox(SelfTest& t);
void selftest_terminal_commands(SelfTest& t);  // line editing, commands, editor, dark look
void selftest_themes(SelfTest& t);
