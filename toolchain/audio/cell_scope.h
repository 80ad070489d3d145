// A lazily mapped run of cells that stands in for the cell memory while a
// converter works, and gives the previous memory back when it goes.
#pragma once
#include <cstdint>

#include "core/cube.h"

class CellScope {
public:
    CellScope() = default;
    ~CellScope();
    CellScope(const CellScope&) = delete;
    CellScope& operator=(const CellScope&) = delete;

    // Maps `count` zero cells (1 .. INT32_MAX) and makes them `memory`, with
    // MEM_MAX = count. False, and nothing changed, when the mapping fails.
    bool take(int64_t count);

private:
    Cube* cells_ = nullptr;
    int64_t count_ = 0;
    Cube* saved_memory_ = nullptr;
    int32_t saved_max_ = 0;
};
