// Input shared by the host window (producer), the VM's input and event
// opcodes and the desktop's frame tick (consumers). The window thread writes
// while the VM thread reads, so the scalars are relaxed atomics; the two rings
// publish an entry with a release store of the tail and are read after an
// acquire load of it; the press latches are taken whole under a lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "gfx/framebuffer.h"

// ---- pointer and keys -------------------------------------------------------
extern RelaxedAtomic<int32_t> mouse_x;  // client pixels, last position inside the window
extern RelaxedAtomic<int32_t> mouse_y;
extern RelaxedAtomic<int32_t> mouse_click;        // 1 while the left button is down
extern RelaxedAtomic<int32_t> key_pressed;        // virtual-key code of the last press, 0 after any release
extern RelaxedAtomic<int32_t> mouse_right_click;  // 1 while the right button is down
extern RelaxedAtomic<int32_t> mouse_scroll_dy;    // wheel notches since the last take: + away from the user
extern RelaxedAtomic<int32_t> vm_running;         // 1 at start; 0 once the window mode ends or the desktop quits

// Takes the last key press once: returns key_pressed and leaves 0, in one
// step, so a press that lands between a read and a clear is never lost.
int32_t key_pressed_take();
// Takes the wheel movement gathered so far and leaves 0.
int32_t mouse_scroll_take();
// The window's own close (the window manager's close button) while the
// desktop drives it: the desktop decides, since it may hold unsaved text.
// Set by the window; taken once (and left 0) by the desktop's frame.
extern RelaxedAtomic<int32_t> window_close_asked;
int32_t window_close_take();

// ---- presses latched between two frames --------------------------------------
// A quick click or a tap presses and releases between two frames of the
// desktop, so the button's level alone never shows it. The window records
// every press of the left (1) and right (3) buttons here, with where it
// happened, and the frame takes them: each press is seen once, even when the
// button is already up again. The latch also keeps when the first and the
// last of them happened, so a slow frame cannot stretch two quick clicks apart.
struct PointerPresses {
    int32_t count;     // presses since the last take (saturates at 0xFFFF)
    int32_t x, y;      // where the last of them happened
    int64_t first_at;  // input_clock_ns() at the first of them
    int64_t last_at;   // and at the last
};
// Monotonic nanoseconds: the clock press times are read on.
int64_t input_clock_ns();
// Latches a press that happens now, or at `at` (an input_clock_ns() time).
void mouse_press_latch(int button, int32_t x, int32_t y);
void mouse_press_latch(int button, int32_t x, int32_t y, int64_t at);
PointerPresses mouse_press_take(int button);

// ---- key queue: desktop key codes, 32 entries, holds at most 31 ---------------
inline constexpr int32_t KEY_QUEUE_SIZE = 32;
extern int32_t key_queue[KEY_QUEUE_SIZE];
extern std::atomic<int32_t> key_queue_head;  // next to take (written by the consumer only)
extern std::atomic<int32_t> key_queue_tail;  // next to fill (written by producers only)

// Appends a code; a full queue drops it (false).
bool key_queue_push(int32_t code);
// Takes the oldest code into *code; false when the queue is empty.
bool key_queue_take(int32_t* code);

// ---- event ring for VM programs ---------------------------------------------------
struct VmEvent {
    int32_t type;
    int32_t x, y;
    int32_t data;
    int32_t extra;  // a fifth value no consumer reads
    char text[64];  // always NUL-terminated
};
inline constexpr int32_t EVT_QUEUE_SIZE = 256;
extern VmEvent evt_queue[EVT_QUEUE_SIZE];
extern std::atomic<int32_t> evt_head;  // next to take (the VM side only)
extern std::atomic<int32_t> evt_tail;  // next to fill (vantel_evt_push only)

// Appends one event (text: first 63 bytes, NULL gives ""); dropped silently
// when the ring already holds 255.
void vantel_evt_push(int type, int x, int y, int data, int extra, const char* text);
// The VM side's take (EVT_POLL, EVT_WAIT): copies the oldest event into *out
// and into the last-event record, then frees its entry. False when empty.
bool vantel_evt_take(VmEvent* out);
// The event taken last (EVT_X, EVT_Y, EVT_DATA read it); all zero before any.
// Only the taking thread may read it.
const VmEvent& vantel_evt_last();

// ---- pointer mirror in VM memory ------------------------------------------------------
inline constexpr int32_t CELL_MOUSE_X = 49992;
inline constexpr int32_t CELL_MOUSE_Y = 49993;
inline constexpr int32_t CELL_MOUSE_CLICK = 49994;
inline constexpr int32_t CELL_KEY = 49995;
// Writes mouse_x, mouse_y, mouse_click into cells 49992..49994 as integers;
// nothing when memory is not mapped or MEM_MAX is below 49995.
void sync_mouse_to_memory();

// Back to the start state (all zero, vm_running 1, rings empty, no last
// event). For tests and for a host that starts over; not thread-safe.
void input_state_reset();
