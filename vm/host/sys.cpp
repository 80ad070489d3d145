// Time, sleep, environment, shell and process stubs.
//
// Clocks are the host's; sleeps block the interpreter for the whole time.
// SYSTEM and SYSTEM_CAP are the VM's own shell: the program's text goes to
// /bin/sh as it stands, and the output becomes a string.
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/strpool.h"
#include "platform/shell_run/shell_run.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr size_t kSystemMax = 8191;     // bytes of output SYSTEM keeps
constexpr size_t kSystemCapMax = 4095;  // bytes of the one read of SYSTEM_CAP

void op_time_now() { push_int(static_cast<int32_t>(static_cast<uint32_t>(time(nullptr)))); }

void op_time_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint32_t ms = static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
    push_int(static_cast<int32_t>(ms));
}

// Sleeps the whole time even when a signal interrupts the wait.
void sleep_for(time_t seconds, long nanos) {
    timespec left{seconds, nanos};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

void op_sleep_ms() {
    const int32_t ms = pop_int();
    if (ms >= 1 && ms <= 59999) sleep_for(ms / 1000, static_cast<long>(ms % 1000) * 1000000L);
}

void op_sleep_s() {
    const int32_t s = pop_int();
    if (s >= 1 && s <= 3599) sleep_for(s, 0);
}

// SPAWN: a "thread" is the target entered like a call on this interpreter.
void op_spawn() {
    const int32_t target = pop_int();
    rpush(pc);
    pc = target;
    push_int(target);
}

void op_key_poll() { push_int(0); }

void op_flush() { std::fflush(stdout); }

// The text of a live string operand, or false for anything else.
bool pop_string(std::string* out) {
    const int32_t h = pop_int();
    if (!str_valid(h)) return false;
    out->assign(str_ptr(h), static_cast<size_t>(str_len(h)));
    return true;
}

void op_env_get() {
    std::string name;
    const char* value = pop_string(&name) ? std::getenv(name.c_str()) : nullptr;
    if (value == nullptr) {
        push_int(-1);
        return;
    }
    push_int(str_new(value, std::char_traits<char>::length(value)));
}

void op_system() {
    std::string cmd;
    if (!pop_string(&cmd)) {
        push_int(-1);
        return;
    }
    char out[kSystemMax];
    long n = shell_capture(cmd.c_str(), out, sizeof out, nullptr);
    if (n < 0) n = 0;  // a command that cannot start gives an empty string
    while (n > 0 && out[n - 1] == '\n') --n;
    push_int(str_new(out, n));
}

void op_system_cap() {
    std::string cmd;
    if (!pop_string(&cmd)) {
        push_int(-1);
        return;
    }
    char out[kSystemCapMax];
    const long n = shell_capture(cmd.c_str(), out, sizeof out, nullptr);
    push_int(n < 0 ? -1 : str_new(out, n));
}

// Process, signal, pipe and terminal opcodes exist in the instruction set
// but are not offered: each reports failure and pops nothing.
void op_unavailable() { push_int(-1); }

}  // namespace

VANTEL_FAMILY(sys) {
    family.add(OP_TIME_NOW, op_time_now);
    family.add(OP_TIME_MS, op_time_ms);
    family.add(OP_SLEEP_MS, op_sleep_ms);
    family.add(OP_SLEEP_S, op_sleep_s);
    family.add(OP_SPAWN, op_spawn);
    family.add(OP_KEY_POLL, op_key_poll);
    family.add(OP_FLUSH, op_flush);
    family.add(OP_ENV_GET, op_env_get);
    family.add(OP_SYSTEM, op_system);
    family.add(OP_SYSTEM_CAP, op_system_cap);
    family.add_range(OP_PROC_FORK, OP_ENV_SET, op_unavailable);
}
