// Threads, channels and asynchronous operations.
//
// There are no host threads here: a "thread" or an async body is entered like
// a call on the one interpreter, and channels and promises are small records
// of whole cubes taken from the top of the heap.
//
// Channel record at B: B read index, B-1 write index, B-2 capacity, B-3 count
// of queued values, B-4-i slot i. Promise record at P: P state (0 pending,
// 1 resolved), P-1 value, P-2 reserved.
//
// Records come from heap_take, so an exhausted heap refuses them (one "[MAP]"
// line, address 0). Records are read back at whatever address the program
// passes: addresses are formed in 64 bits, reads outside memory are answered
// by mem_at, writes outside memory are skipped, and a capacity that is not
// positive makes the channel opcodes refuse (-1) rather than divide by zero
// or step into other records.
#include <cstdint>

#include "core/memory.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr int32_t kDefaultCapacity = 16;

void op_thread() {
    const int32_t target = pop_int();
    rpush(pc);
    pc = target;
}

void op_channel() {
    int32_t cap = pop_int();
    if (cap <= 0) cap = kDefaultCapacity;
    const int32_t b = heap_take64(static_cast<int64_t>(cap) + 4);
    if (b != 0) {
        Cube c;
        cell_store(b, *int_to_cube(&c, 0));
        cell_store(int64_t{b} - 1, c);
        cell_store(int64_t{b} - 3, c);
        cell_store(int64_t{b} - 2, *int_to_cube(&c, cap));
    }
    push_int(b);
}

// The fields of a channel record read from the program's address.
struct Channel {
    int64_t base;
    int64_t capacity;
    int64_t count;

    explicit Channel(int32_t b) : base(b), capacity(cell_int(base - 2)), count(cell_int(base - 3)) {}
    // A stored index reduced into 0..capacity-1 (capacity > 0).
    int64_t index_at(int64_t cell) const {
        const int64_t i = cell_int(cell) % capacity;
        return i < 0 ? i + capacity : i;
    }
    void set_int(int64_t cell, int64_t v) const {
        Cube c;
        cell_store(cell, *int_to_cube(&c, static_cast<int32_t>(v)));
    }
};

void op_ch_send() {
    Cube v;
    pop(&v);
    const Channel ch(pop_int());
    if (ch.capacity <= 0 || ch.count >= ch.capacity) {
        push_int(-1);
        return;
    }
    const int64_t w = ch.index_at(ch.base - 1);
    cell_store(ch.base - 4 - w, v);
    ch.set_int(ch.base - 1, (w + 1) % ch.capacity);
    ch.set_int(ch.base - 3, ch.count + 1);
    push_int(1);
}

void op_ch_recv() {
    const Channel ch(pop_int());
    if (ch.capacity <= 0 || ch.count <= 0) {
        push_int(-1);
        return;
    }
    const int64_t r = ch.index_at(ch.base);
    const Cube v = *mem_at(ch.base - 4 - r);
    ch.set_int(ch.base, (r + 1) % ch.capacity);
    ch.set_int(ch.base - 3, ch.count - 1);
    push(&v);
}

// ASYNC: the body is entered with its return address and then the promise
// on the return stack, and finds the promise on top of the data stack too.
// A refused record enters nothing.
void op_async() {
    const int32_t target = pop_int();
    const int32_t p = heap_take(3);
    if (p != 0) {
        Cube zero;
        int_to_cube(&zero, 0);
        cell_store(p, zero);
        cell_store(int64_t{p} - 1, zero);
        rpush(pc);
        rpush(p);
        pc = target;
    }
    push_int(p);
}

void op_await() {
    const int64_t p = pop_int();
    const Cube v = *mem_at(p - 1);
    push(&v);
}

void op_promise_resolve() {
    Cube v;
    pop(&v);
    const int64_t p = pop_int();
    Cube one;
    cell_store(p, *int_to_cube(&one, 1));
    cell_store(p - 1, v);
    push_int(1);
}

}  // namespace

VANTEL_FAMILY(conc) {
    family.add(OP_THREAD, op_thread);
    family.add(OP_CHANNEL, op_channel);
    family.add(OP_CH_SEND, op_ch_send);
    family.add(OP_CH_RECV, op_ch_recv);
    family.add(OP_ASYNC, op_async);
    family.add(OP_AWAIT, op_await);
    family.add(OP_PROMISE_RESOLVE, op_promise_resolve);
    family.add(OP_MUTEX, op_noop);
    family.add(OP_MUTEX_UNLOCK, op_noop);
}
