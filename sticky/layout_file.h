// The layout file "meta.psv": one line per saved note, fields joined by "|",
//   noteNo|id|ts|r|g|b|x|y|w|h|fontSize|displayKey|rolledUp|savedHeight
// each line ended by LF. Nothing is escaped: ids that could break a line are
// refused where they enter (the sync), and reading takes the 14th field as
// the rest of the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct StickyNote;

struct LayoutLine {
    int fields = 0;  // 12..14
    int noteNo = 0;
    std::string id;  // at most 127 bytes
    int64_t ts = 0;
    int r = 0, g = 0, b = 0;
    int x = 0, y = 0, w = 0, h = 0;
    int fontSize = 0;
    std::string displayKey;             // at most 127 bytes
    int rolledUp = 0, savedHeight = 0;  // 0 unless the line has 14 fields
};

// Bounds of a note's geometry, applied to every size that comes from the
// layout file or the memo service before anything is computed from it: a
// side of 80 .. 16384 pixels, a font size of at most 84 (a header of at most
// 96 pixels; 22 at least), a position within X's 16-bit coordinates.
constexpr int kNoteSideMin = 80;
constexpr int kNoteSideMax = 16384;
constexpr int kFontSizeMax = 84;
constexpr int kCoordMax = 32767;
int note_side_bound(int64_t side);
int note_coord_bound(int64_t coord);

// Parses one line (without its LF; a trailing CR is dropped). False for a
// line of fewer than 12 fields. Sizes and positions come back within the
// bounds above; a font size of 0 or less stays as it is (it means 12).
bool layout_parse_line(std::string_view line, LayoutLine* out);

// Leading decimal number: blanks skipped, optional sign, digits up to the
// first other byte; no digits give 0; values past the type's range saturate.
int layout_int(std::string_view field);
int64_t layout_int64(std::string_view field);

// The line of one note, LF included.
std::string layout_format_line(const StickyNote& n);

// Header height of a restored note: 24 for fontSize <= 0, else
// max(fontSize + 12, 22), with fontSize taken as at most kFontSizeMax.
int header_height_for(int fontSize);
