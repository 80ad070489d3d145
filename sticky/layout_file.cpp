/*
 * Converts between a note's saved line and its fields, and holds the limits put on geometry.
 * Reading splits the line at the bars, turns each number into a saturated value and then bounds
 * sizes and positions, so damaged input yields extreme but usable numbers. Writing does no
 * bounding and relies on the same field order.
 */
#include "sticky/layout_file.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <vector>

#include "sticky/notes.h"

int64_t layout_int64(std::string_view f) {
    size_t i = 0;
    while (i < f.size() && (f[i] == ' ' || (f[i] >= '\t' && f[i] <= '\r'))) ++i;
    bool neg = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
    int64_t v = 0;
    for (; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) {
        int d = f[i] - '0';
        if (!neg && v > (INT64_MAX - d) / 10) return INT64_MAX;
        // Negative numbers are built downwards, so INT64_MIN is reached exactly without overflow.
        // On the positive side, 922337203685477580 followed by 7 still fits, while a following 8
        // saturates.
        if (neg && v < (INT64_MIN + d) / 10) return INT64_MIN;
        v = neg ? v * 10 - d : v * 10 + d;
    }
    return v;
}

int layout_int(std::string_view f) {
    int64_t v = layout_int64(f);
    // Narrowed only after clamping: 4294967297 gives INT_MAX, where a plain cast would give 1.
    return static_cast<int>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

bool layout_parse_line(std::string_view line, LayoutLine* out) {
    std::vector<std::string_view> f;
    size_t start = 0;
    for (;;) {
        if (f.size() == 13) {  // the 14th field holds the rest of the line
            f.push_back(line.substr(start));
            break;
        }
        size_t bar = line.find('|', start);
        if (bar == std::string_view::npos) {
            f.push_back(line.substr(start));
            break;
        }
        f.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    // On false *out is left untouched. A line of 13 fields is accepted, but its 13th is ignored.
    if (f.size() < 12) return false;
    std::string_view& last = f.back();
    size_t cr = last.find('\r');
    if (cr != std::string_view::npos) last = last.substr(0, cr);

    LayoutLine l;
    l.fields = static_cast<int>(f.size());
    l.noteNo = layout_int(f[0]);
    l.id = std::string(f[1].substr(0, 127));
    l.ts = layout_int64(f[2]);
    l.r = layout_int(f[3]);
    l.g = layout_int(f[4]);
    l.b = layout_int(f[5]);
    // Read as 64 bits so that the bound sees the full value before it becomes an int.
    l.x = note_coord_bound(layout_int64(f[6]));
    l.y = note_coord_bound(layout_int64(f[7]));
    l.w = note_side_bound(layout_int64(f[8]));
    l.h = note_side_bound(layout_int64(f[9]));
    l.fontSize = std::min(layout_int(f[10]), kFontSizeMax);
    l.displayKey = std::string(f[11].substr(0, 127));
    if (f.size() == 14) {
        l.rolledUp = layout_int(f[12]);
        l.savedHeight = layout_int(f[13]);
        // Zero and negative heights are kept as they are; a height of 1 to 79 becomes 80.
        if (l.savedHeight >= 1) l.savedHeight = note_side_bound(l.savedHeight);
    }
    *out = std::move(l);
    return true;
}

std::string layout_format_line(const StickyNote& n) {
    char line[512];
    // The order must match the field indexes in layout_parse_line.
    std::snprintf(line, sizeof line, "%d|%s|%" PRId64 "|%d|%d|%d|%d|%d|%d|%d|%d|%s|%d|%d\n", n.noteNo, n.id, n.ts, n.r,
                  n.g, n.b, n.x, n.y, n.w, n.h, n.fontSize, n.displayKey, n.rolledUp, n.savedHeight);
    return line;
}

int header_height_for(int fontSize) {
    if (fontSize <= 0) return 24;
    // The size is capped before 12 is added, so a huge one cannot overflow: 84 and above give 96,
    // while 9 gives 21, raised to 22.
    return std::max(std::min(fontSize, kFontSizeMax) + 12, 22);
}

int note_side_bound(int64_t side) { return static_cast<int>(std::clamp<int64_t>(side, kNoteSideMin, kNoteSideMax)); }

int note_coord_bound(int64_t coord) { return static_cast<int>(std::clamp<int64_t>(coord, -kCoordMax - 1, kCoordMax)); }
