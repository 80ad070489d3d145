// Random programs of data cubes and opcodes on a fresh machine. Only opcodes
// that touch no host resource take part: nothing reads or writes files,
// starts processes, opens sockets or windows, waits, or reads the console.
// A program runs for a bounded number of steps; the opcodes that run other
// opcodes stay under the shared nesting guard, and a timer ends a program
// whose nested runs would take too long. Nothing may crash, corrupt memory or
// leave undefined behaviour behind.
//
// Input: two bytes per program item. A first byte below 0xC0 makes, with the
// second, an opcode number (big-endian, modulo the opcode count; opcodes 729
// and up become the number and MACRO, as the assembler writes them); any
// other first byte makes an integer data cube (value_of). TMR_EXEC runs the
// program's cubes from a target as opcodes, data cubes included, so a data
// cube (or the number before MACRO) that reads as INDEX is skipped too:
// INDEX's hundredth out-of-range index ends the process, as it should in a
// real run, and a TMR_EXEC loop over such a cube gets there within one input.
#include <sys/time.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/core_state.h"
#include "core/cube.h"
#include "core/strpool.h"
#include "fuzz/fuzz_support.h"
#include "toolchain/decode_cache.h"
#include "vm/engine/interp.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

namespace {

constexpr int64_t kStepBudget = 20000;
constexpr int kTimerMs = 250;

// The machine runs with a small cell memory (the heap starting just below
// its end), as it does after someone shrank it: an opcode that walks every
// cell up to the end then takes milliseconds, not seconds. Cells above it
// are still reachable and grow the memory back, as they would then.
constexpr int32_t kMemCells = 30000;
constexpr int32_t kHeapTop = kMemCells - 100;

// Families that reach the host: console and files, processes and the system,
// sockets and TLS, windows and the framebuffer, sound output, images from
// files, the debugger prompt, threads, foreign calls, the clipboard, exit.
// The quantum simulator is left out too: a register size taken from a
// random operand costs seconds per opcode (it has its own tests).
constexpr std::string_view kHostFamilies[] = {"io",  "file", "sys", "net",  "tls",  "fb",  "hw",   "aud",
                                              "img", "dbg",  "ffi", "conc", "clip", "app", "exit", "q"};
// Members of the other families that still touch the host: files (cells,
// byte buffers, dictionaries), "cp" through the shell, and the array read
// that ends the process after its hundredth out-of-range index.
constexpr std::string_view kHostOpcodes[] = {"CELL_SAVE", "CELL_LOAD", "BUF_FILE_WRITE", "BUF_FILE_READ",
                                             "BACKUP",    "RESTORE",   "NDICT_LOAD_PSV", "INDEX"};

// Families whose opcodes do a fixed amount of work whatever their operands.
// The others may walk as many cells or elements as an operand says, and some
// (matrices, convolutions, joins, per-element subroutines) as many as the
// product of two or three operands: given counts of millions they run for
// minutes, which is what the program asked for and no fault, but it would
// stall the fuzzer. Such an opcode is passed over when one of the operands
// it may take is beyond its class's bound (a string handle is no count for
// the families that take strings). MACRO and EVAL are judged by the opcode
// they would run.
constexpr std::string_view kFixedCostFamilies[] = {"stack", "arith", "cmp", "trit", "type", "exc", "ctrl"};
constexpr std::string_view kProductCostFamilies[] = {"v729", "vec", "tml", "ntt", "db", "stat"};
constexpr std::string_view kStringFamilies[] = {"str", "buf", "ds", "nlp"};
constexpr int32_t kOperandsLooked = 6;

// Operands that are byte counts of host memory: a buffer's size, or an offset
// or index that a buffer grows to reach. A string handle (just above two
// thousand million) is no string there but a request for gigabytes, which a
// program may make and the machine grants, but which only measures the
// fuzzer's memory limit. They stay under kMaxBytes whatever the family.
struct SizeOperand {
    std::string_view opcode;
    int32_t place;  // from the top of the stack, 1-based
};
constexpr SizeOperand kSizeOperands[] = {{"BUF_NEW", 1}, {"BUF_WRITE", 1}, {"BUF_SETBYTE", 2}};
constexpr int32_t kMaxBytes = 1 << 20;

enum class Cost : uint8_t { fixed, linear, linear_strings, product };

// For each opcode, the stack place of its byte-count operand (0: none).
std::vector<int32_t> size_places() {
    std::vector<int32_t> places(OPCODE_COUNT, 0);
    for (int32_t op = 0; op < OPCODE_COUNT; ++op)
        for (const SizeOperand& s : kSizeOperands)
            if (s.opcode == OPCODE_TABLE[op].en) places[static_cast<size_t>(op)] = s.place;
    return places;
}

std::vector<Cost> opcode_costs() {
    auto in = [](std::string_view family, const auto& list) {
        for (std::string_view f : list)
            if (family == f) return true;
        return false;
    };
    std::vector<Cost> costs(OPCODE_COUNT, Cost::linear);
    for (int32_t op = 0; op < OPCODE_COUNT; ++op) {
        const std::string_view family = family_tag(opcode_family(op));
        Cost& c = costs[static_cast<size_t>(op)];
        if (in(family, kFixedCostFamilies)) c = Cost::fixed;
        if (in(family, kProductCostFamilies)) c = Cost::product;
        if (in(family, kStringFamilies)) c = Cost::linear_strings;
    }
    return costs;
}

// Whether the opcode op, about to run on the current stack, would be given an
// operand beyond what keeps it quick. first is the stack entry (from the top,
// 1-based) where its operands begin.
bool operands_too_large(const std::vector<Cost>& costs, const std::vector<int32_t>& sizes, int32_t op, int32_t first) {
    if (op < 0 || op >= OPCODE_COUNT) return false;
    if ((op == OP_MACRO || op == OP_EVAL) && first <= sp)
        return operands_too_large(costs, sizes, cube_to_int(&stack[sp - first]), first + 1);
    if (const int32_t place = sizes[static_cast<size_t>(op)]; place > 0 && first + place - 1 <= sp) {
        const int32_t bytes = cube_to_int(&stack[sp - (first + place - 1)]);
        if (bytes > kMaxBytes) return true;
    }
    const Cost cost = costs[static_cast<size_t>(op)];
    if (cost == Cost::fixed) return false;
    // Every cell of the harness's memory may be named, but a product of
    // counts stays small only with small counts.
    const int32_t bound = cost == Cost::product ? 256 : 2 * kMemCells;
    for (int32_t i = first; i < first + kOperandsLooked && i <= sp; ++i) {
        const int32_t v = cube_to_int(&stack[sp - i]);
        if (cost == Cost::linear_strings && str_valid(v)) continue;
        if (v > bound || v < -bound) return true;
    }
    return false;
}

// Which opcodes a program may hold; any other number in the input is skipped,
// so an input means the same program whatever the list holds.
std::vector<bool> quiet_opcodes() {
    std::vector<bool> quiet(OPCODE_COUNT, false);
    for (int32_t op = 0; op < OPCODE_COUNT; ++op) {
        if (!opcode_is_built(op)) continue;
        const std::string_view family = family_tag(opcode_family(op));
        const std::string_view name = OPCODE_TABLE[op].en;
        bool host = false;
        for (std::string_view f : kHostFamilies) host = host || family == f;
        for (std::string_view n : kHostOpcodes) host = host || name == n;
        quiet[static_cast<size_t>(op)] = !host;
    }
    return quiet;
}

// Integers worth meeting: small counts and indexes, cells of the static area
// and of the heap, the end of memory, string handles, opcode numbers at the
// edges, negative extremes. No large positive constants: as a count they
// would have an opcode walk the whole cell memory (seconds per opcode).
int32_t value_of(uint8_t kind, uint8_t b) {
    static constexpr int32_t kEdges[] = {INT32_MIN, -1,    0,     728,  729,       945,           946, -729,
                                         9841,      -9841, 20000, 5000, kMemCells, kMemCells - 1, 243, -2};
    switch (kind & 7) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 6: return static_cast<int8_t>(b);
        case 4: return MEM_LOW_CELLS + b;
        case 5: return kHeapTop - b;
        default: return kEdges[b % (sizeof kEdges / sizeof kEdges[0])];
    }
}

// Whether the cube, run as code by a nested run, is any opcode but the one
// that may end the process. (Other host opcodes met that way are rare and
// harmless here; skipping every data value that reads as one would take
// half the small integers out of the programs.)
bool may_run_as_code(const Cube& c) {
    const int32_t op = cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]);
    return std::string_view(OPCODE_TABLE[op].en) != "INDEX";
}

volatile sig_atomic_t timer_fired = 0;

void on_timer(int) {
    timer_fired = 1;
    running = 0;  // every loop that runs opcodes checks it
}

void arm_timer(int ms) {
    itimerval t{};
    t.it_value.tv_sec = ms / 1000;
    t.it_value.tv_usec = (ms % 1000) * 1000;
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dir();
    std::signal(SIGVTALRM, on_timer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<bool> quiet = quiet_opcodes();
    static const std::vector<Cost> costs = opcode_costs();
    static const std::vector<int32_t> sizes = size_places();
    if (size > 4096) return -1;
    fuzz_vm_reset();
    MEM_MAX = kMemCells;
    heap_ptr = kHeapTop;
    int32_t len = 0;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const uint8_t b0 = data[i], b1 = data[i + 1];
        if (b0 < 0xC0) {
            // Two bytes, big-endian, give the opcode number.
            const int32_t op = static_cast<int32_t>((static_cast<uint32_t>(b0) << 8 | b1) % OPCODE_COUNT);
            if (!quiet[static_cast<size_t>(op)]) continue;
            if (op < CUBE_OPCODE_LIMIT) {
                opcode_to_cube(&program[len++], op);
            } else {  // as the assembler writes them: the number, then MACRO
                int_to_cube(&program[len], op);
                if (!may_run_as_code(program[len])) continue;
                ++len;
                opcode_to_cube(&program[len++], OP_MACRO);
            }
        } else {
            int_to_cube(&program[len], value_of(b0, b1));
            if (may_run_as_code(program[len])) ++len;
        }
    }
    prog_len = len;
    precompile_program();

    timer_fired = 0;
    arm_timer(kTimerMs);
    running = 1;
    pc = 0;
    for (int64_t steps = 0; steps < kStepBudget && running && pc >= 0 && pc < prog_len; ++steps) {
        const Cube& c = program[pc];
        ++pc;
        if (c.layer == 1) continue;
        if (c.kind == 1) push(&c);
        else if (c.kind == 0) {
            const int32_t op = cube_to_opcode(c.t[0], c.t[1], c.t[2], c.t[3], c.t[4], c.t[5]);
            if (operands_too_large(costs, sizes, op, 1)) continue;
            exec_opcode(op);
        }
    }
    arm_timer(0);
    // What the program took is given back before the input ends: libFuzzer's
    // memory watch samples between inputs too, and memory still held then
    // would be charged to no input (an empty crash file) or to the next one.
    fuzz_vm_reset();
    fuzz_clear_dir();
    return 0;
}
