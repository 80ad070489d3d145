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

namespace qt {

// Opcodes by number (none of them but a few has an English name).
inline const ProgItem SvInit = Op(905), SvGate = Op(906), SvMeasure = Op(907), SvProb = Op(908),
                      Frame = Op(909), SvExt = Op(910), SvOracle = Op(911), SvDiffuse = Op(912),
                      SvTop = Op(913), SvBatch = Op(924);
inline const ProgItem TabInit = Op(914), TabGate = Op(915), TabBatch = Op(916), TabMeasure = Op(917),
                      TabBit = Op(926), TabPhase = Op(927), SlInit = Op(932), SlBatch = Op(933),
                      SlSync = Op(934), Export = Op(941), Import = Op(942);
inline const ProgItem ExtInit = Op(935), ExtGate = Op(936), ExtT = Op(937), ExtP1 = Op(938),
                      ExtStats = Op(939), ExtMeasure = Op(940);
inline const ProgItem MpsInit = Op(918), MpsGate = Op(919), MpsCanon = Op(920), MpsSample = Op(921),
                      MpsBond = Op(922), MpsLoad = Op(923);
inline const ProgItem PackGate = Op(895), PackRowSum = Op(896), PackScan = Op(897), PackBit = Op(898),
                      PackRowMove = Op(899), PackBatch = Op(904);
inline const ProgItem RuleScan = Op(925), QtGate = Op(928), QtRowMul = Op(929), QtScan = Op(930),
                      QtInner = Op(931), NegaCyclic = Op(943);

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
