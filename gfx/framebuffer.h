// The one software picture: 1280 x 800 pixels of 0x00RRGGBB, row stride fb_width.
// The VM thread draws into it while the window thread reads it to paint, so the
// scalar globals are relaxed atomics (a half-drawn frame on screen is accepted;
// a torn or cached size is not).
#pragma once
#include <atomic>
#include <cstdint>

// An atomic that reads and writes with relaxed ordering through plain syntax,
// so `fb_width = 640; int w = fb_width;` stays as short as with an int.
template <typename T>
class RelaxedAtomic {
public:
    constexpr RelaxedAtomic(T v = T{}) noexcept : v_(v) {}
    RelaxedAtomic(const RelaxedAtomic&) = delete;
    RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

    T load(std::memory_order o = std::memory_order_relaxed) const noexcept { return v_.load(o); }
    void store(T v, std::memory_order o = std::memory_order_relaxed) noexcept { v_.store(v, o); }
    operator T() const noexcept { return load(); }
    RelaxedAtomic& operator=(T v) noexcept {
        store(v);
        return *this;
    }
    T exchange(T v) noexcept { return v_.exchange(v, std::memory_order_relaxed); }
    T fetch_add(T d) noexcept { return v_.fetch_add(d, std::memory_order_relaxed); }

private:
    std::atomic<T> v_;
};

inline constexpr int32_t FB_CAPACITY = 1024000;  // 1280 x 800

extern uint32_t fb_rgb[FB_CAPACITY];
extern RelaxedAtomic<int32_t> fb_width;        // set by FB_INIT (and the desktop self-test)
extern RelaxedAtomic<int32_t> fb_height;       // set by FB_INIT only
extern RelaxedAtomic<int32_t> fb_dirty;        // set by drawing; the desktop window takes it to skip unchanged frames
extern RelaxedAtomic<uint32_t> fb_stat_bg;     // the colour FB_INIT filled the picture with
extern RelaxedAtomic<int32_t> fb_stat_inited;  // 1 once FB_INIT ran

// Prints the "[FB_STAT]" line on standard error when VANTEL_FB_STAT is set.
void vantel_fb_stat();
