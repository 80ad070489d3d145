// `vantelc test`: the headless desktop self-test arrives with the desktop shell.
#include <cstdio>

#include "toolchain/handovers.h"

int launch_selftest() {
    std::fprintf(stderr, "vantelc test: 데스크톱 자체 시험 아직 없음 (the headless desktop self-test `test` is not built yet)\n");
    return 1;
}
