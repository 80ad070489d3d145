/*
 * Parses outline files into cached, flattened contours and fills them into the picture with smooth
 * edges. gv_load() finds or reads a record, with Builder turning path commands into points grouped
 * by contour; fb_fill_glyph_v4() scales those points, counts covered samples in a scratch buffer
 * and blends the counts as alpha. The cache and the scratch buffer are allocated on first use,
 * kept, and shared by all calls without a lock, so two fills must not run at the same time.
 */
#include "gfx/glyph.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gfx/pixel_index.h"

GlyphOutline* gv_cache = nullptr;
int32_t gv_ncache = 0;

namespace {

// ---- Loading ----

// atoi without its overflow: the integer at s, clamped to int32; 0 when none.
int32_t parse_int(const char* s, bool* ok = nullptr, const char** end = nullptr) {
    char* e = nullptr;
    errno = 0;
    const long v = std::strtol(s, &e, 10);
    if (ok) *ok = e != s;
    if (end) *end = e;
    if (e == s) return 0;
    // strtol itself stops at the limits of long, and the clamp then narrows to 32 bits:
    // "99999999999" gives 2147483647.
    return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

// Reads exactly n finite floats after the command letter; false otherwise.
bool parse_floats(const char* s, float* out, int n) {
    for (int i = 0; i < n; ++i) {
        char* e = nullptr;
        const float v = std::strtof(s, &e);
        // strtof skips leading blanks only, so numbers must be separated by white space; a comma
        // ends the parse and the command is dropped.
        if (e == s || !std::isfinite(v)) return false;
        out[i] = v;
        s = e;
    }
    return true;
}

// The current point lives here and not in the outline, so it keeps following the path even when
// the point array is full.
struct Builder {
    GlyphOutline& g;
    float cx = 0.0f, cy = 0.0f;  // current point

    void point(float x, float y) {
        if (g.npts < GV_MAX_POINTS) {
            g.pts[g.npts][0] = x;
            g.pts[g.npts][1] = y;
            ++g.npts;
        }
        cx = x;
        cy = y;
    }
    void move(float x, float y) {
        if (g.ncontours < GV_MAX_CONTOURS) {
            // A contour's length is known only once the next one starts; read_outline() closes the
            // last one.
            if (g.ncontours > 0) g.contour_len[g.ncontours - 1] = g.npts - g.contour_start[g.ncontours - 1];
            g.contour_start[g.ncontours++] = g.npts;
        }
        point(x, y);
    }
    void quad(float kx, float ky, float x, float y) {
        const float x0 = cx, y0 = cy;
        // Starts at 1 because the start point is already stored; at i = 10, u is 0 and the curve
        // lands on its end point. The start is copied first since point() moves cx and cy at every
        // step.
        for (int i = 1; i <= 10; ++i) {
            const float t = static_cast<float>(i) / 10.0f, u = 1.0f - t;
            point(u * u * x0 + 2.0f * u * t * kx + t * t * x, u * u * y0 + 2.0f * u * t * ky + t * t * y);
        }
    }
    void cubic(float k1x, float k1y, float k2x, float k2y, float x, float y) {
        const float x0 = cx, y0 = cy;
        for (int i = 1; i <= 14; ++i) {
            const float t = static_cast<float>(i) / 14.0f, u = 1.0f - t;
            const float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
            point(a * x0 + b * k1x + c * k2x + d * x, a * y0 + b * k1y + c * k2y + d * y);
        }
    }
    // A command with missing numbers is dropped whole and leaves the current point alone. Other
    // letters are ignored; no closing command is needed, as the filler joins the last point to the
    // first.
    void path_line(const char* line) {
        float v[6];
        switch (line[0]) {
            case 'M':
                if (parse_floats(line + 1, v, 2)) move(v[0], v[1]);
                break;
            case 'L':
                if (parse_floats(line + 1, v, 2)) point(v[0], v[1]);
                break;
            case 'Q':
                if (parse_floats(line + 1, v, 4)) quad(v[0], v[1], v[2], v[3]);
                break;
            case 'C':
                if (parse_floats(line + 1, v, 6)) cubic(v[0], v[1], v[2], v[3], v[4], v[5]);
                break;
            default: break;
        }
    }
};

void header_line(GlyphOutline& g, const char* line) {
    if (std::strncmp(line, "EM:", 3) == 0) {
        // A line without a number gives 0 here, which the filler refuses; without any such line
        // the default of 1000 from gv_load() stays.
        g.units_per_em = parse_int(line + 3);
    } else if (std::strstr(line, "어드밴스")) {
        if (const char* colon = std::strchr(line, ':')) g.advance = parse_int(colon + 1);
    } else if (std::strstr(line, "경계")) {
        const char* colon = std::strchr(line, ':');
        if (!colon) return;
        // Like "%d %d %d %d": values after the first that fails keep their old value.
        int32_t* dst[4] = {&g.xmin, &g.ymin, &g.xmax, &g.ymax};
        const char* p = colon + 1;
        for (int32_t* d : dst) {
            bool ok = false;
            const int32_t v = parse_int(p, &ok, &p);
            if (!ok) break;
            *d = v;
        }
    }
}

void read_outline(GlyphOutline& g, FILE* fp) {
    char line[512];
    bool in_path = false;
    Builder b{g};
    while (std::fgets(line, sizeof line, fp)) {
        if (!in_path) {
            if (std::strncmp(line, "---", 3) == 0) in_path = true;
            else header_line(g, line);
        } else {
            b.path_line(line);
        }
    }
    if (g.ncontours > 0) g.contour_len[g.ncontours - 1] = g.npts - g.contour_start[g.ncontours - 1];
}

// ---- Filling ----

constexpr int kMaxCrossings = 512;
// One coverage byte per pixel of the current glyph's box, counting the samples hit, 0 to 16.
uint8_t* gv_cov = nullptr;

// Where an edge meets a sample row, with dir +1 for an edge running down the screen and -1 for one
// running up.
struct Crossing {
    double x;
    int dir;
};

}  // namespace

GlyphOutline* gv_load(const char* path) {
    if (!gv_cache) {
        gv_cache = static_cast<GlyphOutline*>(std::calloc(GV_CACHE_SIZE, sizeof(GlyphOutline)));
        if (!gv_cache) return nullptr;
    }
    if (!path) path = "";
    for (int i = 0; i < gv_ncache; ++i)
        if (std::strcmp(gv_cache[i].path, path) == 0) return &gv_cache[i];
    // Refilling overwrites records in place, so a pointer from an earlier call may then describe
    // another glyph: use it before loading more.
    if (gv_ncache >= GV_CACHE_SIZE) gv_ncache = 0;  // forget everything, refill from record 0
    GlyphOutline& g = gv_cache[gv_ncache];
    // Needed because a reused record still holds the old counts and points.
    std::memset(&g, 0, sizeof g);
    std::snprintf(g.path, sizeof g.path, "%s", path);
    g.units_per_em = 1000;
    g.advance = 1000;
    if (FILE* fp = std::fopen(path, "r")) {
        read_outline(g, fp);
        std::fclose(fp);
        g.valid = 1;
    }
    // Counted even when the file did not open, so a missing file is not tried again at each draw.
    ++gv_ncache;
    return &g;
}

void fb_fill_glyph_v4(const char* glyph_path, int x, int y, int size, uint32_t rgb) {
    const GlyphOutline* g = gv_load(glyph_path);
    if (!g || !g->valid || g->ncontours == 0 || size < 1 || g->units_per_em <= 0) return;
    const double scale = static_cast<double>(size) / g->units_per_em;
    // y is the top of the em square: y = 100 and size 20 put the baseline at 116.
    const double baseline = y + size * 0.8;

    // Pixel box, in doubles first: a huge size must not overflow the conversion.
    const double bx_lo = std::trunc(g->xmin * scale + x) - 1, bx_hi = std::trunc(g->xmax * scale + x) + 2;
    // The spare pixels make up for trunc and for edges on the border: baseline 116 at scale 0.02
    // with ymax 710 and ymin -190 gives rows 100 up to but not including 121.
    const double by_lo = std::trunc(baseline - g->ymax * scale) - 1, by_hi = std::trunc(baseline - g->ymin * scale) + 2;
    if (!(bx_hi - bx_lo >= 1 && by_hi - by_lo >= 1)) return;
    // This bound is what keeps W * H within gv_cov: a box of 600 x 600 just fits, and anything
    // larger draws nothing.
    if ((bx_hi - bx_lo) * (by_hi - by_lo) > GV_COV_BYTES) return;
    constexpr double kFar = 1e15;  // beyond any picture, yet exact as int64
    if (!(std::fabs(bx_lo) < kFar && std::fabs(bx_hi) < kFar && std::fabs(by_lo) < kFar && std::fabs(by_hi) < kFar))
        return;
    const int64_t x_lo = static_cast<int64_t>(bx_lo), x_hi = static_cast<int64_t>(bx_hi);
    const int64_t y_lo = static_cast<int64_t>(by_lo), y_hi = static_cast<int64_t>(by_hi);
    const int64_t W = x_hi - x_lo, H = y_hi - y_lo;

    if (!gv_cov) {
        gv_cov = static_cast<uint8_t*>(std::malloc(GV_COV_BYTES));
        if (!gv_cov) return;
    }
    std::memset(gv_cov, 0, static_cast<size_t>(W * H));

    Crossing xs[kMaxCrossings];
    const double q_lo = 4.0 * static_cast<double>(x_lo), q_hi = 4.0 * static_cast<double>(x_hi);
    // s counts quarter rows, each sampled at its middle: s = 400 is y = 100.125.
    for (int64_t s = 4 * y_lo; s < 4 * y_hi; ++s) {
        const double sy = (static_cast<double>(s) + 0.5) * 0.25;
        int n = 0;
        for (int c = 0; c < g->ncontours; ++c) {
            const int start = g->contour_start[c], len = g->contour_len[c];
            if (len < 2) continue;
            for (int k = 1; k <= len; ++k) {
                const float* P = g->pts[start + k - 1];
                // The remainder wraps the last edge back to the first point, which closes the
                // contour.
                const float* Q = g->pts[start + (k % len)];
                const double px = P[0] * scale + x, py = baseline - P[1] * scale;
                const double qx = Q[0] * scale + x, qy = baseline - Q[1] * scale;
                int dir = 0;
                // One end counts and the other does not, so a vertex shared by two edges is not
                // counted twice, and a level edge never crosses.
                if (py <= sy && sy < qy) dir = +1;
                else if (qy <= sy && sy < py) dir = -1;
                if (!dir || n >= kMaxCrossings) continue;
                // A non-zero dir means py and qy differ, so the division is defined.
                xs[n++] = {px + (sy - py) / (qy - py) * (qx - px), dir};
            }
        }
        if (n < 2) continue;
        for (int i = 1; i < n; ++i) {  // insertion sort: equal x keep their order
            const Crossing c = xs[i];
            int j = i - 1;
            while (j >= 0 && xs[j].x > c.x) {
                xs[j + 1] = xs[j];
                --j;
            }
            xs[j + 1] = c;
        }
        uint8_t* row = gv_cov + ((s - 4 * y_lo) >> 2) * W;
        // Running winding number: the span after a crossing is filled while it is not zero. An
        // inner contour that runs the opposite way brings it to 0 and cuts a hole; one that runs
        // the same way stays filled.
        int w = 0;
        for (int i = 0; i + 1 < n; ++i) {
            w += xs[i].dir;
            if (!w) continue;
            // Quarter-pixel columns, kept inside the box whatever the points say.
            const double a = std::clamp(std::floor(4.0 * xs[i].x + 0.5), q_lo, q_hi);
            const double b = std::clamp(std::floor(4.0 * xs[i + 1].x + 0.5), q_lo, q_hi);
            // A span from x = 10.3 to 11.6 becomes quarter columns 41 to 45, adding 3 to pixel 10
            // and 2 to pixel 11.
            for (int64_t q = static_cast<int64_t>(a); q < static_cast<int64_t>(b); ++q) {
                uint8_t& v = row[(q >> 2) - x_lo];
                if (v < 16) ++v;
            }
        }
    }

    for (int64_t j = 0; j < H; ++j)
        for (int64_t i = 0; i < W; ++i) {
            // Sixteen samples mean full coverage: 8 give alpha 127 and 16 give 255.
            const uint8_t v = gv_cov[j * W + i];
            if (v) gfx_detail::blend_at(x_lo + i, y_lo + j, rgb, std::min(v * 255 / 16, 255));
        }
}
