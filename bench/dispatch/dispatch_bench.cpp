// Dispatch overhead of exec_opcode: DUP then POP through the interpreter
// against the same two stack operations called directly (compare the times of
// the Direct and Exec pairs for the ratio), with profiling off and on; and
// push/pop against a plain 27-byte copy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

void seed_stack() {
    sp = 0;
    Cube c;
    int_to_cube(&c, 12345);
    push(&c);
}

void BM_DirectDupPop(benchmark::State& state) {
    seed_stack();
    Cube tmp;
    for (auto _ : state) {
        const Cube top = stack[sp - 1];
        push(&top);
        pop(&tmp);
        benchmark::DoNotOptimize(tmp);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectDupPop);

void BM_ExecDupPop(benchmark::State& state) {
    seed_stack();
    profile_mode = state.range(0);
    for (auto _ : state) {
        exec_opcode(OP_DUP);
        exec_opcode(OP_POP);
        benchmark::ClobberMemory();
    }
    profile_mode = 0;
}
BENCHMARK(BM_ExecDupPop)->ArgName("profile")->Arg(0)->Arg(1);

void BM_PushPop(benchmark::State& state) {
    sp = 0;
    Cube v, out;
    int_to_cube(&v, 777);
    for (auto _ : state) {
        push(&v);
        pop(&out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PushPop);

void BM_PlainCopy27(benchmark::State& state) {
    Cube v, out;
    int_to_cube(&v, 777);
    static Cube slot[2];
    for (auto _ : state) {
        std::memcpy(&slot[0], &v, sizeof(Cube));
        std::memcpy(&out, &slot[0], sizeof(Cube));
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainCopy27);

}  // namespace

BENCHMARK_MAIN();
