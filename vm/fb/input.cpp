// Pointer, key, event and input-method opcodes: they read what the host
// window (or any host) put into the input state of gfx/input_state.h.
#include <chrono>
#include <cstring>
#include <thread>

#include "core/strpool.h"
#include "gfx/input_state.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/fb/detail.h"
#include "vm/fb/fb.h"
#include "vm/isa/opcode_names.h"

using namespace fb_detail;

namespace {

void op_mouse_pos() {
    const int32_t x = mouse_x, y = mouse_y;
    cell_store(CELL_MOUSE_X, int_cube_of(x));
    cell_store(CELL_MOUSE_Y, int_cube_of(y));
    push_int(x);
    push_int(y);
}

void op_mouse_click() {
    const int32_t c = mouse_click;
    cell_store(CELL_MOUSE_CLICK, int_cube_of(c));
    push_int(c);
}

// Reported once: the key is taken in one step, so a press arriving between
// a read and a clear is never lost.
void op_key_pressed() {
    const int32_t k = key_pressed_take();
    cell_store(CELL_KEY, int_cube_of(k));
    push_int(k);
}

void op_evt_poll() {
    VmEvent e;
    push_int(vantel_evt_take(&e) ? e.type : 0);
}

// Waits for the next event. A host that has stopped the machine (vm_running
// cleared) ends the wait with 0, so a program waiting on a closed window ends.
void op_evt_wait() {
    VmEvent e;
    while (!vantel_evt_take(&e)) {
        if (vm_running == 0) {
            push_int(0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    push_int(e.type);
}

void op_evt_x() { push_int(vantel_evt_last().x); }
void op_evt_y() { push_int(vantel_evt_last().y); }
void op_evt_data() { push_int(vantel_evt_last().data); }

void op_key_dequeue() {
    int32_t k = 0;
    push_int(key_queue_take(&k) ? k : 0);
}

// A string handle on the stack, or 0 when the pool refuses it.
void push_new_string(const char* bytes, int64_t len) {
    const int32_t s = str_new(bytes, len);
    push_int(s < 0 ? 0 : s);
}

void op_text_dequeue() {
    // The length comes from the host: never read past the buffer.
    int32_t len = ime_committed_len;
    if (len > IME_COMMITTED_BYTES) len = IME_COMMITTED_BYTES;
    if (len <= 0) {
        push_new_string("", 0);
        return;
    }
    push_new_string(ime_committed, len);
    ime_committed_len = 0;
    ime_committed[0] = '\0';
}

void op_marked_text() { push_new_string(ime_marked, static_cast<int64_t>(strnlen(ime_marked, IME_MARKED_BYTES))); }

}  // namespace

VANTEL_FAMILY_PART(fb, input) {
    family.add(OP_MOUSE_POS, op_mouse_pos);
    family.add(OP_MOUSE_CLICK, op_mouse_click);
    family.add(OP_KEY_PRESSED, op_key_pressed);
    family.add(OP_EVT_POLL, op_evt_poll);
    family.add(OP_EVT_WAIT, op_evt_wait);
    family.add(OP_EVT_X, op_evt_x);
    family.add(OP_EVT_Y, op_evt_y);
    family.add(OP_EVT_DATA, op_evt_data);
    family.add(OP_KEY_DEQUEUE, op_key_dequeue);
    family.add(OP_TEXT_DEQUEUE, op_text_dequeue);
    family.add(OP_MARKED_TEXT, op_marked_text);
}
