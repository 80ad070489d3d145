/*
 * Holds the input state that window threads fill and a program reads: plain atomic values, press
 * latches for two mouse buttons, and two ring queues for keys and events. Producers of a queue
 * take turns under its mutex, while its single consumer takes entries without a lock. The atomics
 * keep just the latest value, the latches add presses up until they are taken, and the queues keep
 * order and refuse new entries when full. A reset returns all of it to the starting state.
 */
#include "gfx/input_state.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "core/cube.h"
#include "core/memory.h"

RelaxedAtomic<int32_t> mouse_x{0};
RelaxedAtomic<int32_t> mouse_y{0};
RelaxedAtomic<int32_t> mouse_click{0};
RelaxedAtomic<int32_t> key_pressed{0};
RelaxedAtomic<int32_t> mouse_right_click{0};
RelaxedAtomic<int32_t> mouse_scroll_dy{0};
RelaxedAtomic<int32_t> vm_running{1};
RelaxedAtomic<int32_t> window_close_asked{0};

// The slot at tail is written before tail moves, and one slot stays empty so that head == tail can
// only mean an empty queue. It therefore holds at most KEY_QUEUE_SIZE - 1 codes.
int32_t key_queue[KEY_QUEUE_SIZE];
std::atomic<int32_t> key_queue_head{0};
std::atomic<int32_t> key_queue_tail{0};

VmEvent evt_queue[EVT_QUEUE_SIZE];
std::atomic<int32_t> evt_head{0};
std::atomic<int32_t> evt_tail{0};

namespace {

// Two windows (window mode's and FB_WINDOW's) may both feed the key queue,
// and any host thread may push events: producers take turns; the one
// consumer never waits.
std::mutex key_producers;
// The count, position and times of a button's presses change together under
// its lock, so a take never splits a press from where and when it happened
// (too wide for one atomic word).
struct PressLatch {
    std::mutex lock;
    PointerPresses presses{};
};
PressLatch left_presses;
PressLatch right_presses;
std::mutex evt_producers;
// Written by the consumer's take and by the reset, without a lock, so it belongs to the consuming
// thread.
VmEvent evt_last{};

// Buttons other than 1 and 3 have no latch: their presses are ignored and a take for them gives an
// empty result.
PressLatch* presses_of(int button) { return button == 1 ? &left_presses : button == 3 ? &right_presses : nullptr; }

}  // namespace

int64_t input_clock_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void mouse_press_latch(int button, int32_t x, int32_t y) { mouse_press_latch(button, x, y, input_clock_ns()); }

void mouse_press_latch(int button, int32_t x, int32_t y, int64_t at) {
    PressLatch* latch = presses_of(button);
    if (latch == nullptr) return;
    std::lock_guard<std::mutex> hold(latch->lock);
    PointerPresses& p = latch->presses;
    if (p.count == 0) p.first_at = at;
    // The count stops at 65535 instead of wrapping to 0, which would look like no press and
    // restart first_at.
    if (p.count < 0xFFFF) ++p.count;
    // Keeps the low 16 bits, so a position of -1 is stored as 65535.
    p.x = x & 0xFFFF;
    p.y = y & 0xFFFF;
    p.last_at = at;
}

PointerPresses mouse_press_take(int button) {
    PressLatch* latch = presses_of(button);
    if (latch == nullptr) return {};
    std::lock_guard<std::mutex> hold(latch->lock);
    const PointerPresses p = latch->presses;
    // Clearing under the same lock makes the next press count as 1 and set a new first_at.
    latch->presses = {};
    return p;
}

// Reading and clearing are one atomic step, so a value stored by another thread in between is not
// lost.
int32_t key_pressed_take() { return key_pressed.exchange(0); }
int32_t mouse_scroll_take() { return mouse_scroll_dy.exchange(0); }
int32_t window_close_take() { return window_close_asked.exchange(0); }

bool key_queue_push(int32_t code) {
    std::lock_guard<std::mutex> lock(key_producers);
    const int32_t tail = key_queue_tail.load(std::memory_order_relaxed);
    const int32_t next = (tail + 1) % KEY_QUEUE_SIZE;
    // With tail in the last slot, next wraps to 0; if head is also 0 the queue is full and the
    // code is refused. The acquire pairs with the consumer's release, so a slot is refilled only
    // after it was read.
    if (next == key_queue_head.load(std::memory_order_acquire)) return false;
    key_queue[tail] = code;
    key_queue_tail.store(next, std::memory_order_release);
    return true;
}

bool key_queue_take(int32_t* code) {
    const int32_t head = key_queue_head.load(std::memory_order_relaxed);
    if (head == key_queue_tail.load(std::memory_order_acquire)) return false;
    *code = key_queue[head];
    key_queue_head.store((head + 1) % KEY_QUEUE_SIZE, std::memory_order_release);
    return true;
}

void vantel_evt_push(int type, int x, int y, int data, int extra, const char* text) {
    std::lock_guard<std::mutex> lock(evt_producers);
    const int32_t tail = evt_tail.load(std::memory_order_relaxed);
    const int32_t next = (tail + 1) % EVT_QUEUE_SIZE;
    // A full queue drops the new event without telling the caller; the older ones stay.
    if (next == evt_head.load(std::memory_order_acquire)) return;
    VmEvent& e = evt_queue[tail];
    e.type = type;
    e.x = x;
    e.y = y;
    e.data = data;
    e.extra = extra;
    if (text != nullptr) {
        strncpy(e.text, text, sizeof e.text - 1);
        // strncpy adds no terminator when it cuts a long text.
        e.text[sizeof e.text - 1] = '\0';
    } else {
        e.text[0] = '\0';
    }
    evt_tail.store(next, std::memory_order_release);
}

bool vantel_evt_take(VmEvent* out) {
    const int32_t head = evt_head.load(std::memory_order_relaxed);
    if (head == evt_tail.load(std::memory_order_acquire)) return false;
    // Copied out before the entry is handed back, so a producer refilling it
    // can never change what EVT_X/EVT_Y/EVT_DATA report.
    evt_last = evt_queue[head];
    evt_head.store((head + 1) % EVT_QUEUE_SIZE, std::memory_order_release);
    if (out != nullptr) *out = evt_last;
    return true;
}

// The reference shows the next event after another successful take; copy it to keep the current
// one.
const VmEvent& vantel_evt_last() { return evt_last; }

void sync_mouse_to_memory() {
    if (memory == nullptr || MEM_MAX < CELL_KEY) return;
    int_to_cube(memory + CELL_MOUSE_X, mouse_x);
    int_to_cube(memory + CELL_MOUSE_Y, mouse_y);
    int_to_cube(memory + CELL_MOUSE_CLICK, mouse_click);
}

// Takes neither producer mutex, so no thread may be pushing or taking meanwhile.
void input_state_reset() {
    mouse_x = 0;
    mouse_y = 0;
    mouse_click = 0;
    key_pressed = 0;
    mouse_right_click = 0;
    mouse_scroll_dy = 0;
    (void)mouse_press_take(1);
    (void)mouse_press_take(3);
    vm_running = 1;
    window_close_asked = 0;
    key_queue_head.store(0);
    key_queue_tail.store(0);
    memset(key_queue, 0, sizeof key_queue);
    evt_head.store(0);
    evt_tail.store(0);
    memset(evt_queue, 0, sizeof evt_queue);
    evt_last = VmEvent{};
}
