// The changed tiles the window presents after a frame.
#include "gfx/damage.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

// Found by argument lookup, so beside DamageRect in the global namespace.
inline bool operator==(const DamageRect& a, const DamageRect& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
inline void PrintTo(const DamageRect& r, std::ostream* os) {
    *os << "{" << r.x << "," << r.y << "," << r.w << "," << r.h << "}";
}

namespace {

// A 100 x 70 picture inside a wider buffer (stride 128): tiles of 32 leave a
// 4-px column and a 6-px row at the far edges.
struct Picture {
    static constexpr int W = 100, H = 70, STRIDE = 128;
    std::vector<uint32_t> px = std::vector<uint32_t>(STRIDE * H, 0x102030);
    void set(int x, int y) { px[static_cast<size_t>(y) * STRIDE + x] ^= 0xFFFFFF; }
};

TEST(Damage, ChangedTilesBecomeMergedRectangles) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> changed;
        std::vector<DamageRect> expect;
    } cases[] = {
        {"nothing", {}, {}},
        {"one pixel", {{40, 40}}, {{32, 32, 32, 32}}},
        {"far corner, cut to the picture", {{99, 69}}, {{96, 64, 4, 6}}},
        {"neighbours in a row join", {{31, 0}, {32, 0}}, {{0, 0, 64, 32}}},
        {"same span in the next band grows down", {{5, 5}, {6, 40}}, {{0, 0, 32, 64}}},
        {"different spans stay apart", {{5, 5}, {40, 40}}, {{0, 0, 32, 32}, {32, 32, 32, 32}}},
        {"pixel outside the picture, in the stride", {{110, 3}}, {}},
    };
    for (const Case& c : cases) {
        Picture p;
        DamageTracker d;
        ASSERT_EQ(d.update(p.px.data(), Picture::W, Picture::H, Picture::STRIDE),
                  (std::vector<DamageRect>{{0, 0, Picture::W, Picture::H}}));
        for (auto [x, y] : c.changed) p.set(x, y);
        EXPECT_EQ(d.update(p.px.data(), Picture::W, Picture::H, Picture::STRIDE), c.expect) << c.what;
        // What was reported is now what is shown.
        EXPECT_TRUE(d.update(p.px.data(), Picture::W, Picture::H, Picture::STRIDE).empty()) << c.what;
    }
}

TEST(Damage, NewSizeOrForgetShowsAll) {
    Picture p;
    DamageTracker d;
    d.update(p.px.data(), Picture::W, Picture::H, Picture::STRIDE);
    EXPECT_EQ(d.update(p.px.data(), 90, Picture::H, Picture::STRIDE),
              (std::vector<DamageRect>{{0, 0, 90, Picture::H}}));
    d.forget();
    EXPECT_EQ(d.update(p.px.data(), 90, Picture::H, Picture::STRIDE),
              (std::vector<DamageRect>{{0, 0, 90, Picture::H}}));
}

// A chequer of changed tiles would need hundreds of rectangles: one box
// around them all is sent instead.
TEST(Damage, TooManyPartsBecomeTheirBoundingBox) {
    constexpr int W = 640, H = 640;
    std::vector<uint32_t> px(static_cast<size_t>(W) * H, 0);
    DamageTracker d;
    d.update(px.data(), W, H, W);
    for (int ty = 1; ty < 19; ty += 2)
        for (int tx = 1; tx < 19; tx += 2) px[static_cast<size_t>(ty * 32) * W + tx * 32] = 1;
    EXPECT_EQ(d.update(px.data(), W, H, W), (std::vector<DamageRect>{{32, 32, 544, 544}}));
}

// A drawer that names what it drew has only those tiles compared: a change
// elsewhere is neither reported nor recorded, so the next full compare
// still finds it.
TEST(Damage, NamedAreasAloneAreCompared) {
    Picture p;
    DamageTracker d;
    d.update(p.px.data(), Picture::W, Picture::H, Picture::STRIDE);
    p.set(40, 40);  // tile (1, 1)
    p.set(5, 5);    // tile (0, 0)
    const DamageRect named[] = {{33, 33, 10, 10}};
    EXPECT_EQ(d.update_within(p.px.data(), Picture::W, Picture::H, Picture::STRIDE, named, 1),
              (std::vector<DamageRect>{{32, 32, 32, 32}}));
    EXPECT_EQ(d.update(p.px.data(), Picture::W, Picture::H, Picture::STRIDE),
              (std::vector<DamageRect>{{0, 0, 32, 32}}));
}

TEST(Damage, DeclaredRectanglesAreTakenOnceAndPastTheLimitBecomeOneBox) {
    DamageRect out[DamageTracker::MAX_RECTS];
    (void)damage_take_declared(out);
    damage_declare(10, 20, 30, 40);
    damage_declare(0, 0, 0, 5);  // empty: ignored
    ASSERT_EQ(damage_take_declared(out), 1);
    EXPECT_EQ(out[0], (DamageRect{10, 20, 30, 40}));
    EXPECT_EQ(damage_take_declared(out), 0);
    for (int i = 0; i <= DamageTracker::MAX_RECTS; ++i) damage_declare(10 * i, 5, 4, 4 + i);
    ASSERT_EQ(damage_take_declared(out), 1);
    EXPECT_EQ(out[0], (DamageRect{0, 5, 10 * DamageTracker::MAX_RECTS + 4, 4 + DamageTracker::MAX_RECTS}));
}

}  // namespace
