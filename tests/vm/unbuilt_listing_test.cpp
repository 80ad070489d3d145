// Lists, family by family, the opcodes that still run the unbuilt handler,
// and fails for any opcode that has been declared built.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "vm/interp.h"

namespace {

// Opcodes declared built, as inclusive ranges. Each piece of work that builds
// handlers adds its ranges here.
const std::vector<std::pair<int32_t, int32_t>> kDeclaredBuilt = {
    {0, 26},                                                    // stack family
    {30, 30},   {41, 41},   {45, 46},   {59, 59},   {320, 320}, // no-ops in other families
    {547, 548}, {729, 729}, {740, 749}, {808, 809}, {816, 819}, {846, 849},
    {727, 727},                                                 // MACRO
    {81, 125},  {601, 609}, {613, 613}, {738, 739}, {752, 752}, // arith
    {162, 174}, {315, 323}, {470, 490},                         // cmp, type
    {657, 662}, {712, 719},                                     // trit (90..98 above)
    {27, 80},   {225, 248}, {306, 314}, {558, 569}, {594, 599}, // ctrl, exc, func, gen, dbg, mem
    {707, 707}, {730, 731}, {734, 735},
    {324, 337}, {441, 449}, {460, 460}, {760, 779}, {540, 557}, // io, sys, conc, lang
    {630, 656}, {663, 689},
    {338, 345}, {363, 365}, {461, 462}, {690, 692}, {736, 737}, {750, 750}, // str
    {270, 278}, {405, 415}, {751, 751}, {852, 852}, {875, 880}, {893, 893}, // ds
    {261, 269}, {450, 459}, {693, 695},                                     // db
    {710, 711}, {720, 726}, {728, 728},                                     // ctp
    {249, 260}, {297, 305}, {600, 600}, {620, 623},                         // file
    {390, 399}, {850, 851}, {857, 858}, {874, 874}, {288, 296},             // buf, pack
    {400, 404}, {416, 440}, {881, 889},                                     // aud
    {126, 161}, {860, 870},                                                 // stat, vec, img
    {820, 845}, {944, 945}, {463, 469}, {624, 629}, {696, 706}, {708, 709}, // v729, ntt, tml, cell
    {733, 733}, {890, 892}, {894, 899}, {904, 943},                         // q
    {346, 362}, {366, 369}, {732, 732}, {753, 759}, {788, 789}, {804, 805}, // fb
    {807, 807}, {810, 815}, {900, 903},
    {370, 389}, {853, 856}, {859, 859},                                     // net
    {491, 512}, {780, 787}, {800, 803}, {806, 806},                         // tls
    {175, 224}, {279, 287}, {513, 539}, {570, 593}, {610, 612}, {614, 619}, // hw, ffi, app, nlp
    {790, 799}, {871, 873},                                                 // dom, clip
};

bool declared_built(int32_t op) {
    for (const auto& [first, last] : kDeclaredBuilt)
        if (op >= first && op <= last) return true;
    return false;
}

TEST(VmUnbuiltListing, DeclaredOpcodesAreBuilt) {
    int unbuilt_total = 0;
    for (int f = 0; f < FAMILY_COUNT; ++f) {
        const OpFamily family = static_cast<OpFamily>(f);
        std::string line;
        for (int32_t op = 0; op < OPCODE_COUNT; ++op) {
            if (opcode_family(op) != family || opcode_is_built(op)) continue;
            line += ' ' + std::to_string(op);
            ++unbuilt_total;
            EXPECT_FALSE(declared_built(op)) << op << ' ' << opcode_name(op) << " is declared built";
        }
        if (!line.empty()) std::printf("unbuilt %-6s:%s\n", family_tag(family), line.c_str());
    }
    std::printf("unbuilt total: %d of %d\n", unbuilt_total, OPCODE_COUNT);
}

}  // namespace
