// The interpreter entry: profile count, trace line, one indexed call into the
// handler table, and the trace stack line at the common exit.
#include "vm/engine/interp.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "vm/ds/ds.h"
#include "vm/engine/file_table.h"
#include "vm/engine/records.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

// The further sources of multi-file families, found by file name.
#define VANTEL_PART(tag, part) VANTEL_FAMILY_PART(tag, part);
#include "family_parts.inc"
#undef VANTEL_PART

namespace {

// Each unbuilt opcode gets a thunk that knows its own number, so the handler
// signature stays argument-free for the built ones.
bool unbuilt_reported[OPCODE_COUNT];

void report_unbuilt(int32_t op) {
    if (unbuilt_reported[op]) return;
    unbuilt_reported[op] = true;
    std::fprintf(stderr, "[3진VM/TritVM] 미구현 명령 (unbuilt opcode): %d %s (%s)\n", op, opcode_name(op),
                 opcode_name_kr(op));
}

template <int32_t Op>
void unbuilt_handler() {
    report_unbuilt(Op);
}

template <std::size_t... I>
constexpr std::array<OpHandler, sizeof...(I)> make_unbuilt_table(std::index_sequence<I...>) {
    return {&unbuilt_handler<static_cast<int32_t>(I)>...};
}

constexpr std::array<OpHandler, OPCODE_COUNT> kUnbuilt = make_unbuilt_table(std::make_index_sequence<OPCODE_COUNT>{});

// Starts as all-unbuilt (constant-initialised, valid before any constructor
// runs); the families fill their slots while the program starts.
std::array<OpHandler, OPCODE_COUNT> handlers = kUnbuilt;

struct FamilyLoader {
    FamilyLoader() {
#define VANTEL_FAMILY_LOAD(tag)               \
    {                                         \
        FamilyRegistry family(OpFamily::tag); \
        vantel_family_##tag(family);          \
    }
        VANTEL_FAMILIES(VANTEL_FAMILY_LOAD)
#undef VANTEL_FAMILY_LOAD
#define VANTEL_PART(tag, part)                     \
    {                                              \
        FamilyRegistry family(OpFamily::tag);      \
        vantel_family_##tag##_part_##part(family); \
    }
#include "family_parts.inc"
#undef VANTEL_PART
    }
};
const FamilyLoader family_loader;

int32_t nested_depth = 0;
int32_t nested_runs = 0;      // NestedRun loops in progress
bool nested_stop = false;     // a nested run was refused: unwind them all
int64_t nested_refusals = 0;  // refusals this program run

// Once nothing nested is in progress, the next top-level opcode may nest again.
void lift_stop_when_outermost() {
    if (nested_depth == 0 && nested_runs == 0) nested_stop = false;
}

void trace_line(int32_t op) {
    // Wrapping subtraction: a jump may have left pc at INT32_MIN.
    const int32_t at = static_cast<int32_t>(static_cast<uint32_t>(pc) - 1u);
    const char* kr = opcode_name_kr(op);
    if (kr[0] == '?') std::fprintf(stderr, "[%03d] %-10s", at, opcode_name(op));
    else std::fprintf(stderr, "[%03d] %-10s (%s)", at, opcode_name(op), kr);
}

}  // namespace

void FamilyRegistry::add(int32_t op, OpHandler fn) {
    const bool valid = op >= 0 && op < OPCODE_COUNT && opcode_family(op) == family_ && fn != nullptr;
    if (!valid || handlers[static_cast<std::size_t>(op)] != kUnbuilt[static_cast<std::size_t>(op)]) {
        std::fprintf(stderr, "[3진VM/TritVM] 명령 등록 오류 (bad handler registration): family %s, opcode %d%s\n",
                     family_tag(family_), op, valid ? " (registered twice)" : "");
        std::abort();
    }
    handlers[static_cast<std::size_t>(op)] = fn;
}

void FamilyRegistry::add_range(int32_t first, int32_t last, OpHandler fn) {
    for (int32_t op = first; op <= last; ++op) add(op, fn);
}

void exec_opcode(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    if (profile_mode) [[unlikely]] {
        if (u < static_cast<uint32_t>(PROFILED_OPCODES)) ++opcode_counts[u];
    }
    if (trace_mode) [[unlikely]]
        trace_line(op);
    if (u < static_cast<uint32_t>(OPCODE_COUNT)) [[likely]]
        handlers[u]();
    // Tested again: a handler may have switched tracing on or off.
    if (trace_mode) [[unlikely]]
        trace_stack();
}

void nested_refuse(int32_t op) {
    ++nested_refusals;
    if (nested_refusals <= 3)
        std::fprintf(stderr,
                     "[3진VM/TritVM] 중첩 실행 한계 초과 (nested execution limit %d): 명령 %d 건너뜀 (skipped)\n",
                     NESTED_EXEC_LIMIT, op);
    nested_stop = true;
    lift_stop_when_outermost();
}

void exec_nested(int32_t op) {
    if (nested_stop) return;
    if (nested_depth >= NESTED_EXEC_LIMIT) {
        nested_refuse(op);
        return;
    }
    ++nested_depth;
    exec_opcode(op);
    --nested_depth;
    lift_stop_when_outermost();
}

NestedRun::NestedRun() { ++nested_runs; }

NestedRun::~NestedRun() {
    --nested_runs;
    lift_stop_when_outermost();
}

bool NestedRun::stopped() { return nested_stop; }

void vm_reset() {
    // First, while the run state still tells where the program ended: a file
    // it left open that loses written data on closing is reported.
    file_handles_reset();
    run_state_reset();
    records_reset();
    nested_refusals = 0;
    nested_stop = false;
    std::memset(unbuilt_reported, 0, sizeof unbuilt_reported);
    map_index_reset();
    ds_counters_reset();
}

bool opcode_is_built(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    return u < static_cast<uint32_t>(OPCODE_COUNT) && handlers[u] != kUnbuilt[u];
}

OpHandler opcode_handler(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    return u < static_cast<uint32_t>(OPCODE_COUNT) ? handlers[u] : nullptr;
}

OpHandler opcode_unbuilt_handler(int32_t op) {
    const uint32_t u = static_cast<uint32_t>(op);
    return u < static_cast<uint32_t>(OPCODE_COUNT) ? kUnbuilt[u] : nullptr;
}

void op_noop() {}
