// Rows of the menu-bar drop-downs and of the context menu.
#include "shell/comp_menus.h"

#include "shell/comp_text.h"

// Fills the row lists of the drop-downs and of the context menu in CompState, along with their
// open flags, kind and position. Opening runs nothing: a later press is turned into a row number,
// and comp_mouse.cpp acts on that number without reading the label. The order of each list,
// separators included, therefore has to agree with the switches there. Calling either opener again
// overwrites the previous rows of that menu.
const char kMenuSeparator[] = "──────────";

namespace {

// Copies at most COMP_MENU_ROWS labels into the 32-byte rows, but stores n as given, so n must not
// exceed COMP_MENU_ROWS. The count also sets the menu's height and its last clickable row.
void set_rows(char (*rows)[32], int32_t* count, const char* const* labels, int n) {
    for (int i = 0; i < n && i < COMP_MENU_ROWS; ++i) comp_copy_text(rows[i], 32, labels[i]);
    *count = n;
}

}  // namespace

void comp_open_menu(CompState* s, int kind, int32_t type) {
    static const char* const kSystem[] = {"About VantelOS", kMenuSeparator, "Quit"};
    static const char* const kFileTerm[] = {"New Terminal    ⌘T", "Clear           ⌘L", kMenuSeparator,
                                            "Close Window   ⌘W"};
    static const char* const kFileEditor[] = {"Save           ⌘S", "New Editor", kMenuSeparator, "Compile   ⌘B",
                                              "Close Window   ⌘W"};
    static const char* const kFileOther[] = {"New Finder      ⌘N", "New Terminal    ⌘T", kMenuSeparator,
                                             "Close Window   ⌘W"};
    static const char* const kEdit[] = {"Undo           ⌘Z", kMenuSeparator, "Copy           ⌘C", "Paste          ⌘V",
                                        "Cut            ⌘X"};
    static const char* const kViewTerm[] = {"Show Processes", "Scroll Top", "Scroll Bottom"};
    static const char* const kViewEditor[] = {"Toggle Line Numbers", "Minimap", "Word Wrap"};
    static const char* const kViewOther[] = {"Show Desktop", "Tile Windows", "Show All       ⌘A",
                                             "Spotlight      ⌘Space"};
    s->menu_open = 1;
    s->menu_kind = kind;
    switch (kind) {
        case 0:
            s->menu_x = 8;
            set_rows(s->menu_items, &s->menu_item_count, kSystem, 3);
            break;
        case 1:
            s->menu_x = 196;
            if (type == APP_TERMINAL) set_rows(s->menu_items, &s->menu_item_count, kFileTerm, 4);
            else if (type == APP_EDITOR) set_rows(s->menu_items, &s->menu_item_count, kFileEditor, 5);
            else set_rows(s->menu_items, &s->menu_item_count, kFileOther, 4);
            break;
        case 2:
            s->menu_x = 236;
            set_rows(s->menu_items, &s->menu_item_count, kEdit, 5);
            break;
        // Any kind other than 0, 1 or 2 is stored as 3, so menu_action later finds the case that
        // belongs to these rows.
        default:
            s->menu_kind = 3;
            s->menu_x = 276;
            if (type == APP_TERMINAL) set_rows(s->menu_items, &s->menu_item_count, kViewTerm, 3);
            else if (type == APP_EDITOR) set_rows(s->menu_items, &s->menu_item_count, kViewEditor, 3);
            else set_rows(s->menu_items, &s->menu_item_count, kViewOther, 4);
            break;
    }
}

void comp_open_context_menu(CompState* s, int32_t x, int32_t y) {
    static const char* const kDesktop[] = {"New Finder",   "New Terminal", "New Editor",
                                           "Show Desktop", "Tile Windows", "About VantelOS"};
    static const char* const kFinderNone[] = {"New Folder", "New File", kMenuSeparator, "Get Info"};
    static const char* const kFinderSel[] = {"Open", "Rename...", "Delete", kMenuSeparator, "New Folder", "New File"};
    s->ctx_open = 1;
    s->ctx_x = x;
    s->ctx_y = y;
    s->ctx_kind = 0;
    s->ctx_window = -1;
    // Records are searched from the last one down, so the top-most visible Finder whose file area
    // holds the point wins. If none does, the desktop values set above stand.
    for (int i = s->window_count - 1; i >= 0; --i) {
        const CompWindow& w = s->windows[i];
        if (!w.visible || w.app_type != APP_FINDER) continue;
        const int wx = static_cast<int>(w.x), wy = static_cast<int>(w.y);
        // The file area starts 160 px right of the window's left edge and 28 px below its top;
        // right and bottom edges count as inside.
        if (wx + 159 < x && x <= wx + static_cast<int>(w.w) && wy + 27 < y && y <= wy + static_cast<int>(w.h)) {
            s->ctx_kind = 1;
            s->ctx_window = i;
            // finder_ctx_action looks at the selection again when a row is run, so these two lists
            // must follow its two numberings.
            if (w.finder.selected < 0) set_rows(s->ctx_items, &s->ctx_item_count, kFinderNone, 4);
            else set_rows(s->ctx_items, &s->ctx_item_count, kFinderSel, 6);
            return;
        }
    }
    set_rows(s->ctx_items, &s->ctx_item_count, kDesktop, 6);
}
