// The ternary screen opcodes: colour indices written to the mirror cells, the
// trit bytes and the picture; screen size, reads, clears and the two files.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "core/trits.h"
#include "tests/support/test_seed.h"
#include "tests/vm/graphics/graphics_rows.h"

namespace {

// Runs short programs of graphics opcodes and compares what they push, the mirror cells from 50000
// up, the byte and RGB arrays and the written files with expected values. A test fills a
// ProgramSpec, lists in read_cells the machine cells it wants back, and after the run finds them
// in the same order in the result, decoded by the small helper here. The fb_ globals and
// memory_trits are read directly and show the latest run only, so they must be checked before
// another program starts. Random lines and circles are compared with simple step-by-step models
// kept here, while extreme coordinates are checked at a few chosen cells.
int32_t cell(const ProgramResult& r, size_t k) { return cube_to_int(&r.cells[k]); }

TEST(FbScreen, InitFillsScreenMirrorAndDepth) {
    ProgramSpec s;
    s.items = {1280, 800, "FB_INIT", 5, 5, "FB_READ", "FB_SIZE"};
    // Cells 49990 and 49991 carry the width and height. The screen has 1280 * 800 = 1024000
    // pixels, so index 1023999 is the last one and 50000 + 1024000 is the first cell that FB_INIT
    // must leave at 0.
    s.read_cells = {49990, 49991, 50000, 50000 + 1023999, 50000 + 1024000};
    const ProgramResult r = run_gfx(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1, 1280, 800}));
    EXPECT_EQ(cell(r, 0), 1280);
    EXPECT_EQ(cell(r, 1), 800);
    EXPECT_EQ(cell(r, 2), 1);
    EXPECT_EQ(cell(r, 3), 1);
    EXPECT_EQ(cell(r, 4), 0);
    // The picture starts at 0x000060 while the mirror cells and trit bytes start at 1. Later tests
    // rely on both values to recognise pixels that nothing has drawn.
    EXPECT_EQ(fb_rgb[0], 0x000060u);
    EXPECT_EQ(fb_rgb[1023999], 0x000060u);
    EXPECT_EQ(memory_trits[1023999], 1);
    EXPECT_EQ(fb_zbuf[0], 0x7FFFFFFF);
    EXPECT_EQ(fb_zbuf[1023999], 0x7FFFFFFF);
    EXPECT_EQ(fb_stat_bg, 0x000060u);
    EXPECT_EQ(fb_stat_inited, 1);
    // FB_INIT fills the whole picture yet leaves the dirty flag at 0.
    EXPECT_EQ(fb_dirty, 0);
}

// A size the picture cannot hold (or a negative one) is refused and changes
// nothing; 0 x 0 is a valid empty screen.
struct InitRow {
    const char* name;
    int32_t w, h;
    // What FB_INIT pushes: 1 when the size is accepted, -1 when it is refused.
    int32_t pushed;
    // Expected fb_width after the run; a refused size leaves it at 0.
    int32_t width_after;
};
// GoogleTest finds this overload by argument type and prints the row's name in failure messages.
void PrintTo(const InitRow& row, std::ostream* os) { *os << row.name; }

class FbInitSizes : public testing::TestWithParam<InitRow> {};

TEST_P(FbInitSizes, RefusesWhatThePictureCannotHold) {
    const InitRow& row = GetParam();
    ProgramSpec s;
    s.items = {row.w, row.h, "FB_INIT"};
    s.read_cells = {49990};
    const ProgramResult r = run_gfx(s);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{row.pushed});
    EXPECT_EQ(fb_width, row.width_after);
    // A refusal must come before any state is touched: the screen is not marked as initialised,
    // the width cell stays 0, and the first pixel is 0 rather than the 0x000060 fill.
    if (row.pushed < 0) {
        EXPECT_EQ(fb_stat_inited, 0);
        EXPECT_EQ(cell(r, 0), 0);
        EXPECT_EQ(fb_rgb[0], 0u);
    }
}

// The limit is 1024000 pixels in total, whatever the shape. 65536 * 65537 is 2^32 + 65536, which
// cut to 32 bits becomes 65536 and would seem to fit, so the product has to be formed in a wider
// type. -10 * -10 is 100, also within the limit, so the signs need a check of their own.
INSTANTIATE_TEST_SUITE_P(Rows, FbInitSizes,
                         testing::Values(InitRow{"capacity", 1024000, 1, 1, 1024000},
                                         InitRow{"one_past", 1024001, 1, -1, 0},
                                         InitRow{"2000x1000", 2000, 1000, -1, 0},
                                         InitRow{"product_wraps_32", 65536, 65537, -1, 0},
                                         InitRow{"negative_both", -10, -10, -1, 0},
                                         InitRow{"negative_w", -1, 10, -1, 0}, InitRow{"empty", 0, 0, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Mirror cells 50000 + i written by a program on a 10 x 10 screen.
struct WriteRow {
    const char* name;
    std::vector<ProgItem> items;
    std::set<int64_t> written;  // pixel indices that hold the colour afterwards
    // Also the value by which the test recognises written cells, so it must differ from the
    // background value 1 and from the 0 of untouched cells.
    int32_t colour;
    // Expected fb_dirty. A shape that reaches no pixel still sets it, as the zero-width rectangle
    // shows, but text with a dead handle or no characters does not.
    int32_t dirty;
};
void PrintTo(const WriteRow& row, std::ostream* os) { *os << row.name; }

class FbScreenWrites : public testing::TestWithParam<WriteRow> {};

TEST_P(FbScreenWrites, WritesExactlyThesePixels) {
    const WriteRow& row = GetParam();
    ProgramSpec s;
    s.items = screen(10, 10, row.items);
    // The 10 x 10 screen ends at index 99. The 30 extra cells make writes past the bottom visible,
    // such as pixel (2, 11) at 11 * 10 + 2 = 112.
    for (int32_t i = 0; i < 130; ++i) s.read_cells.push_back(50000 + i);
    const ProgramResult r = run_gfx(s);
    // The drawing opcodes push no result, so anything left on the stack is an error.
    ASSERT_TRUE(r.ints().empty()) << r.err;
    std::set<int64_t> got;
    for (int64_t i = 0; i < 130; ++i) {
        const int32_t v = cell(r, static_cast<size_t>(i));
        if (v == row.colour) got.insert(i);
        if (v == row.colour) {
            EXPECT_EQ(fb_rgb[i], c27_to_rgb32(row.colour)) << i;
            // The trit byte keeps only the low eight bits of the colour: 300 is stored there as
            // 300 & 255 = 44, while the mirror cell holds the full 300.
            EXPECT_EQ(memory_trits[i], row.colour & 255) << i;
        } else if (i < 100) {
            // On-screen pixels outside the shape must keep their initial values in both the mirror
            // and the picture.
            EXPECT_EQ(v, 1) << i;
            EXPECT_EQ(fb_rgb[i], 0x000060u) << i;
        }
    }
    EXPECT_EQ(got, row.written);
    EXPECT_EQ(fb_dirty, row.dirty);
}

// Gives the mirror indices of a w by h rectangle without clipping x to the stride. For example,
// block(2, 3, 3, 2) yields 32, 33, 34, 42, 43 and 44, and a rectangle crossing the right edge
// continues at the start of the next row.
std::set<int64_t> block(int64_t x, int64_t y, int64_t w, int64_t h, int64_t stride = 10) {
    std::set<int64_t> s;
    for (int64_t r = 0; r < h; ++r)
        for (int64_t k = 0; k < w; ++k) s.insert((y + r) * stride + x + k);
    return s;
}

// The minimum is written as a subtraction because 2147483648 does not fit in an int, so negating
// that literal would not give an int constant.
const int32_t kMax = 2147483647, kMin = -2147483647 - 1;

// Only the final index is bounds-checked, not x against the width. The rectangle at (-2, -1), 4
// wide and 3 high, shows it: row -1 gives negative indices and is dropped, row 0 keeps 0 and 1,
// and row 1 covers 10 - 2 = 8 up to 11, so its left part lands at the end of row 0. The circle of
// radius 2 has the offsets (2, 0) and (2, 1) with their mirror images, 4 + 8 = 12 pixels.
INSTANTIATE_TEST_SUITE_P(
    Rows, FbScreenWrites,
    testing::Values(WriteRow{"pixel", {3, 2, 5, "FB_PIXEL"}, {23}, 5, 1},
                    WriteRow{"pixel_past_width_runs_on", {10, 0, 7, "FB_PIXEL"}, {10}, 7, 1},
                    WriteRow{"pixel_below_screen_in_mirror", {2, 11, 7, "FB_PIXEL"}, {112}, 7, 1},
                    WriteRow{"pixel_negative_index", {-1, 0, 7, "FB_PIXEL"}, {}, 7, 1},
                    WriteRow{"pixel_index_would_wrap", {kMax, kMax, 7, "FB_PIXEL"}, {}, 7, 1},
                    WriteRow{"high_colour_low_byte", {0, 0, 300, "FB_PIXEL"}, {0}, 300, 1},
                    WriteRow{"rect", {2, 3, 3, 2, 2, "FB_RECT"}, block(2, 3, 3, 2), 2, 1},
                    WriteRow{"rect_zero_width", {2, 3, 0, 2, 2, "FB_RECT"}, {}, 2, 1},
                    WriteRow{"rect_negative_origin", {-2, -1, 4, 3, 2, "FB_RECT"}, {0, 1, 10, 11, 8, 9}, 2, 1},
                    WriteRow{"line", {0, 0, 3, 1, 4, "FB_LINE"}, {0, 1, 12, 13}, 4, 1},
                    WriteRow{"line_reversed_steep", {1, 3, 0, 0, 4, "FB_LINE"}, {31, 21, 10, 0}, 4, 1},
                    WriteRow{"line_to_itself", {4, 4, 4, 4, 4, "FB_LINE"}, {44}, 4, 1},
                    WriteRow{"text_two_blocks",
                             {0, 1, Str("ab"), 6, "FB_TEXT"},
                             [] {
                                 // A character is a solid block 4 wide and 6 high, and the next
                                 // one starts 8 pixels further on. The second block covers x = 8
                                 // to 11, so on this width its last two columns run on into the
                                 // following row.
                                 auto s = block(0, 1, 4, 6);
                                 auto t = block(8, 1, 4, 6);
                                 s.insert(t.begin(), t.end());
                                 return s;
                             }(),
                             6,
                             1},
                    WriteRow{"text_dead_handle", {0, 1, 12345, 6, "FB_TEXT"}, {}, 6, 0},
                    WriteRow{"text_empty", {0, 1, Str(""), 6, "FB_TEXT"}, {}, 6, 0},
                    WriteRow{"circle_r0", {5, 5, 0, 8, "FB_CIRCLE"}, {55}, 8, 1},
                    WriteRow{
                        "circle_r2", {5, 5, 2, 8, "FB_CIRCLE"}, {57, 53, 75, 35, 67, 63, 47, 43, 76, 74, 36, 34}, 8, 1},
                    WriteRow{"circle_negative_r", {5, 5, -1, 8, "FB_CIRCLE"}, {}, 8, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Rectangles far larger than memory stay inside the mirror's pixels and end.
TEST(FbScreen, HugeRectanglesStayInTheMirror) {
    for (const auto& items : std::vector<std::vector<ProgItem>>{{kMin, kMin, kMax, kMax, 3, "FB_RECT"},
                                                                {-5, -5, kMax, kMax, 3, "FB_RECT"},
                                                                {0, kMin, 3, kMax, 3, "FB_RECT"}}) {
        ProgramSpec s;
        s.items = screen(1280, 800, items);
        // Index 1023999 is the mirror's last pixel; the two cells after it catch a loop that runs
        // too far.
        s.read_cells = {50000 + 1023999, 50000 + 1024000, 50000 + 1024001};
        const ProgramResult r = run_gfx(s);
        EXPECT_EQ(cell(r, 1), 0) << "a cell past the largest screen was written";
        EXPECT_EQ(cell(r, 2), 0);
    }
    // This rectangle starts on the screen and must fill it to the last pixel, so clipping that
    // simply drops oversized shapes would fail here.
    ProgramSpec s;
    s.items = screen(1280, 800, {0, 0, kMax, kMax, 3, "FB_RECT"});
    s.read_cells = {50000, 50000 + 1023999};
    const ProgramResult r = run_gfx(s);
    EXPECT_EQ(cell(r, 0), 3);
    EXPECT_EQ(cell(r, 1), 3);
    EXPECT_EQ(fb_rgb[1023999], c27_to_rgb32(3));
}

// The line as the textbook loop draws it, one step at a time: the model the
// opcode's closed form must match pixel for pixel.
void model_line(std::map<int64_t, int32_t>& cells, int64_t stride, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                int32_t c) {
    // Differences are taken in 64 bits, so any pair of 32-bit coordinates can be subtracted
    // without overflow.
    const int64_t dx = std::llabs(x1 - x0), dy = std::llabs(y1 - y0);
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int64_t err = dx - dy, x = x0, y = y0;
    for (;;) {
        const int64_t i = y * stride + x;
        if (i >= 0 && i < FB_CAPACITY) cells[i] = c;
        // The end is tested after the pixel is stored, so both end points are drawn and a line
        // from a point to itself gives one pixel.
        if (x == x1 && y == y1) break;
        const int64_t e2 = 2 * err;
        // Both conditions use the e2 taken before err changes, so one pass may step in x and in y.
        // From (0, 0) to (3, 1), err starts at 2: the first pass moves x only, the second moves
        // both, and on a stride of 10 the result is 0, 1, 12, 13.
        if (e2 > -dy) {
            err -= dy;
            x += sx;
        }
        if (e2 < dx) {
            err += dx;
            y += sy;
        }
    }
}

TEST(FbScreen, LinesMatchTheStepByStepLoop) {
    const TestSeed seed(7);
    std::mt19937 rng(seed.value);
    std::uniform_int_distribution<int32_t> coord(-40, 60);
    for (int round = 0; round < 3; ++round) {
        std::map<int64_t, int32_t> want;
        // The model starts with the 192 screen pixels at the cleared value 1. Indices missing from
        // the map stand for cells that must still read 0.
        for (int64_t i = 0; i < 16 * 12; ++i) want[i] = 1;
        std::vector<ProgItem> items;
        // Each line has a colour of its own, starting above the background value, so the
        // comparison also checks that later lines overwrite earlier ones.
        for (int32_t c = 2; c < 42; ++c) {
            const int32_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
            items.insert(items.end(), {x0, y0, x1, y1, c, "FB_LINE"});
            model_line(want, 16, x0, y0, x1, y1, c);
        }
        ProgramSpec s;
        s.items = screen(16, 12, items);
        // The largest coordinate is 60, so no index exceeds 60 * 16 + 60 = 1020 and the 1100 cells
        // read cover every possible write.
        for (int32_t i = 0; i < 1100; ++i) s.read_cells.push_back(50000 + i);
        const ProgramResult r = run_gfx(s);
        for (int32_t i = 0; i < 1100; ++i) {
            const auto it = want.find(i);
            EXPECT_EQ(cell(r, static_cast<size_t>(i)), it == want.end() ? 0 : it->second)
                << "round " << round << " index " << i;
        }
    }
}

// Lines far longer than the mirror end quickly and write only the steps that
// land in it.
TEST(FbScreen, HugeLinesVisitOnlyTheMirror) {
    ProgramSpec s;
    // With y = 0 the index equals x, so the first line fills the whole mirror with 5. The two
    // diagonals span the full 32-bit range, where even the difference of the end points needs more
    // than 32 bits. The last line has only negative indices and writes nothing.
    s.items = screen(1280, 800, {0,    0,    kMax, 0,    5, "FB_LINE", kMin, kMin, kMax, kMax, 6, "FB_LINE",
                                 kMax, kMin, kMin, kMax, 7, "FB_LINE", -1,   -1,   -1,   kMin, 8, "FB_LINE"});
    // Index 1281 is pixel (1, 1), first painted 5 and then 6 by the main diagonal. Neither
    // diagonal passes through index 1023999, so that cell still shows the first line's colour.
    s.read_cells = {50000, 50000 + 1023999, 50000 + 1024000, 50000 + 1281};
    const ProgramResult r = run_gfx(s);
    EXPECT_TRUE(r.ints().empty()) << r.err;
    EXPECT_EQ(cell(r, 1), 5) << "row 0 runs on through the whole mirror";
    EXPECT_EQ(cell(r, 2), 0);
    EXPECT_EQ(cell(r, 3), 6) << "the main diagonal passes (1, 1)";
    // A check of the model itself: x = 0 to 3000 makes 3001 entries, so it too runs on past the
    // row's 1280 pixels.
    std::map<int64_t, int32_t> want;
    model_line(want, 1280, 0, 0, 3000, 0, 5);
    EXPECT_EQ(want.size(), 3001u);
}

// The midpoint circle as the textbook loop draws it, for the same comparison.
void model_circle(std::map<int64_t, int32_t>& cells, int64_t stride, int64_t cx, int64_t cy, int64_t r, int32_t c) {
    if (r < 0) return;
    int64_t x = r, y = 0, d = 1 - r;
    auto put = [&](int64_t px, int64_t py) {
        const int64_t i = py * stride + px;
        if (i >= 0 && i < FB_CAPACITY) cells[i] = c;
    };
    // The loop walks one eighth of the circle, until y passes x, and the eight puts mirror each
    // point into the other parts. Points that coincide, as at y = 0, just store the same colour
    // twice.
    while (x >= y) {
        put(cx + x, cy + y);
        put(cx - x, cy + y);
        put(cx + x, cy - y);
        put(cx - x, cy - y);
        put(cx + y, cy + x);
        put(cx - y, cy + x);
        put(cx + y, cy - x);
        put(cx - y, cy - x);
        ++y;
        // d decides whether x stays or shrinks, and its update uses the y and x already stepped.
        // For r = 2, d starts at -1, so x stays 2 at y = 1 and d becomes 2; then x drops to 1 at y
        // = 2 and the loop ends.
        if (d < 0) {
            d += 2 * y + 1;
        } else {
            --x;
            d += 2 * (y - x) + 1;
        }
    }
}

TEST(FbScreen, CirclesMatchTheStepByStepLoop) {
    const TestSeed seed(11);
    std::mt19937 rng(seed.value);
    std::uniform_int_distribution<int32_t> centre(-30, 50), radius(0, 45);
    // A width of 0 makes the index equal to x alone, so circles on an empty screen collapse onto
    // row zero; the model gets the same stride and starts with no background pixels.
    for (const int32_t width : {16, 0}) {
        std::map<int64_t, int32_t> want;
        for (int64_t i = 0; i < width * 12; ++i) want[i] = 1;
        std::vector<ProgItem> items;
        for (int32_t c = 2; c < 60; ++c) {
            const int32_t cx = centre(rng), cy = centre(rng), r = radius(rng);
            items.insert(items.end(), {cx, cy, r, c, "FB_CIRCLE"});
            model_circle(want, width, cx, cy, r, c);
        }
        ProgramSpec s;
        s.items = screen(width, width == 0 ? 0 : 12, items);
        for (int32_t i = 0; i < 1200; ++i) s.read_cells.push_back(50000 + i);
        const ProgramResult r = run_gfx(s);
        for (int32_t i = 0; i < 1200; ++i) {
            const auto it = want.find(i);
            EXPECT_EQ(cell(r, static_cast<size_t>(i)), it == want.end() ? 0 : it->second)
                << "width " << width << " index " << i;
        }
    }
}

TEST(FbScreen, HugeCirclesVisitOnlyTheMirror) {
    // A circle of radius 2^31 - 1 centred far to the left passes through the
    // top-left pixel; only its steps near the mirror are visited.
    ProgramSpec s;
    // The centre is at x = -2147483647 and the radius is 2147483647, so the rightmost point is
    // exactly (0, 0).
    s.items = screen(1280, 800, {kMin + 1, 0, kMax, 4, "FB_CIRCLE"});
    s.read_cells = {50000, 50000 + 1024000};
    ProgramResult r = run_gfx(s);
    EXPECT_TRUE(r.ints().empty()) << r.err;
    EXPECT_EQ(cell(r, 0), 4) << "(0, 0) lies on the circle";
    EXPECT_EQ(cell(r, 1), 0);
    // In the second circle, centre plus radius reaches 4294967294, beyond 32 bits. read_cells is
    // kept from the first program, so index 1 is again the cell just past the mirror.
    s.items = screen(1280, 800, {0, 0, kMax, 5, "FB_CIRCLE", kMax, kMax, kMax, 6, "FB_CIRCLE"});
    r = run_gfx(s);
    EXPECT_TRUE(r.ints().empty()) << r.err;
    EXPECT_EQ(cell(r, 1), 0);
}

TEST(FbScreen, ReadClearAndSize) {
    ProgramSpec s;
    // Pixel (2, 1) has index 1 * 4 + 2 = 6 and reads back 9. Reads at (0, -1) and at the largest
    // coordinates push 0 instead of failing, and after FB_CLEAR both remaining reads give 5.
    s.items = screen(4, 3, {2,    1,         9, "FB_PIXEL", 2, 1, "FB_READ", 0, -1, "FB_READ", kMax,
                            kMax, "FB_READ", 5, "FB_CLEAR", 2, 1, "FB_READ", 3, 2,  "FB_READ", "FB_SIZE"});
    s.read_cells = {50000 + 12};
    const ProgramResult r = run_gfx(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{9, 0, 0, 5, 5, 4, 3}));
    EXPECT_EQ(cell(r, 0), 0) << "clear stops at the screen's last pixel";
    EXPECT_EQ(fb_rgb[6], c27_to_rgb32(9)) << "clear leaves the picture";
    EXPECT_EQ(fb_rgb[7], 0x000060u);
}

TEST(FbScreen, ReadBeforeInitUsesRowZero) {
    // Without FB_INIT the width is 0, so y has no effect on the index: (3, 0) and (3, 9) are the
    // same cell.
    const ProgramResult r = run_gfx({{3, 0, 4, "FB_PIXEL", 3, 9, "FB_READ", "FB_SIZE"}});
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{4, 0, 0}));
}

// ---- files -------------------------------------------------------------------

TEST(FbScreen, SaveWritesBinaryPpm) {
    ScratchDir dir;
    const std::string out = dir.path("shot.ppm");
    ProgramSpec s;
    s.items = screen(3, 2, {1, 1, 1, 1, 255, 16, 1, "FB_RGB_RECT", "FB_SAVE"});
    s.env = {{"VANTEL_FB_PPM", out}};
    const ProgramResult r = run_gfx(s);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{1});
    std::string want = "P6\n3 2\n255\n";
    // The 1 x 1 rectangle at (1, 1) is pixel 1 * 3 + 1 = 4. The explicit length of 3 is needed
    // because the zero bytes would otherwise end the string early.
    for (int i = 0; i < 6; ++i) want += i == 4 ? std::string("\xFF\x10\x01", 3) : std::string("\x00\x00\x60", 3);
    EXPECT_EQ(slurp(out), want);
}

struct SaveFailRow {
    const char* name;
    std::string path;
    int32_t w, h;
};
void PrintTo(const SaveFailRow& row, std::ostream* os) { *os << row.name; }

class FbSaveFailures : public testing::TestWithParam<SaveFailRow> {};

TEST_P(FbSaveFailures, ReportMinusOne) {
    const SaveFailRow& row = GetParam();
    ProgramSpec s;
    // POP drops what FB_INIT pushed, so only the result of FB_SAVE remains to be compared.
    s.items = {row.w, row.h, "FB_INIT", "POP", "FB_SAVE"};
    s.env = {{"VANTEL_FB_PPM", row.path}};
    EXPECT_EQ(run_gfx(s).ints(), std::vector<int32_t>{-1});
}

// The rows fail at different stages: a picture with no pixels, a file that cannot be opened, and a
// device that opens normally but refuses the data with a disk-full error. The last one requires
// write errors to reach the result, not just a failed open.
INSTANTIATE_TEST_SUITE_P(Rows, FbSaveFailures,
                         testing::Values(SaveFailRow{"no_size", "/tmp/vantel_fbop_never.ppm", 0, 5},
                                         SaveFailRow{"missing_directory", "/nonexistent-dir/x.ppm", 4, 4},
                                         SaveFailRow{"device_full", "/dev/full", 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FbScreen, ShowWritesTextPpmAndOpensIt) {
    // The picture's fixed name is free for the case and freed again however
    // it ends: a run that left it would stop the next user's, since the
    // screen never replaces another user's file.
    constexpr const char* kShown = "/tmp/vantelos_gui.ppm";
    if (unlink(kShown) != 0 && errno != ENOENT)
        GTEST_SKIP() << kShown << " is in the way and may not be removed by this user: " << strerror(errno);
    // The destructor removes the picture even when the test leaves early on a fatal failure.
    struct Freed {
        ~Freed() { unlink(kShown); }
    } freed;
    ScratchDir dir;
    const std::string mark = dir.path("opened");
    // The stub is started and not waited for: it writes the mark under
    // another name and renames it, so the mark never exists half-written.
    const std::string stub =
        dir.write("xdg-open", "#!/bin/sh\necho \"$1\" > " + mark + ".part && mv " + mark + ".part " + mark + "\n");
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    ProgramSpec s;
    s.items = screen(2, 1, {1, 0, 5, "FB_PIXEL", "FB_SHOW"});
    // The scratch directory comes first so the stub is found before an installed viewer; the
    // system directories stay because the stub itself calls mv.
    s.env = {{"PATH", dir.path("") + ":/usr/bin:/bin"}};
    const ProgramResult r = run_gfx(s);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{1});
    // The undrawn pixel is written as 0 0 127, not as the 0 0 96 of the 0x000060 fill that FB_SAVE
    // stores, so the two files differ in colour as well as format.
    EXPECT_EQ(slurp("/tmp/vantelos_gui.ppm"), "P3\n2 1\n255\n0 0 127 0 127 255 \n");
    // Bounded only so that a stub that never runs fails the test instead of hanging it.
    for (int i = 0; i < 6000 && !std::filesystem::exists(mark); ++i) usleep(10000);
    EXPECT_EQ(slurp(mark), "/tmp/vantelos_gui.ppm\n");
    EXPECT_EQ(run_gfx({{"FB_SHOW"}}).ints(), std::vector<int32_t>{-1}) << "no screen size";
}

// ---- window ------------------------------------------------------------------

TEST(FbScreen, WindowWithoutSizeOrDisplayFails) {
    EXPECT_EQ(run_gfx({{"FB_WINDOW"}}).ints(), std::vector<int32_t>{-1});
    // The reset comes before the input values are set, since a later one could wipe them; the
    // program then goes to run_program directly.
    reset_graphics();
    mouse_x = 12;
    mouse_y = 34;
    mouse_click = 1;
    key_pressed = 65;
    ProgramSpec s;
    s.items = {64, 48, "FB_INIT", "POP", "FB_WINDOW"};
    s.env = {{"DISPLAY", ""}};
    // These cells receive mouse x, mouse y, the click and the key, in that order, even though the
    // window fails to open.
    s.read_cells = {49992, 49993, 49994, 49995};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), std::vector<int32_t>{-1});
    EXPECT_EQ(cell(r, 0), 12);
    EXPECT_EQ(cell(r, 1), 34);
    EXPECT_EQ(cell(r, 2), 1);
    EXPECT_EQ(cell(r, 3), 65);
    EXPECT_EQ(key_pressed, 65) << "the window copies the key, it does not take it";
    // FB_INIT leaves this flag at 0, so it is FB_WINDOW that sets it, even on failure.
    EXPECT_EQ(fb_dirty, 1);
}

}  // namespace
