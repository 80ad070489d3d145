#include "gfx/lines.h"

#include <algorithm>
#include <cmath>

#include "gfx/draw.h"
#include "gfx/pixel_index.h"

namespace {

// Coordinates past this magnitude are far outside any picture; they are
// dropped before a float-to-integer conversion could overflow.
constexpr float kFar = 1.0e15f;

struct WuPlot {
    bool steep;
    uint32_t rgb;

    void pixel(int64_t u, int64_t v, int alpha) const {
        if (steep) gfx_detail::blend_at(v, u, rgb, alpha);
        else gfx_detail::blend_at(u, v, rgb, alpha);
    }
    // The pair of pixels at column u straddling height v.
    void pair(int64_t u, float v) const {
        if (!(v > -kFar && v < kFar)) return;
        const float ip = std::floor(v);
        const float fp = v - ip;
        const int64_t iv = static_cast<int64_t>(ip);
        pixel(u, iv, static_cast<int>((1.0f - fp) * 255.0f));
        pixel(u, iv + 1, static_cast<int>(fp * 255.0f));
    }
};

// A Wu line between 64-bit ends, so the thick line's shifted copies never
// need to be squeezed back into int.
void wu_line(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t rgb) {
    const bool steep = std::llabs(y1 - y0) > std::llabs(x1 - x0);
    if (steep) {
        std::swap(x0, y0);
        std::swap(x1, y1);
    }
    if (x1 < x0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t dx = x1 - x0, dy = y1 - y0;
    const float gradient = dx == 0 ? 1.0f : static_cast<float>(dy) / static_cast<float>(dx);
    const WuPlot plot{steep, rgb};
    plot.pair(x0, static_cast<float>(y0));
    plot.pair(x1, static_cast<float>(y1));

    // Interior columns, accumulated one float addition per column from
    // x0 + 1. Columns left of the picture draw nothing but their additions
    // still round, so a hidden run is accumulated without plotting; only a
    // run of 2^20 columns or more (far beyond any picture) jumps to the first
    // visible column by one multiplication, which may differ from the
    // accumulation in the last bits but keeps huge lines from costing time.
    const int64_t limit = steep ? gfx_detail::usable_rows() : gfx_detail::usable_cols();
    int64_t u = x0 + 1;
    float intery = static_cast<float>(y0) + gradient;
    const int64_t end = std::min(x1, limit);
    if (u < 0) {
        constexpr int64_t kLongestAccumulatedRun = int64_t{1} << 20;
        if (end <= 0) {
            // Nothing of the interior is visible.
        } else if (-u < kLongestAccumulatedRun) {
            for (; u < 0; ++u) intery += gradient;
        } else {
            intery = static_cast<float>(y0) + gradient * static_cast<float>(-x0);
        }
        u = 0;
    }
    for (; u < end; ++u) {
        plot.pair(u, intery);
        intery += gradient;
    }
}

}  // namespace

void fb_line_aa_core(int x0, int y0, int x1, int y1, uint32_t rgb) { wu_line(x0, y0, x1, y1, rgb); }

void fb_line_thick(int x0, int y0, int x1, int y1, int thickness, uint32_t rgb) {
    if (thickness <= 1) {
        fb_line_aa_core(x0, y0, x1, y1, rgb);
        return;
    }
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    // In doubles: the squares of two 33-bit differences overflow int64.
    const double len = std::hypot(static_cast<double>(dx), static_cast<double>(dy));
    if (len < 0.5) {
        const int64_t i = gfx_detail::pixel_index(x0, y0);
        if (i >= 0) fb_rgb[i] = rgb;
        return;
    }
    const double nx = -static_cast<double>(dy) / len, ny = static_cast<double>(dx) / len;
    const double half = (thickness - 1) * 0.5;

    // Offset k = -half + m for m = 0 .. thickness - 1. Keep only the m whose
    // shifted segment can reach the picture: its offset (ox, oy) must bring
    // the segment's bounding box into [0, cols) x [0, rows).
    const double cols = static_cast<double>(gfx_detail::usable_cols());
    const double rows = static_cast<double>(gfx_detail::usable_rows());
    double klo = -half, khi = half;
    auto restrict = [&](double n, double lo_off, double hi_off) {
        // Need lo_off <= floor(n * k + 0.5) <= hi_off; widen by one for rounding.
        if (n > 0) {
            klo = std::max(klo, (lo_off - 1.0) / n);
            khi = std::min(khi, (hi_off + 1.0) / n);
        } else if (n < 0) {
            klo = std::max(klo, (hi_off + 1.0) / n);
            khi = std::min(khi, (lo_off - 1.0) / n);
        } else if (lo_off > 0.0 || hi_off < 0.0) {
            khi = klo - 1.0;  // a zero offset can never reach the picture
        }
    };
    const double xmin = static_cast<double>(std::min(x0, x1)), xmax = static_cast<double>(std::max(x0, x1));
    const double ymin = static_cast<double>(std::min(y0, y1)), ymax = static_cast<double>(std::max(y0, y1));
    restrict(nx, -xmax, cols - 1.0 - xmin);
    restrict(ny, -ymax, rows - 1.0 - ymin);
    // A copy at offset k lies on the line (p - p0) . n = k, which meets the
    // picture only when k is within the range that (corner - p0) . n takes over
    // the picture's corners. A long diagonal line's bounding box covers the
    // whole picture for every offset, so without this a huge thickness would
    // walk billions of copies that all miss it. The margin covers rounding
    // the offset to whole pixels and the anti-aliased pair.
    {
        double dmin = 0.0, dmax = 0.0;
        bool first = true;
        for (double cx : {0.0, cols}) {
            for (double cy : {0.0, rows}) {
                const double d = (cx - x0) * nx + (cy - y0) * ny;
                dmin = first ? d : std::min(dmin, d);
                dmax = first ? d : std::max(dmax, d);
                first = false;
            }
        }
        klo = std::max(klo, dmin - 3.0);
        khi = std::min(khi, dmax + 3.0);
    }
    if (khi < klo) return;
    const int64_t mlo = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(klo + half)));
    const int64_t mhi = std::min<int64_t>(thickness - 1, static_cast<int64_t>(std::floor(khi + half)));
    for (int64_t m = mlo; m <= mhi; ++m) {
        const double k = -half + static_cast<double>(m);
        const int64_t ox = static_cast<int64_t>(std::floor(nx * k + 0.5));
        const int64_t oy = static_cast<int64_t>(std::floor(ny * k + 0.5));
        wu_line(x0 + ox, y0 + oy, x1 + ox, y1 + oy, rgb);
    }
}
