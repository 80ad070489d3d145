// Framebuffer, window, fonts, images and events: the ternary screen opcodes
// (colour indices, mirrored into VM memory), the screen files and the window.
// The RGB drawing, input and media opcodes are in vm/fb.<part>.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/large_data.h"
#include "core/memory.h"
#include "core/strpool.h"
#include "core/trits.h"
#include "gfx/host_window.h"
#include "gfx/input_state.h"
#include "platform/fs/durable_file.h"
#include "platform/shell_run/shell_run.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/fb/detail.h"
#include "vm/fb/fb.h"
#include "vm/isa/opcode_names.h"

VANTEL_LARGE_ZERO uint8_t memory_trits[FB_CAPACITY];
VANTEL_LARGE_ZERO int32_t fb_zbuf[FB_CAPACITY];
VANTEL_LARGE_ZERO uint32_t fb_present[FB_CAPACITY];
int32_t fb_double_buffered = 0;
int32_t vm_wants_redraw = 0;
char ime_marked[IME_MARKED_BYTES];
char ime_committed[IME_COMMITTED_BYTES];
int32_t ime_committed_len = 0;

void fb_vm_state_reset() {
    std::memset(memory_trits, 0, sizeof memory_trits);
    std::memset(fb_zbuf, 0, sizeof fb_zbuf);
    std::memset(fb_present, 0, sizeof fb_present);
    fb_double_buffered = 0;
    vm_wants_redraw = 0;
    std::memset(ime_marked, 0, sizeof ime_marked);
    std::memset(ime_committed, 0, sizeof ime_committed);
    ime_committed_len = 0;
}

namespace fb_detail {

// No screen is larger than the picture array (FB_INIT refuses more), so an
// index past it is off every screen: skipping it keeps stray writes out of
// the program's own cells above the mirror.
int64_t mirror_limit() {
    const int64_t n = static_cast<int64_t>(MEM_MAX) - FB_MIRROR_BASE;
    return n <= 0 ? 0 : n < FB_CAPACITY ? n : FB_CAPACITY;
}

void screen_write_index(int64_t i, int32_t c) {
    if (i < 0 || i >= mirror_limit()) return;
    cell_store(FB_MIRROR_BASE + i, int_cube_of(c));
    if (i < FB_CAPACITY) {
        memory_trits[i] = static_cast<uint8_t>(c & 255);
        fb_rgb[i] = c27_to_rgb32(c);
    }
}

void screen_write(int64_t x, int64_t y, int32_t c) { screen_write_index(y * static_cast<int64_t>(fb_width) + x, c); }

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
int64_t ceil_div(int64_t a, int64_t b) { return -floor_div(-a, b); }

void span_write(int64_t lo, int64_t hi, int32_t c) {
    const int64_t limit = mirror_limit();
    if (lo < 0) lo = 0;
    if (hi > limit - 1) hi = limit - 1;
    for (int64_t i = lo; i <= hi; ++i) screen_write_index(i, c);
}

// Rows t (any sign) of stride `stride` whose span t*stride + [a, b] can reach
// 0..limit-1, intersected with [t0, t1]. False when none can.
bool rows_reaching(int64_t stride, int64_t a, int64_t b, int64_t limit, int64_t& t0, int64_t& t1) {
    if (limit <= 0 || a > b || t0 > t1) return false;
    if (stride == 0) return b >= 0 && a <= limit - 1;
    int64_t lo, hi;
    if (stride > 0) {
        lo = ceil_div(-b, stride);
        hi = floor_div(limit - 1 - a, stride);
    } else {
        lo = ceil_div(limit - 1 - a, stride);
        hi = floor_div(-b, stride);
    }
    if (lo > t0) t0 = lo;
    if (hi < t1) t1 = hi;
    return t0 <= t1;
}

}  // namespace fb_detail

using namespace fb_detail;

namespace {

// ---- FB_INIT ----------------------------------------------------------------
// A size whose pixel count exceeds the picture, or a negative one, is refused
// (-1, nothing changed): every buffer that shadows the picture holds exactly
// FB_CAPACITY pixels, and the mirror would otherwise commit gigabytes of cells.
void op_fb_init() {
    const int32_t h = pop_int();
    const int32_t w = pop_int();
    const int64_t n = static_cast<int64_t>(w) * h;
    if (w < 0 || h < 0 || n > FB_CAPACITY) {
        push_int(-1);
        return;
    }
    cell_store(CELL_SCREEN_W, int_cube_of(w));
    cell_store(CELL_SCREEN_H, int_cube_of(h));
    fb_width = w;
    fb_height = h;
    fb_stat_bg = 0x000060u;
    fb_stat_inited = 1;
    if (n > 0) {
        const Cube one = int_cube_of(1);
        const int64_t cells = n < mirror_limit() ? n : mirror_limit();
        mem_note_written_range(FB_MIRROR_BASE, FB_MIRROR_BASE + cells);
        for (int64_t i = 0; i < cells; ++i) memory[FB_MIRROR_BASE + i] = one;
        std::memset(memory_trits, 1, static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) fb_rgb[i] = 0x000060u;
        for (int64_t i = 0; i < n; ++i) fb_zbuf[i] = 0x7FFFFFFF;
    }
    push_int(1);
}

void op_fb_pixel() {
    const int32_t c = pop_int();
    const int32_t y = pop_int();
    const int32_t x = pop_int();
    screen_write(x, y, c);
    fb_dirty = 1;
}

// Every cell of the block gets the same colour, so overlapping rows (a block
// wider than the screen) and repeated rows (width 0) need writing only once.
void op_fb_rect() {
    const int32_t c = pop_int();
    const int64_t h = pop_int();
    const int64_t w = pop_int();
    const int64_t y = pop_int();
    const int64_t x = pop_int();
    if (w > 0 && h > 0) {
        const int64_t stride = fb_width;
        int64_t t0 = y, t1 = y + h - 1;
        if (rows_reaching(stride, x, x + w - 1, mirror_limit(), t0, t1)) {
            const int64_t mag = stride < 0 ? -stride : stride;
            if (stride == 0) {
                span_write(x, x + w - 1, c);
            } else if (w >= mag) {  // consecutive rows touch: one span
                const int64_t a = t0 * stride + x, b = t1 * stride + x;
                span_write(a < b ? a : b, (a < b ? b : a) + w - 1, c);
            } else {
                for (int64_t t = t0; t <= t1; ++t) span_write(t * stride + x, t * stride + x + w - 1, c);
            }
        }
    }
    fb_dirty = 1;
}

// Bresenham's line (err = dx - dy, both steps decided on the same e2) in
// closed form: along the major axis every step moves by one, and the minor
// offset after n steps is floor((2n*minor + major - 1) / (2*major)) when x is
// major, ceil((2n*dx - dy) / (2*dy)) when y is. That lets a line far longer
// than the mirror visit only the steps whose pixel can lie in it: the pixel
// index stays within |fb_width| + 2 of a linear function of n.
void op_fb_line() {
    const int32_t c = pop_int();
    const int64_t y1 = pop_int();
    const int64_t x1 = pop_int();
    const int64_t y0 = pop_int();
    const int64_t x0 = pop_int();
    const int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const bool x_major = dx >= dy;
    const int64_t steps = x_major ? dx : dy;
    const int64_t W = fb_width;
    int64_t n0 = 0, n1 = steps;
    if (steps > 0) {
        using ld = long double;
        const ld base = static_cast<ld>(W) * y0 + x0;
        const ld slope =
            x_major ? sx + static_cast<ld>(W) * sy * dy / dx : static_cast<ld>(W) * sy + static_cast<ld>(sx) * dx / dy;
        const ld margin = static_cast<ld>(W < 0 ? -W : W) + 2;
        const ld lo = -margin, hi = static_cast<ld>(mirror_limit()) - 1 + margin;
        if (slope == 0) {
            if (base < lo || base > hi) n1 = -1;
        } else {
            ld a = (lo - base) / slope, b = (hi - base) / slope;
            if (a > b) std::swap(a, b);
            const ld first = std::floor(a) - 2, last = std::ceil(b) + 2;
            if (first > n0) n0 = first > static_cast<ld>(steps) ? steps + 1 : static_cast<int64_t>(first);
            if (last < n1) n1 = last < 0 ? -1 : static_cast<int64_t>(last);
        }
    }
    // 2n * minor reaches 2^65: the offsets are formed in 128 bits.
    using i128 = __int128;
    auto floor128 = [](i128 a, i128 b) {
        return static_cast<int64_t>(a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0));
    };
    for (int64_t n = n0; n <= n1; ++n) {
        int64_t x, y;
        if (x_major) {
            x = x0 + sx * n;
            y = y0 + sy * (dx == 0 ? 0 : floor128(2 * i128(n) * dy + dx - 1, 2 * i128(dx)));
        } else {
            y = y0 + sy * n;
            x = x0 - sx * floor128(dy - 2 * i128(n) * dx, 2 * i128(dy));  // ceil(a/b) = -floor(-a/b)
        }
        screen_write(x, y, c);
    }
    fb_dirty = 1;
}

void op_fb_text() {
    const int32_t c = pop_int();
    const int32_t s = pop_int();
    const int64_t y = pop_int();
    const int64_t x = pop_int();
    if (!str_valid(s)) return;
    const int64_t len = str_len(s);
    for (int64_t n = 0; n < len; ++n) {
        for (int64_t r = 0; r < 6; ++r)
            for (int64_t k = 0; k < 4; ++k) screen_write(x + 8 * n + k, y + r, c);
        fb_dirty = 1;
    }
}

void op_fb_read() {
    const int64_t y = pop_int();
    const int64_t x = pop_int();
    const int64_t i = y * static_cast<int64_t>(fb_width) + x;
    if (i < 0 || i >= mirror_limit()) {
        push_int(0);
        return;
    }
    Cube v = memory[FB_MIRROR_BASE + i];
    push(&v);
}

void op_fb_size() {
    push_int(fb_width);
    push_int(fb_height);
}

void op_fb_clear() {
    const int32_t c = pop_int();
    const int64_t n = static_cast<int64_t>(fb_width) * fb_height;
    if (n <= 0) return;
    const Cube v = int_cube_of(c);
    const int64_t cells = n < mirror_limit() ? n : mirror_limit();
    mem_note_written_range(FB_MIRROR_BASE, FB_MIRROR_BASE + cells);
    for (int64_t i = 0; i < cells; ++i) memory[FB_MIRROR_BASE + i] = v;
}

// Midpoint circle in closed form: at step y the algorithm's x is the largest
// x >= 0 with x*x - x <= r*r - 1 - y*y (r > 0), and it runs while x >= y.
int64_t circle_x(int64_t r, int64_t y) {
    using i128 = __int128;
    const i128 v = i128(r) * r - 1 - i128(y) * y;
    if (v < 0) return 0;
    int64_t x = static_cast<int64_t>(std::sqrt(static_cast<long double>(v) + 0.25L) + 0.5L);
    while (x > 0 && i128(x) * x - x > v) --x;
    while (i128(x + 1) * x <= v) ++x;
    return x;
}

// The steps y in [0, ymax] where off + s * v(y) lies in [lo, hi], for v
// monotone in y (y itself, or circle_x); false when there are none.
template <class V>
bool steps_within(V v, int64_t ymax, int64_t off, int64_t s, int64_t lo, int64_t hi, int64_t& ya, int64_t& yb) {
    auto w = [&](int64_t y) { return off + s * v(y); };
    const bool rising = w(ymax) >= w(0);
    // First y in [0, ymax + 1) where pred holds, for a pred that stays true once true.
    auto first = [&](auto pred) {
        int64_t a = 0, b = ymax + 1;
        while (a < b) {
            const int64_t m = a + (b - a) / 2;
            if (pred(m)) b = m;
            else a = m + 1;
        }
        return a;
    };
    if (rising) {
        ya = first([&](int64_t y) { return w(y) >= lo; });
        yb = first([&](int64_t y) { return w(y) > hi; }) - 1;
    } else {
        ya = first([&](int64_t y) { return w(y) <= hi; });
        yb = first([&](int64_t y) { return w(y) < lo; }) - 1;
    }
    return ya <= yb;
}

// Only the steps whose points can reach the mirror are visited: a point's
// row (or, on a screen without width, its column) must lie in the range that
// can hold a mirror pixel, so a huge radius costs about as much as the mirror.
void op_fb_circle() {
    const int32_t c = pop_int();
    const int64_t r = pop_int();
    const int64_t cy = pop_int();
    const int64_t cx = pop_int();
    fb_dirty = 1;
    if (r < 0) return;
    if (r == 0) {
        for (int k = 0; k < 8; ++k) screen_write(cx, cy, c);
        return;
    }
    auto xs = [r](int64_t y) { return circle_x(r, y); };
    auto ys = [](int64_t y) { return y; };
    int64_t ymax = 0;
    {
        int64_t a = 0, b = r;  // last y with circle_x(y) >= y
        while (a < b) {
            const int64_t m = a + (b - a + 1) / 2;
            if (circle_x(r, m) >= m) a = m;
            else b = m - 1;
        }
        ymax = a;
    }
    const int64_t W = fb_width, limit = mirror_limit();
    int64_t lo, hi, off;  // the coordinate that decides: rows lo..hi around cy, or columns around cx
    if (W != 0) {
        lo = cy - r;
        hi = cy + r;
        if (!rows_reaching(W, cx - r, cx + r, limit, lo, hi)) return;
        off = cy;
    } else {
        lo = 0;
        hi = limit - 1;
        off = cx;
    }
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int s : {1, -1}) {
        int64_t ya, yb;
        if (steps_within(ys, ymax, off, s, lo, hi, ya, yb)) spans.emplace_back(ya, yb);
        if (steps_within(xs, ymax, off, s, lo, hi, ya, yb)) spans.emplace_back(ya, yb);
    }
    std::sort(spans.begin(), spans.end());
    int64_t next = 0;  // steps below this were drawn
    for (const auto& [ya, yb] : spans) {
        for (int64_t y = std::max(ya, next); y <= yb; ++y) {
            const int64_t x = circle_x(r, y);
            screen_write(cx + x, cy + y, c);
            screen_write(cx - x, cy + y, c);
            screen_write(cx + x, cy - y, c);
            screen_write(cx - x, cy - y, c);
            screen_write(cx + y, cy + x, c);
            screen_write(cx - y, cy + x, c);
            screen_write(cx + y, cy - x, c);
            screen_write(cx - y, cy - x, c);
        }
        next = std::max(next, yb + 1);
    }
}

// ---- screen files -----------------------------------------------------------
constexpr const char* kShowPath = "/tmp/vantelos_gui.ppm";

// The pictures go through the crash-safe writer: the file is the old picture
// or the whole new one, never a cut one, and a link planted at the name (or
// where its temporary file goes) is replaced rather than written through.
// The fixed name in the shared /tmp is the user's alone (mode 0600); it is
// read at once and worth nothing after a power cut, so it is not synced. A
// file the user named is made as fopen would make it.
DurableOptions screen_file_options(bool fixed_name) {
    DurableOptions how;
    if (fixed_name) {
        how.mode = 0600;
        how.sync = false;
    } else {
        how.mode = 0666;
        how.umask = true;
    }
    return how;
}

std::string header_of(const char* magic, int64_t w, int64_t h) {
    char text[64];
    std::snprintf(text, sizeof text, "%s\n%ld %ld\n255\n", magic, static_cast<long>(w), static_cast<long>(h));
    return text;
}

void op_fb_save() {
    const int64_t w = fb_width, h = fb_height;
    const char* env = std::getenv("VANTEL_FB_PPM");
    const bool named = env != nullptr && env[0] != '\0';
    if (w <= 0 || h <= 0) {
        push_int(-1);
        return;
    }
    DurableWriter out(named ? env : kShowPath, screen_file_options(!named));
    bool ok = out.write(header_of("P6", w, h));
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    for (int64_t y = 0; y < h && ok; ++y) {
        for (int64_t x = 0; x < w; ++x) {
            const int64_t i = y * w + x;
            const uint32_t p = i < FB_CAPACITY ? fb_rgb[i] : 0;
            row[3 * x] = static_cast<unsigned char>(p >> 16);
            row[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            row[3 * x + 2] = static_cast<unsigned char>(p);
        }
        ok = out.write(row.data(), row.size());
    }
    push_int(ok && out.commit() ? 1 : -1);
}

int level_of(int32_t digit) { return digit == 2 ? 255 : digit == 1 ? 127 : 0; }

void op_fb_show() {
    const int64_t w = fb_width, h = fb_height;
    if (w <= 0 || h <= 0) {
        push_int(-1);
        return;
    }
    DurableWriter out(kShowPath, screen_file_options(true));
    bool ok = out.write(header_of("P3", w, h));
    const int64_t limit = mirror_limit();
    std::string row;
    for (int64_t y = 0; y < h && ok; ++y) {
        row.clear();
        for (int64_t x = 0; x < w; ++x) {
            const int64_t i = y * w + x;
            const int32_t v = i < limit ? cube_to_int(memory + FB_MIRROR_BASE + i) : 0;
            char px[16];
            const int n = std::snprintf(px, sizeof px, "%d %d %d ", level_of((v / 9) % 3), level_of((v / 3) % 3),
                                        level_of(v % 3));
            row.append(px, static_cast<size_t>(n));
        }
        row.push_back('\n');
        ok = out.write(row);
    }
    if (!ok || !out.commit()) {
        push_int(-1);
        return;
    }
    shell_run("xdg-open /tmp/vantelos_gui.ppm 2>/dev/null &");
    push_int(1);
}

void op_fb_window() {
    const int32_t w = fb_width, h = fb_height;
    if (w <= 0 || h <= 0) {
        push_int(-1);
        return;
    }
    sync_mouse_to_memory();
    cell_store(CELL_KEY, int_cube_of(key_pressed));
    fb_dirty = 1;
    push_int(vantel_open_window(w, h, "VantelOS"));
}

}  // namespace

VANTEL_FAMILY(fb) {
    family.add(OP_FB_INIT, op_fb_init);
    family.add(OP_FB_PIXEL, op_fb_pixel);
    family.add(OP_FB_RECT, op_fb_rect);
    family.add(OP_FB_LINE, op_fb_line);
    family.add(OP_FB_TEXT, op_fb_text);
    family.add(OP_FB_READ, op_fb_read);
    family.add(OP_FB_SIZE, op_fb_size);
    family.add(OP_FB_CLEAR, op_fb_clear);
    family.add(OP_FB_CIRCLE, op_fb_circle);
    family.add(OP_FB_SAVE, op_fb_save);
    family.add(OP_FB_SHOW, op_fb_show);
    family.add(OP_FB_WINDOW, op_fb_window);
}
