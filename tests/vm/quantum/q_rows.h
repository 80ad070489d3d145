// Rows for the quantum opcodes: a program, the stack it must leave and the
// cells it must leave, run with a fixed quantum seed. The simulators keep
// their state across runs, so every row creates what it uses first.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "services/quantum/statevector.h"
#include "tests/vm/program_fixture.h"
#include "vm/isa/opcode_names.h"

namespace qt {

// The quantum opcodes, most of which have no English mnemonic to write them by.
inline const ProgItem SvInit = Op(OP_Q_SV_INIT), SvGate = Op(OP_Q_SV_GATE), SvMeasure = Op(OP_Q_SV_MEASURE),
                      SvProb = Op(OP_Q_SV_PROB), Frame = Op(OP_Q_FRAME_SAMPLE), SvExt = Op(OP_Q_SV_EXTEND),
                      SvOracle = Op(OP_Q_SV_ORACLE), SvDiffuse = Op(OP_Q_SV_DIFFUSE), SvTop = Op(OP_Q_SV_TOP),
                      SvBatch = Op(OP_Q_SV_BATCH);
inline const ProgItem TabInit = Op(OP_Q_NATIVE_INIT), TabGate = Op(OP_Q_NATIVE_GATE), TabBatch = Op(OP_Q_NATIVE_BATCH),
                      TabMeasure = Op(OP_Q_NATIVE_MEASURE), TabBit = Op(OP_Q_NATIVE_BIT),
                      TabPhase = Op(OP_Q_NATIVE_PHASE), SlInit = Op(OP_Q_SLICED_INIT), SlBatch = Op(OP_Q_SLICED_BATCH),
                      SlSync = Op(OP_Q_SLICED_SYNC), Export = Op(OP_Q_STATE_EXPORT), Import = Op(OP_Q_STATE_IMPORT);
inline const ProgItem ExtInit = Op(OP_Q_EXT_INIT), ExtGate = Op(OP_Q_EXT_GATE), ExtT = Op(OP_Q_EXT_T),
                      ExtP1 = Op(OP_Q_EXT_P1), ExtStats = Op(OP_Q_EXT_STATS), ExtMeasure = Op(OP_Q_EXT_MEASURE);
inline const ProgItem MpsInit = Op(OP_Q_MPS_INIT), MpsGate = Op(OP_Q_MPS_GATE), MpsCanon = Op(OP_Q_MPS_CANON),
                      MpsSample = Op(OP_Q_MPS_SAMPLE), MpsBond = Op(OP_Q_MPS_BOND), MpsLoad = Op(OP_Q_MPS_LOAD);
inline const ProgItem PackGate = Op(OP_Q_PACK_GATE), PackRowSum = Op(OP_Q_PACK_ROWSUM), PackScan = Op(OP_Q_PACK_SCAN),
                      PackBit = Op(OP_Q_PACK_BIT), PackRowMove = Op(OP_Q_PACK_ROWMOVE), PackBatch = Op(OP_Q_PACK_BATCH);
inline const ProgItem RuleScan = Op(OP_Q_RULE_SCAN), QtGate = Op(OP_Q_QUTRIT_GATE), QtRowMul = Op(OP_Q_QUTRIT_ROWMUL),
                      QtScan = Op(OP_Q_QUTRIT_SCAN), QtInner = Op(OP_Q_QUTRIT_INNER),
                      NegaCyclic = Op(OP_Q_POLY_MUL_NEGACYCLIC);

// A cell address well inside memory and away from the fixture's raw cells.
inline constexpr int32_t kBase = 20000;

struct QRow {
    std::string name;
    std::vector<ProgItem> items;
    std::vector<std::string> shown;
    std::vector<CellPreset> cells = {};
    std::vector<std::pair<int32_t, int32_t>> expect_cells = {};
};

inline std::string row_name(const testing::TestParamInfo<QRow>& info) { return info.param.name; }

// Runs items with the quantum generator reseeded from VANTEL_QSEED = seed.
inline ProgramResult run_seeded(ProgramSpec spec, const std::string& seed = "7") {
    spec.env.push_back({"VANTEL_QSEED", seed});
    sv_rng_s = 0;
    return run_program(spec);
}

// Well-mixed seeds: the generator's first draws from a small seed are small.
inline std::string seed_text(int k) { return std::to_string(0x9E3779B97F4A7C15ull * static_cast<uint64_t>(k)); }

inline void expect_row(const QRow& row) {
    ProgramSpec spec(row.items);
    spec.cells = row.cells;
    for (const auto& [addr, v] : row.expect_cells) spec.read_cells.push_back(addr);
    const ProgramResult r = run_seeded(spec);
    EXPECT_EQ(r.shown, row.shown) << r.err;
    for (std::size_t i = 0; i < row.expect_cells.size(); ++i) {
        ASSERT_LT(i, r.cells.size());
        EXPECT_EQ(cube_to_int(&r.cells[i]), row.expect_cells[i].second) << "cell " << row.expect_cells[i].first;
    }
}

// Cell presets for consecutive values from addr on.
inline std::vector<CellPreset> cells_from(int32_t addr, const std::vector<int32_t>& values) {
    std::vector<CellPreset> out;
    for (std::size_t i = 0; i < values.size(); ++i) out.emplace_back(addr + static_cast<int32_t>(i), values[i]);
    return out;
}

inline std::vector<ProgItem> join(std::vector<std::vector<ProgItem>> parts) {
    std::vector<ProgItem> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace qt
