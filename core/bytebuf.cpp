// Host byte buffers: 128 slots of zero-filled growable storage.
#include "core/bytebuf.h"

#include <cstdlib>
#include <cstring>

#include "core/reset_internal.h"

uint8_t* buf_data[BUF_SLOTS];
int32_t buf_len[BUF_SLOTS];
int32_t buf_cap[BUF_SLOTS];
bool buf_init_done = false;

namespace {
constexpr int32_t kDefaultCapacity = 4096;

void buf_tables_init() {
    if (buf_init_done) return;
    for (int32_t i = 0; i < BUF_SLOTS; ++i) {
        buf_data[i] = nullptr;
        buf_len[i] = 0;
        buf_cap[i] = 0;
    }
    buf_init_done = true;
}
}  // namespace

int32_t buf_alloc(int32_t size) {
    buf_tables_init();
    for (int32_t slot = 0; slot < BUF_SLOTS; ++slot) {
        if (buf_data[slot] != nullptr) continue;
        const int32_t cap = size > 0 ? size : kDefaultCapacity;
        void* p = std::calloc(static_cast<size_t>(cap), 1);
        if (p == nullptr) return -1;
        buf_data[slot] = static_cast<uint8_t*>(p);
        buf_len[slot] = 0;
        buf_cap[slot] = cap;
        return slot;
    }
    return -1;
}

void buf_free(int32_t handle) {
    buf_tables_init();
    if (handle < BUF_HANDLE_BASE || handle >= BUF_HANDLE_BASE + BUF_SLOTS) return;
    const int32_t slot = handle - BUF_HANDLE_BASE;
    if (buf_data[slot] == nullptr) return;
    std::free(buf_data[slot]);
    buf_data[slot] = nullptr;
    buf_len[slot] = 0;
    buf_cap[slot] = 0;
}

void buf_ensure(int32_t slot, int32_t need) {
    buf_tables_init();
    if (slot < 0 || slot >= BUF_SLOTS || buf_data[slot] == nullptr || buf_cap[slot] >= need) return;
    const int64_t old_cap = buf_cap[slot];
    const int64_t cap = buf_next_capacity(buf_cap[slot], need);
    if (cap < need) return;
    void* p = std::realloc(buf_data[slot], static_cast<size_t>(cap));
    if (p == nullptr) return;
    std::memset(static_cast<uint8_t*>(p) + old_cap, 0, static_cast<size_t>(cap - old_cap));
    buf_data[slot] = static_cast<uint8_t*>(p);
    buf_cap[slot] = static_cast<int32_t>(cap);
}

int32_t buf_next_capacity(int32_t cap, int32_t need) {
    int64_t c = cap > 0 ? cap : 1;
    while (c < need) c *= 2;   // need is an int32, so this ends below 2^32
    return c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
}

void buf_reset_for_tests() {
    buf_tables_init();
    for (int32_t slot = 0; slot < BUF_SLOTS; ++slot) buf_free(BUF_HANDLE_BASE + slot);
}
