// The one desktop state of the process, a plain record without heap pointers:
// the sixteen window records (each carrying every application's state), the
// dock, the menus, the notification centre, the spotlight, pointer and drag
// state, the General switches, the active theme and the dirty-tile grid.
// Every table has a fixed bound; adders do nothing at the bound.
#pragma once
#include <cstdint>
#include "shell/theme.h"

inline constexpr int COMP_MAX_WINDOWS = 16;
inline constexpr int COMP_DOCK_CAPACITY = 10;
inline constexpr int COMP_MENU_ROWS = 8;
inline constexpr int COMP_NOTIF_CAPACITY = 8;
// A notification holds a whole file path with its name (the box it is shown
// in shortens it, keeping the name).
inline constexpr int COMP_NOTIF_TEXT = 640;
// Frames the newest notification shows as a banner below the menu bar.
inline constexpr int COMP_BANNER_FRAMES = 150;
// A notification's second line: what the person can do about it.
inline constexpr int COMP_NOTIF_HINT = 64;
// After a close of an Editor holding unsaved text was refused, another close
// this soon (the desktop's clock) discards the text.
inline constexpr int64_t COMP_CLOSE_AGAIN_NS = 5'000'000'000;
inline constexpr int COMP_DIRTY_ROWS = 30;
inline constexpr int COMP_DIRTY_COLS = 50;
inline constexpr int COMP_TILE = 32;
inline constexpr int COMP_MENUBAR_H = 29;   // windows are kept at y >= 29
inline constexpr int COMP_DOCK_BAND = 60;   // bottom band kept for the dock
inline constexpr int COMP_TITLEBAR_H = 28;  // content starts 29 px below a window's y

// Application types of windows and dock entries.
enum AppType : int32_t {
    APP_FINDER = 0,
    APP_TERMINAL = 1,
    APP_BROWSER = 2,
    APP_EDITOR = 3,
    APP_MESSENGER = 4,
    APP_WALLET = 5,
    APP_SETTINGS = 6,
    APP_ABOUT = 7,
};

// Desktop key codes (one int per key).
inline constexpr int32_t KEY_CTRL_C = 3;
inline constexpr int32_t KEY_BACKSPACE = 8;
inline constexpr int32_t KEY_TAB = 9;
inline constexpr int32_t KEY_CTRL_L = 12;
inline constexpr int32_t KEY_ENTER = 13;
inline constexpr int32_t KEY_CTRL_U = 21;
inline constexpr int32_t KEY_CTRL_W = 23;
inline constexpr int32_t KEY_ESCAPE = 27;
inline constexpr int32_t KEY_DELETE = 127;  // acts as backspace
inline constexpr int32_t KEY_UP = 0xF700;
inline constexpr int32_t KEY_DOWN = 0xF701;
inline constexpr int32_t KEY_LEFT = 0xF702;
inline constexpr int32_t KEY_RIGHT = 0xF703;

// Shortcut codes a host sends for menu shortcuts and the dock.
inline constexpr int32_t SC_CLOSE = 0xF100;
inline constexpr int32_t SC_NEW_FINDER = 0xF101;
inline constexpr int32_t SC_NEW_TERMINAL = 0xF102;
inline constexpr int32_t SC_MINIMIZE = 0xF103;
inline constexpr int32_t SC_SHOW_ALL = 0xF104;
inline constexpr int32_t SC_SPOTLIGHT = 0xF105;
inline constexpr int32_t SC_NEXT_WINDOW = 0xF106;
inline constexpr int32_t SC_SAVE = 0xF107;
inline constexpr int32_t SC_UNDO = 0xF108;
inline constexpr int32_t SC_COPY = 0xF109;
inline constexpr int32_t SC_PASTE = 0xF10A;
inline constexpr int32_t SC_CUT_LINE = 0xF10B;
inline constexpr int32_t SC_DOCK_0 = 0xF110;  // + dock place 0..7

struct TerminalState {
    char input[256];
    int32_t input_len;
    char lines[64][256];
    uint32_t line_color[64];  // 0: the drawer picks a colour from the text
    int32_t line_count;
    char history[32][256];
    int32_t history_count;
    int32_t history_pos;  // -1 when not browsing
    int32_t job;          // number of the command running in this Terminal, 0 none
};

// A listing entry's name: a file name of up to 255 bytes, and the "/" that
// marks a folder.
inline constexpr int FINDER_NAME_SIZE = 257;

struct FinderState {
    int32_t selected;  // row of the shown entries; -1 none
    // The selected entry's full name as listed ("/" ending a folder). The
    // selection follows this name across rescans, renames and new entries,
    // and every operation acts on it; empty when nothing is selected.
    char selected_name[FINDER_NAME_SIZE];
    int32_t favorite;
    int32_t view_mode;  // 0 grid, 1 list
    char path[256];
    int32_t renaming;
    char rename_buf[256];  // a whole file name
    int32_t rename_len;
    char search[64];
    int32_t search_len;
    int32_t search_focus;
    char back_paths[8][256];
    int32_t back_count;
};

struct BrowserState {
    int32_t tab;
    int32_t load_progress;  // frames left of the simulated load
    char url[128];
    int32_t url_len;
    int32_t url_editing;
};

struct MessengerState {
    int32_t contact;
    char input[256];  // at most 250 bytes are typed
    int32_t input_len;
};

struct WalletState {
    int32_t mode;  // 0 overview, 1 send, 2 receive
};

struct EditorState {
    char lines[32][128];
    int32_t line_count;  // 1..32
    int32_t cur_line, cur_col;
    int32_t modified;
    char path[512];           // empty when none; a Finder folder and a whole file name
    char undo_text[8][4096];  // each a copy of the whole lines table
    int32_t undo_line_count[8];
    int32_t undo_cur_line[8];
    int32_t undo_cur_col[8];
    int32_t undo_head;   // next snapshot slot, wrapping
    int32_t undo_depth;  // snapshots held, 0..8
    // Why the file is shown but never saved (EDITOR_FITS when it is
    // editable): it did not fit the buffer whole, so saving the part shown
    // would destroy the rest.
    int32_t read_only;
    int32_t no_final_newline;  // the file's last line had no line feed: saved the same way
    // When (comp_clock_ns) a close was refused for unsaved text; 0 none.
    int64_t close_asked_at;
    // The file as it was last read or written here, so that a save does not
    // silently replace what another program or another Editor wrote since:
    // disk_seen is EDITOR_DISK_UNSEEN (never looked at: not checked),
    // EDITOR_DISK_ABSENT or EDITOR_DISK_FILE (a plain file with this identity).
    int32_t disk_seen;
    int64_t disk_mtime_ns;
    int64_t disk_size;
    uint64_t disk_ino;
    uint64_t disk_dev;
    // When (comp_clock_ns) a save over such a change was refused; 0 none.
    int64_t overwrite_asked_at;
};

// EditorState::disk_seen
enum EditorDisk : int32_t {
    EDITOR_DISK_UNSEEN = 0,
    EDITOR_DISK_ABSENT = 1,
    EDITOR_DISK_FILE = 2,
};

// EditorState::read_only
enum EditorFit : int32_t {
    EDITOR_FITS = 0,
    EDITOR_TOO_MANY_LINES = 1,  // more than 32 lines
    EDITOR_LONG_LINE = 2,       // a line longer than 127 bytes
    EDITOR_NOT_TEXT = 3,        // bytes that are not UTF-8 text
    EDITOR_UNREADABLE = 4,      // the file exists but could not be read
};

struct CompWindow {
    int32_t id;  // unique, never reused
    char title[64];
    float x, y, w, h;  // resting rectangle
    float saved_x, saved_y, saved_w, saved_h;
    int32_t maximized;
    int32_t visible;
    int32_t closed;  // 1 once closed (not merely hidden): the record may make
                     // room for a new window at the 16-window limit
    float opacity_target;
    float scroll;
    float scroll_max;                      // set by the content drawer each frame
    float anim_x, anim_y, anim_w, anim_h;  // the rectangle actually drawn
    float opacity;
    int32_t minimize_state;  // 0 none, 1 minimising, 2 restoring
    float minimize_t;
    int32_t app_type;
    TerminalState term;
    FinderState finder;
    BrowserState browser;
    MessengerState messenger;
    WalletState wallet;
    EditorState editor;
};

// What the frame drawer keeps between frames to compose only what changed
// (comp_render): the parts of the last composed picture that move by
// themselves, and what the picture showed of the things outside any window
// that change without input.
inline constexpr int COMP_LIVE_RECTS = 16;
inline constexpr int COMP_EASING_BOXES = 24;
struct CompBox {
    int32_t x, y, w, h;
};
struct CompDamageState {
    // Rectangles the apps said change every frame (comp_mark_live), each with
    // the id of the window that drew it; rebuilt by every drawn frame.
    CompBox live[COMP_LIVE_RECTS];
    int32_t live_window[COMP_LIVE_RECTS];
    int32_t live_count;
    // Layers whose controls were still easing when last drawn.
    CompBox easing[COMP_EASING_BOXES];
    int32_t easing_count;
    int32_t easing_run;      // frames drawn for easing alone since the last input
    int32_t composed_frame;  // frame of the last composed picture; 0 none yet
    uint64_t stars_shown;    // bit i: star i lit in the picture
    uint32_t menubar_look;   // what the menu bar and the dock showed (clock minute,
    uint32_t dock_look;      // counts, marks), each folded into one number
    // Each window as the picture shows it: id (0: free slot), its drawn
    // rectangle, the box it covers with its shadow, and whether it was drawn
    // focused.
    int32_t shown_id[COMP_MAX_WINDOWS];
    CompBox shown_rect[COMP_MAX_WINDOWS];
    CompBox shown_box[COMP_MAX_WINDOWS];
    int32_t shown_focused[COMP_MAX_WINDOWS];
    int32_t whole_next;     // the last composed frame carried a click: its widgets acted
                            // while drawn, after the layers below them, so the next
                            // composed frame is whole
    int32_t compose_whole;  // set: every drawn frame composes the whole screen
                            // (the reference the composed parts are held to)
    int32_t banner_shown;   // serial of the notification banner in the picture; 0 none
};

// The tick's input history (vantel_compositor_tick): the left button as last
// seen, the last routed press, and the presses not yet routed.
inline constexpr int32_t COMP_MAX_PENDING_PRESSES = 8;
struct CompTickState {
    int32_t button_was_down;  // left button level (or latched press) at the last tick
    int64_t last_press_at;    // when (the tick's clock) and where the last routed press was
    int32_t last_press_x, last_press_y;
    int32_t right_was_down;
    int64_t pending_at[COMP_MAX_PENDING_PRESSES];  // oldest first
    int32_t pending_count;
    int32_t pending_x, pending_y;  // where the last of them happened
};

struct DockItem {
    char name[32];
    uint32_t color;
    int32_t letter;
    int32_t app_type;
    int32_t running;
    int32_t bounce;  // frames of launch bounce left
};

struct CompState {
    CompWindow windows[COMP_MAX_WINDOWS];  // index 0 bottom-most
    int32_t window_count;                  // only grows until the next comp_init
    int32_t focused_id;                    // 0 none
    int32_t next_id;
    DockItem dock[COMP_DOCK_CAPACITY];
    int32_t dock_count;
    int32_t menu_open;
    int32_t menu_kind;  // 0 system, 1..3 the application menus
    float menu_x;
    char menu_items[COMP_MENU_ROWS][32];  // first byte 0xE2: separator row
    int32_t menu_item_count;
    int32_t ctx_open;
    int32_t ctx_x, ctx_y;
    char ctx_items[COMP_MENU_ROWS][32];
    int32_t ctx_item_count;
    int32_t ctx_kind;          // 0 desktop, 1 Finder window
    int32_t ctx_window;        // index of that Finder window; -1 desktop
    int32_t mouse_x, mouse_y;  // pointer for the widgets during drawing
    int32_t mouse_clicked;     // the frame being drawn carries a left press
    int32_t double_click;      // set around the routing of a double click
    // Who the routed press of this frame landed on: a window's id (its
    // content), -1 for anything else (menus, dock, notification centre, a
    // title bar, the bare desktop), 0 when the click did not come through
    // the router (every window then sees it).
    int32_t press_owner;
    int32_t drag_mode;    // 0 none, 1 move, 2 resize
    int32_t drag_window;  // index, valid only while nothing is raised
    float drag_dx, drag_dy;
    float resize_w0, resize_h0;
    float resize_mx0, resize_my0;
    float drag_px, drag_py;  // pointer at the press that started a move
    int32_t drag_in_place;   // 1 while that press's pointer stays within the snap
                             // threshold: its release does not snap
    // Settings "General" switches: "Dark Mode", "Auto Update", "Ternary Debug",
    // "Show FPS", "Sounds".
    int32_t general_toggles[5];
    int32_t settings_category;
    int32_t dark_mode;  // 1 dark appearance, 0 light
    Theme theme;        // the active theme, read by all desktop drawing
    int32_t notif_open;
    float notif_slide;  // 0 hidden .. 1 fully out; the panel is 260 px wide
    char notif_text[COMP_NOTIF_CAPACITY][COMP_NOTIF_TEXT];
    char notif_time[COMP_NOTIF_CAPACITY][16];
    char notif_hint[COMP_NOTIF_CAPACITY][COMP_NOTIF_HINT];  // shown instead of the time; "" none
    int32_t notif_count;
    // The newest notification shows as a banner for COMP_BANNER_FRAMES frames
    // from the frame it came in, so a refusal or a save is seen without
    // opening the centre. notif_serial counts notifications (0: none since
    // start-up); the banner is gone once the centre opens or is cleared.
    int32_t notif_serial;
    int32_t notif_banner_frame;
    // When (comp_clock_ns) a quit was refused for unsaved text; 0 none.
    int64_t quit_asked_at;
    int32_t spotlight_open;
    char spotlight_query[128];
    int32_t spotlight_len;
    float scroll_velocity;  // pending scroll of the focused window, px per frame
    float overscroll;
    int32_t screen_w, screen_h;
    int32_t frame;  // advanced by every call of the frame drawer
    uint8_t dirty[COMP_DIRTY_ROWS][COMP_DIRTY_COLS];
    int32_t full_redraw;
    int32_t caret_x, caret_y, caret_w, caret_h;  // caret drawn in the last frame
    int32_t caret_valid;
    uint64_t tiles_skipped;
    uint64_t tiles_rendered;
    CompDamageState damage;
    CompTickState tick;
};

extern CompState g_comp;

// Installation settings: the home folder (workspace "<home>/VantelOS", desktop
// "<home>/Desktop"), the user name of the menu bar and Terminal, and the fixed
// local host name. comp_init fills an empty shell_home from $HOME and an empty
// shell_user from $USER; a host or test may set them before.
extern char shell_home[256];
extern char shell_user[32];
extern char shell_host[64];

using CompFrameHook = void (*)(CompState*);
extern CompFrameHook g_coh_frame_hook;

// Builds the start-up desktop (Finder and Terminal open, Terminal focused).
void comp_init(CompState* s, int32_t screen_w, int32_t screen_h);
// New window on top and focused; its id, or -1 when 16 windows are open. With
// all 16 records used, the bottom-most closed one is dropped to make room.
int32_t comp_create_window(CompState* s, const char* title, float x, float y, float w, float h, int32_t app_type);
// Called with the state after every drawn frame; null removes it.
void comp_set_coh_hook(CompFrameHook hook);

// Appends a notification with the time label "now" and shows it as a banner
// for COMP_BANNER_FRAMES frames; at the bound the oldest gives way.
void comp_notify(CompState* s, const char* text);
// The same with a second line saying what to do about it.
void comp_notify_hint(CompState* s, const char* text, const char* hint);
// The serial number of the notification the banner shows now, 0 for none.
int32_t comp_banner_serial(const CompState* s);
// The window with that id (shown or not), or null: a record found again after
// a call that may move records (comp_create_window).
CompWindow* comp_window_by_id(CompState* s, int32_t id);
// Index of the visible window whose id is focused_id, or -1.
int comp_focused_index(const CompState* s);
// Windows that are open: shown, hidden or minimised, not closed.
int comp_open_window_count(const CompState* s);
// Moves record i to the top of the stacking order; returns its new index.
int comp_raise_window(CompState* s, int i);
// Closes window record w: hidden and marked closed; dock and focus untouched.
void comp_mark_closed(CompWindow* w);
// Asked before every close a person makes (Escape, Alt+W, the red button,
// the File menu): false keeps the window. An Editor holding unsaved text is
// kept the first time, and a banner says how to save it or that closing
// again discards it; a second close within COMP_CLOSE_AGAIN_NS goes ahead.
bool comp_close_allowed(CompState* s, CompWindow* w);
// Asked before the desktop quits (the system menu's Quit, the window's own
// close): false keeps it running. While an open Editor holds unsaved text
// the first quit is refused, that Editor is focused and a banner says how to
// save it or that quitting again discards it; a second quit within
// COMP_CLOSE_AGAIN_NS goes ahead.
bool comp_quit_allowed(CompState* s);
// Whether a refusal recorded at *asked_at makes the ask now a second one,
// within COMP_CLOSE_AGAIN_NS, which goes ahead; otherwise records now as the
// new refusal and gives false.
bool comp_asked_again(int64_t* asked_at);
// focused_id = id of the top-most visible window, 0 when none.
void comp_focus_topmost_visible(CompState* s);
// Clears running of every dock entry of the given type.
void comp_dock_clear_running(CompState* s, int32_t app_type);
// Sets running of dock place `place` (when it exists).
void comp_dock_set_running(CompState* s, int place, int32_t running);

// ---- dirty tiles and tiling ---------------------------------------------------
// Marks every tile the rectangle touches, clipped to the usable grid.
void dirty_mark_rect(CompState* s, int32_t x, int32_t y, int32_t w, int32_t h);
// Arranges the visible windows in a grid between the menu bar and the dock.
void comp_tile_windows(CompState* s);
// Called by a content drawer for a part of its window that changes every
// frame without input (an animation, a counter): later frames redraw that
// part alone instead of the whole window. Clipped to the window's content.
void comp_mark_live(CompState* s, int32_t x, int32_t y, int32_t w, int32_t h);
// The pointer moved from (x0, y0) to (x1, y1) with no button down: marks
// what can look different for it (the pointer, and whatever lies under it
// before or after and reacts to hovering).
void comp_mark_pointer_move(CompState* s, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// ---- input routing ---------------------------------------------------------------
void comp_handle_click(CompState* s, int32_t x, int32_t y);
void comp_handle_drag(CompState* s, int32_t x, int32_t y, int32_t button_down);
void comp_handle_scroll(CompState* s, int32_t dx, int32_t dy);
void comp_handle_key(CompState* s, int32_t key);
// The context menu the tick opens on a right press at (x, y).
void comp_open_context_menu(CompState* s, int32_t x, int32_t y);
// A shortcut code 0xF100..0xF10B or 0xF110..0xF117; false for any other code.
bool comp_handle_shortcut(CompState* s, int32_t code);

// ---- frame ---------------------------------------------------------------------------
// Advances the animations and, unless nothing is dirty, draws the desktop into
// fb_rgb: the whole of it when input asked for a frame, else what the dirty
// tiles cover (named to the window with damage_declare). `pixels` is accepted
// for callers that name the buffer; drawing always goes to fb_rgb.
void comp_render(CompState* s, uint32_t* pixels);

// The host's frame entry: routes the input globals, then draws. Does nothing
// until a host enables the desktop (the launcher's --desktop).
void comp_set_enabled(int enabled);
void vantel_compositor_tick();
// Forgets the tick's press, double-click and right-button history (the
// desktop's `tick` record), and any press the window latched meanwhile.
void comp_tick_reset();
// The clock the tick times double clicks with, in nanoseconds: the input
// clock unless one is set (null restores it), so a test can step time.
using CompClock = int64_t (*)();
void comp_set_tick_clock(CompClock clock);
// The desktop's clock in nanoseconds (the one set above, else the input
// clock): double clicks and the second close of an unsaved Editor.
int64_t comp_clock_ns();
// `--desktop`: sets up the desktop for a screen_w x screen_h window and attaches
// the tick as the window's per-frame hook. The framebuffer is sized on the
// first frame, so the window still opens at its default size. For tests that
// drive the desktop from another process: when VANTEL_TICK_COUNTER names an
// existing file, the count of ticks so far is kept in its first 8 bytes
// (a 64-bit counter, shared by mapping the file). When VANTEL_TEST_CLOCK
// names an existing file, its first 8 bytes, once not zero, are the
// desktop's clock (nanoseconds), so a test in another process can hold time
// still or step it.
void comp_desktop_attach(int32_t screen_w, int32_t screen_h);
// The desktop's window has ended (a quit): what its windows started ends
// with them.
void comp_desktop_detach();
