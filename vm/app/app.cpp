// Chain, mail, exchange, packages and firmware: small application services.
//
// The chain is kept in heap records; mail goes out through the host's mail
// command or into an outbox of records in high memory; packages install and
// publish through npm against the local registry. Everything else answers
// with fixed results. Build and version control live in build.cpp.
#include <cstdio>
#include <string>

#include "core/memory.h"
#include "core/strpool.h"
#include "core/trits.h"
#include "platform/shell_run/shell_run.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr uint32_t kGolden = 2654435761u;  // 0x9E3779B1
constexpr int32_t kChainCells = 10;
constexpr int32_t kBlockCells = 5;
constexpr int32_t kSmartCells = 14;
constexpr int32_t kOutboxBelowTop = 300;  // slot i at MEM_MAX - 300 - 3i
constexpr int32_t kOutboxSlots = 30;
constexpr const char* kRegistry = "http://127.0.0.1:4873";

void drop(int n) {
    Cube c;
    for (int i = 0; i < n; ++i) pop(&c);
}

void store_int(int64_t addr, int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    cell_store(addr, c);
}

void push_text(const std::string& s) { push_int(str_new(s.data(), s.size())); }

// A string operand as the C string a command line sees (up to its first NUL);
// false when the value is not a live string.
bool text_of(int32_t h, std::string* out) {
    if (!str_valid(h)) return false;
    out->assign(str_ptr(h));
    return true;
}

// Runs a command line only when it fits its room whole: a command cut short
// could run something other than what was asked (a lost "&& npm publish"
// would report success for nothing). 1 for exit status 0, else -1.
int32_t run_fitting(const std::string& cmd, size_t room) {
    if (cmd.size() >= room) return -1;
    return shell_run(cmd.c_str()) == 0 ? 1 : -1;
}

int32_t hash_of_int(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return trit_hash_cube(&c);
}

// a*scale_a + b*scale_b + c in 32-bit wrapping arithmetic, popped c, b, a.
int32_t pop_mixed(uint32_t scale_a, uint32_t scale_b) {
    const uint32_t c = static_cast<uint32_t>(pop_int());
    const uint32_t b = static_cast<uint32_t>(pop_int());
    const uint32_t a = static_cast<uint32_t>(pop_int());
    return static_cast<int32_t>(a * scale_a + b * scale_b + c);
}

// ---- chain -----------------------------------------------------------------

void op_bc_init() {
    const int32_t c = heap_take(kChainCells);
    if (c != 0) {
        store_int(c, 0);
        store_int(static_cast<int64_t>(c) - 1, 0);
    }
    push_int(c);
}

void op_bc_block() {
    const int32_t data = pop_int();
    const int32_t chain = pop_int();
    const uint32_t height = static_cast<uint32_t>(cell_int(chain));
    const int32_t data_hash = str_valid(data) ? static_cast<int32_t>(static_cast<uint32_t>(data) * kGolden) : 0;
    const int32_t b = heap_take(kBlockCells);
    if (b == 0) {
        push_int(0);
        return;
    }
    const int32_t number = static_cast<int32_t>(height + 1u);
    store_int(b, number);
    store_int(static_cast<int64_t>(b) - 1, data_hash);
    store_int(static_cast<int64_t>(b) - 2, chain);
    store_int(chain, number);
    push_int(b);
}

void op_bc_hash() {
    const int32_t b = pop_int();
    const uint32_t number = static_cast<uint32_t>(cell_int(b));
    const uint32_t data_hash = static_cast<uint32_t>(cell_int(static_cast<int64_t>(b) - 1));
    push_int(static_cast<int32_t>(number * kGolden ^ data_hash));
}

void op_bc_height() {
    const int32_t chain = pop_int();
    Cube c = *mem_at(chain);
    push(&c);
}

void op_bc_tx() { push_int(hash_of_int(pop_mixed(729u, 9u))); }

void op_bc_balance() {
    const int32_t addr = pop_int();
    Cube c = mem_valid(addr) ? memory[addr] : memory[0];
    push(&c);
}

// Copies 14 cells from source into a new heap block (the cells above the new
// heap pointer); cells past the end of memory copy as 0.
void op_bc_smart() {
    const int32_t source = pop_int();
    if (!mem_valid(source) || heap_ptr <= kSmartCells) {
        push_int(-1);
        return;
    }
    Cube copy[kSmartCells];
    for (int32_t k = 0; k < kSmartCells; ++k) {
        const int64_t from = static_cast<int64_t>(source) + k;
        if (mem_valid(from)) copy[k] = memory[from];
        else int_to_cube(&copy[k], 0);
    }
    const int32_t top = heap_take(kSmartCells + 1);
    if (top == 0) {
        push_int(-1);
        return;
    }
    const int32_t base = top - kSmartCells;
    for (int32_t k = 0; k < kSmartCells; ++k) cell_store(static_cast<int64_t>(base) + k, copy[k]);
    push_int(base);
}

void op_bc_call() {
    drop(1);
    const int32_t target = pop_int();
    rpush(pc);  // a full return stack reports and saves nothing; the jump stays
    pc = target;
}

void op_contract_call() {
    Cube arg;
    pop(&arg);
    drop(1);
    const int32_t addr = pop_int();
    if (!mem_valid(addr)) {
        push_int(-1);
        return;
    }
    push(&arg);
    rpush(pc);
    pc = addr;
}

// ---- mail ------------------------------------------------------------------

int64_t outbox_slot(int32_t i) { return static_cast<int64_t>(MEM_MAX) - kOutboxBelowTop - 3 * i; }

// The outbox is the 30 three-cell slots MAIL_LIST reads, filled from the top;
// a slot is taken while its recipient cell is not 0. A full outbox refuses.
void op_mail_send() {
    const int32_t body = pop_int();
    const int32_t subject = pop_int();
    const int32_t recipient = pop_int();
    if (!str_valid(recipient) || static_cast<int64_t>(mem_count) + 14 >= MEM_MAX) {
        push_int(-1);
        return;
    }
    int32_t slot = 0;
    while (slot < kOutboxSlots && cell_int(outbox_slot(slot)) != 0) ++slot;
    if (slot == kOutboxSlots) {
        push_int(-1);
        return;
    }
    const int64_t base = outbox_slot(slot);
    store_int(base, recipient);
    store_int(base + 1, subject);
    store_int(base + 2, body);
    mem_count += 3;
    push_int(1);
}

void op_mail_send2() {
    const int32_t body = pop_int();
    const int32_t subject = pop_int();
    const int32_t recipient = pop_int();
    std::string b, s, r;
    if (!text_of(body, &b) || !text_of(subject, &s) || !text_of(recipient, &r) || !shell_safe(b.c_str()) ||
        !shell_safe(s.c_str()) || !shell_safe(r.c_str())) {
        push_int(-1);
        return;
    }
    push_int(run_fitting("echo '" + b + "' | mail -s '" + s + "' '" + r + "' 2>/dev/null", 4096));
}

void op_mail_list() {
    drop(1);
    int32_t count = 0;
    for (int32_t i = 0; i < kOutboxSlots; ++i)
        if (cell_int(outbox_slot(i)) != 0) ++count;
    push_int(MEM_MAX - kOutboxBelowTop);
    push_int(count);
}

// ---- packages, firmware, exchange --------------------------------------------

// "ignored, string -> 1 or -1" when Ignored is 1; "string -> 1 or -1" when 0.
template <int Ignored>
void op_valid_string() {
    drop(Ignored);
    push_int(str_valid(pop_int()) ? 1 : -1);
}

void op_pkg_list() { push_text("vantelc@10.1.0\nmorunc_high@10.1.0"); }

void op_pkg_search() {
    std::string q;
    if (!text_of(pop_int(), &q)) {
        push_int(-1);
        return;
    }
    char line[128];
    std::snprintf(line, sizeof line, "search:%s → 0 results", q.c_str());
    push_text(line);
}

template <int Pops>
void op_fixed_text_impl(const char* text) {
    drop(Pops);
    push_text(text);
}

void op_pkg_version() { op_fixed_text_impl<1>("10.1.0"); }
void op_fw_geo() { op_fixed_text_impl<1>("KR"); }
void op_mail_read() { op_fixed_text_impl<2>(""); }
void op_exchange_book() { op_fixed_text_impl<0>("bid:0 ask:0 last:0"); }
void op_pkg_deps() { op_fixed_text_impl<1>("(no dependencies)"); }
void op_pkg_version2() { op_fixed_text_impl<1>("1.0.0"); }

template <int Pops, int32_t Value>
void op_const() {
    drop(Pops);
    push_int(Value);
}

// "-> heap_ptr, 0": an empty list at the heap pointer.
template <int Pops>
void op_empty_list() {
    drop(Pops);
    push_int(heap_ptr);
    push_int(0);
}

void op_blockchain_tx() {
    char text[32];
    std::snprintf(text, sizeof text, "tx_%lx", static_cast<unsigned long>(hash_of_int(pop_mixed(729u, 9u))));
    push_text(text);
}

void op_exchange_order() { push_int(hash_of_int(pop_mixed(10000u, 100u))); }

void op_exchange_cancel() { push_int(pop_int() > 0 ? 1 : -1); }

void op_pkg_install2() {
    std::string name;
    if (!text_of(pop_int(), &name) || !shell_safe(name.c_str())) {
        push_int(-1);
        return;
    }
    push_int(run_fitting("npm install @vantel/" + name + " --registry " + kRegistry + " 2>/dev/null", 512));
}

void op_pkg_publish() {
    std::string folder;
    if (!text_of(pop_int(), &folder) || !shell_safe(folder.c_str())) {
        push_int(-1);
        return;
    }
    push_int(run_fitting("cd '" + folder + "' && npm publish --registry " + kRegistry + " 2>/dev/null", 512));
}

}  // namespace

VANTEL_FAMILY(app) {
    family.add(OP_BC_INIT, op_bc_init);
    family.add(OP_BC_BLOCK, op_bc_block);
    family.add(OP_BC_HASH, op_bc_hash);
    family.add(OP_MAIL_SEND, op_mail_send);
    family.add(OP_BC_HEIGHT, op_bc_height);
    family.add(OP_BC_TX, op_bc_tx);
    family.add(OP_BC_BALANCE, op_bc_balance);
    family.add(OP_BC_SMART, op_bc_smart);
    family.add(OP_BC_CALL, op_bc_call);
    family.add(OP_PKG_INSTALL, op_valid_string<1>);
    family.add(OP_PKG_REMOVE, op_valid_string<0>);
    family.add(OP_PKG_LIST, op_pkg_list);
    family.add(OP_PKG_SEARCH, op_pkg_search);
    family.add(OP_PKG_VERSION, op_pkg_version);
    family.add(OP_FW_RESET, op_const<0, 1>);
    family.add(OP_FW_LIST, op_empty_list<0>);
    family.add(OP_BLOCKCHAIN_TX, op_blockchain_tx);
    family.add(OP_FW_GEO, op_fw_geo);
    family.add(OP_MAIL_SEND2, op_mail_send2);
    family.add(OP_MAIL_CONNECT, op_const<2, 1>);
    family.add(OP_CONTRACT_CALL, op_contract_call);
    family.add(OP_MAIL_RECV, op_const<3, 0>);
    family.add(OP_MAIL_LIST, op_mail_list);
    family.add(OP_MAIL_READ, op_mail_read);
    family.add(OP_EXCHANGE_ORDER, op_exchange_order);
    family.add(OP_EXCHANGE_CANCEL, op_exchange_cancel);
    family.add(OP_EXCHANGE_BOOK, op_exchange_book);
    family.add(OP_PKG_INSTALL2, op_pkg_install2);
    family.add(OP_PKG_DEPS, op_pkg_deps);
    family.add(OP_PKG_VERSION2, op_pkg_version2);
    family.add(OP_PKG_LIST2, op_empty_list<0>);
    family.add(OP_PKG_LOCK, op_valid_string<0>);
    family.add(OP_PKG_PUBLISH, op_pkg_publish);
    family.add(OP_PKG_DEPS2, op_empty_list<1>);
    family.add(OP_REGISTRY_PUSH, op_valid_string<1>);
    family.add(OP_REGISTRY_PULL, op_valid_string<1>);
}
