// What changed on the picture since it was last shown: the window presents
// only these rectangles, so a frame that moves a caret sends a few tiles to
// the X server instead of four megabytes.
#pragma once
#include <cstdint>
#include <vector>

struct DamageRect {
    int x, y, w, h;
};

class DamageTracker {
public:
    static constexpr int TILE = 32;
    static constexpr int MAX_RECTS = 64;

    // Compares the w x h picture (row stride `stride`) with the copy of what
    // was shown last, refreshes that copy and returns the changed area as at
    // most MAX_RECTS rectangles of whole tiles cut to the picture. The first
    // call, and any call after the size changed or forget(), returns the whole
    // picture.
    const std::vector<DamageRect>& update(const uint32_t* pixels, int w, int h, int64_t stride);

    // The same, looking only at the tiles that the `n` rectangles touch: a
    // drawer that names what it drew spares the compare of everything else.
    // Whatever changed outside them stays unreported (and unrecorded).
    const std::vector<DamageRect>& update_within(const uint32_t* pixels, int w, int h, int64_t stride,
                                                 const DamageRect* areas, int n);

    // The next update reports the whole picture.
    void forget() { w_ = h_ = 0; }

private:
    const std::vector<DamageRect>& compare(const uint32_t* pixels, int w, int h, int64_t stride, const uint8_t* look);
    std::vector<uint32_t> shown_;
    std::vector<uint8_t> look_;
    std::vector<DamageRect> rects_;
    std::vector<uint8_t> row_tiles_;
    int w_ = 0, h_ = 0;
};

// Rectangles a drawer says it drew since the picture was last shown, kept
// for the window's next paint on the same thread (each thread keeps its own): the desktop names the
// parts it composed, and the window compares only those. Past MAX_RECTS they
// become their bounding box.
void damage_declare(int x, int y, int w, int h);
// Moves the declared rectangles to `out` (room for MAX_RECTS) and returns
// how many; 0 when none were declared since the last call.
int damage_take_declared(DamageRect* out);
