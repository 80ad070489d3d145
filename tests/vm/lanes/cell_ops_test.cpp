// Single cubes and knowledge cells: records, fields, evidence, search, path,
// text form and cell files, as programs.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/file_size_limit.h"
#include "tests/vm/lanes/lane_rows.h"

namespace {

class CellOps : public testing::TestWithParam<LaneRow> {};
TEST_P(CellOps, Row) { expect_lane_row(GetParam()); }

// Records of a fresh machine start at 10000, 14 cells apart.
constexpr int32_t R0 = 10000, R1 = 10014;
const std::vector<ProgItem> kNew = {0, 0, "CELL_NEW", "POP"};

INSTANTIATE_TEST_SUITE_P(
    Cubes, CellOps,
    testing::Values(
        LaneRow{"cube_new_counts_up", {"CUBE_NEW", "CUBE_NEW"}, {"10000", "10001"}},
        LaneRow{"cube_new_clears_the_cell", {"CUBE_NEW", "CUBE_TOINT"}, {"0"}, ints_at(10000, {55})},
        // CUBE_SET pops v, k, addr and stores the sign of v.
        LaneRow{"cube_set_stores_sign", {kA, 2, -7, "CUBE_SET", kA, 2, "CUBE_GET", kA, "CUBE_TOINT"}, {"-1", "-9"}},
        LaneRow{"cube_set_tag_byte", {kA, 25, 5, "CUBE_SET", kA, 25, "CUBE_GET"}, {"1"}},
        LaneRow{"cube_get_out_of_range",
                {kA, 27, "CUBE_GET", kA, -1, "CUBE_GET", -1, 0, "CUBE_GET", kLast + 1, 0, "CUBE_GET"},
                {"0", "0", "0", "0"},
                ints_at(kA, {1})},
        LaneRow{"cube_set_outside_memory_writes_nothing",
                {-1, 0, 1, "CUBE_SET", kLast + 1, 0, 1, "CUBE_SET", kA, 27, 1, "CUBE_SET"},
                {},
                {},
                {},
                {{kA, 0}}},
        LaneRow{"cube_toint_outside_memory", {-3, "CUBE_TOINT", 2147483647, "CUBE_TOINT"}, {"0", "0"}},
        // New cubes and records never reach into the heap: with the heap lowered
        // to cell 10010 a record no longer fits, ten single cubes do.
        LaneRow{"record_refused_near_heap",
                {HEAP_TOP - 10011, "ALLOC", "POP", 0, 0, "CELL_NEW", "CUBE_NEW"},
                {"0", "10000"},
                {},
                {},
                {{10000 + 4, 0}}},
        LaneRow{"cube_refused_at_heap", {HEAP_TOP - 10001, "ALLOC", "POP", "CUBE_NEW", "CUBE_NEW"}, {"0", "0"}}),
    lane_row_name);

INSTANTIATE_TEST_SUITE_P(
    Records, CellOps,
    testing::Values(
        LaneRow{"cell_new_twice", {0, 0, "CELL_NEW", 0, 0, "셀생성"}, {"10000:cell", "10014:cell"}},
        LaneRow{"cell_new_initial_cells", kNew, {}, {}, {}, {{R0 + 1, -1}, {R0 + 3, -1}, {R0 + 4, 0}, {R0 + 13, 0}}},
        LaneRow{"neighbors_after_link",
                {0, 0, "CELL_NEW", "DUP", "CELL_NEIGHBORS", "SWAP", 0, "CELL_LINK", "CELL_NEIGHBORS"},
                {"0", "1"}},
        // CELL_SET pops v, field, a and pushes a back.
        LaneRow{"slot_fields_share_cells",
                kNew + std::vector<ProgItem>{R0, 16, 55, "CELL_SET", 0, "CELL_GET", R0, 17, -3, "CELL_SET", "POP", R0,
                                             1, "CELL_GET"},
                {"55", "-3"}},
        LaneRow{"header_byte_fields",
                kNew + std::vector<ProgItem>{R0, 113, "CELL_GET", R0, 110, 255, "CELL_SET", 110, "CELL_GET", R0, 12,
                                             "CELL_GET"},
                {"-2", "-1", "0"}},
        LaneRow{"link_fields",
                kNew + std::vector<ProgItem>{R0, 25, 777, "CELL_SET", 25, "CELL_GET", R0, 26, "CELL_GET"},
                {"777", "-1"},
                {},
                {},
                {{R0 + 2, 777}}},
        LaneRow{"unknown_field_changes_nothing",
                kNew + std::vector<ProgItem>{R0, 12, 5, "CELL_SET", "POP"},
                {},
                {},
                {},
                {{R0 + 4, 0}, {R0 + 1, -1}}},
        LaneRow{"invalid_record",
                {-5, 16, "CELL_GET", -5, "CELL_STATE", -5, "CELL_TRUST", -5, "CELL_DECIDE", kLast - 12,
                 "CELL_NEIGHBORS", -5, 0, 9, "CELL_SET", kLast - 12, 0, "CELL_LINK"},
                {"0", "-2", "0", "-2", "0", "-5", std::to_string(kLast - 12)}}),
    lane_row_name);

std::vector<ProgItem> evidence(int times) {
    std::vector<ProgItem> p = kNew;
    for (int i = 0; i < times; ++i) p = p + std::vector<ProgItem>{R0, 0, "CELL_EVID"};
    return p + std::vector<ProgItem>{R0, "CELL_TRUST", R0, "CELL_STATE", R0, "CELL_DECIDE"};
}

INSTANTIATE_TEST_SUITE_P(Evidence, CellOps,
                         testing::Values(LaneRow{"no_evidence", evidence(0), {"0", "0", "-2"}},
                                         LaneRow{"one_evidence", evidence(1), {"1", "0", "0"}},
                                         LaneRow{"three_evidence", evidence(3), {"3", "1", "1"}},
                                         // State -1 with no trust decides -1.
                                         LaneRow{"refuted_state",
                                                 kNew + std::vector<ProgItem>{R0, 103, -1, "CELL_SET", "CELL_DECIDE"},
                                                 {"-1"}}),
                         lane_row_name);

// Two records: R0 with slot 0 "hello world", R1 with slot 1 "xyz" and state 1.
std::vector<ProgItem> two_records() {
    return kNew + kNew +
           std::vector<ProgItem>{
               R0,  16, Str("hello world"), "CELL_SET", "POP", R1, 17, Str("xyz"), "CELL_SET", "POP", R1,
               103, 1,  "CELL_SET",         "POP"};
}

INSTANTIATE_TEST_SUITE_P(
    Search, CellOps,
    testing::Values(
        // CELL_SEARCH pops field, key.
        LaneRow{"text_in_slot_zero", two_records() + std::vector<ProgItem>{Str("o w"), 16, "CELL_SEARCH"}, {"10000"}},
        LaneRow{"text_in_slot_one", two_records() + std::vector<ProgItem>{Str("y"), 17, "CELL_SEARCH"}, {"10014"}},
        LaneRow{
            "empty_key_matches_any_text", two_records() + std::vector<ProgItem>{Str(""), 17, "CELL_SEARCH"}, {"10014"}},
        LaneRow{"text_not_found", two_records() + std::vector<ProgItem>{Str("zz"), 16, "CELL_SEARCH"}, {"-1"}},
        // A key that names no string is not a text to look for.
        LaneRow{"key_not_a_string", two_records() + std::vector<ProgItem>{5, 16, "CELL_SEARCH"}, {"-1"}},
        LaneRow{"header_byte",
                two_records() + std::vector<ProgItem>{1, 3, "CELL_SEARCH", -2, 13, "CELL_SEARCH"},
                {"10014", "10000"}},
        LaneRow{"field_out_of_range",
                two_records() + std::vector<ProgItem>{0, 24, "CELL_SEARCH", 0, -1, "CELL_SEARCH"},
                {"-1", "-1"}},
        LaneRow{"no_records", {0, 3, "CELL_SEARCH"}, {"-1"}},
        // Single cubes below the first whole record are not a record.
        LaneRow{"cubes_are_not_records", {"CUBE_NEW", "POP", 0, 3, "CELL_SEARCH"}, {"-1"}}),
    lane_row_name);

// Records at P0, P1, P2: link 1 of P0 -> P1, link 3 of P1 -> P2; other links -1.
constexpr int32_t P0 = 30000, P1 = 30014, P2 = 30028, P3 = 30042;
const std::vector<CellPreset> kPath = ints_at(P0 + 1, {P1, -1, -1}) + ints_at(P1 + 1, {-1, -1, P2}) +
                                      ints_at(P2 + 1, {-1, -1, -1}) + ints_at(P3 + 1, {-1, -1, -1});

INSTANTIATE_TEST_SUITE_P(
    Paths, CellOps,
    testing::Values(
        // CELL_PATH pops max_depth, target, start.
        LaneRow{"path_to_itself", {P0, P0, 5, "CELL_PATH"}, {"0"}, kPath},
        LaneRow{"path_two_links", {P0, P2, 5, "CELL_PATH"}, {"2"}, kPath},
        LaneRow{"path_unlinked", {P0, P3, 5, "CELL_PATH"}, {"-1"}, kPath},
        LaneRow{"path_links_are_one_way", {P2, P0, 5, "CELL_PATH"}, {"-1"}, kPath},
        LaneRow{"path_depth_limit", {P0, P2, 1, "CELL_PATH"}, {"-1"}, kPath},
        LaneRow{
            "path_depth_out_of_range_is_twenty", {P0, P2, 0, "CELL_PATH", P0, P2, 500, "CELL_PATH"}, {"2", "2"}, kPath},
        LaneRow{"path_from_outside_memory", {kLast, 5, 5, "CELL_PATH", -7, 5, 5, "CELL_PATH"}, {"-1", "-1"}}),
    lane_row_name);

INSTANTIATE_TEST_SUITE_P(
    TextForm, CellOps,
    testing::Values(
        LaneRow{"export_new_record",
                kNew + std::vector<ProgItem>{R0, "CELL_EXPORT"},
                {"'META:0000000000000-20000000000 TI:-1 OM:-1 TA:-1'"}},
        LaneRow{"export_with_texts",
                two_records() + std::vector<ProgItem>{R0, 24, 10014, "CELL_SET", "CELL_EXPORT", R1, "CELL_EXPORT"},
                {"'META:0000000000000-20000000000 TI:10014 OM:-1 TA:-1 D0:hello world'",
                 "'META:0001000000000-20000000000 TI:-1 OM:-1 TA:-1 D1:xyz'"}},
        LaneRow{"export_invalid_record", {-1, "CELL_EXPORT"}, {"''"}},
        LaneRow{"import_numbers", {Str("12 -3 x7"), "CELL_IMPORT"}, {"3"}, {}, {}, expect_ints(5000, {12, -3, 7})},
        LaneRow{"import_signs_and_lines",
                {Str("--5\n+8 - 9"), "셀문자열복원"},
                {"3"},
                {},
                {},
                expect_ints(5000, {-5, 8, 9})},
        LaneRow{"import_nothing", {Str("abc"), "CELL_IMPORT"}, {"0"}, ints_at(5000, {44}), {}, {{5000, 44}}},
        LaneRow{"import_invalid_handle", {5, "CELL_IMPORT"}, {"-1"}}),
    lane_row_name);

// ---- cell files ------------------------------------------------------------------

// A path of this test process (ctest runs cases in parallel processes).
std::string temp_path(const char* tag) { return "/tmp/vm_lanes_" + std::to_string(getpid()) + "_" + tag + ".cel"; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string le32(int32_t v) {
    std::string s;
    for (int b = 0; b < 4; ++b) s.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * b)) & 0xFF));
    return s;
}

// One record of a cell file: new header, links, two slot texts.
std::string file_record(const std::string& d0, const std::string& d1, int32_t link1 = -1) {
    std::string r(24, '\0');
    r[13] = static_cast<char>(-2);
    for (int32_t l : {link1, -1, -1}) r += le32(l) + le32(0);
    r += le32(static_cast<int32_t>(d0.size())) + d0;
    r += le32(static_cast<int32_t>(d1.size())) + d1;
    return r;
}

TEST(CellFiles, SaveThenLoadRestoresRecords) {
    const std::string path = temp_path("roundtrip");
    ProgramSpec spec;
    spec.items = two_records() + std::vector<ProgItem>{R0, 24, R1, "CELL_SET", "POP", R1, 0, "CELL_EVID", R0,
                                                       "CELL_EXPORT", R1, "CELL_EXPORT", Str(path), "CELL_SAVE",
                                                       // Change everything, add a third record, then load.
                                                       R0, 24, -1, "CELL_SET", "POP", R0, 16, 0, "CELL_SET", "POP", 0,
                                                       0, "CELL_NEW", "POP", Str(path), "CELL_LOAD", R0, "CELL_EXPORT",
                                                       R1, "CELL_EXPORT", "CUBE_NEW"};
    const ProgramResult r = run_program(spec);
    ASSERT_EQ(r.shown.size(), 7u) << r.err;
    EXPECT_EQ(r.shown[2], "2");  // saved
    EXPECT_EQ(r.shown[3], "2");  // loaded
    EXPECT_EQ(r.shown[4], r.shown[0]);
    EXPECT_EQ(r.shown[5], r.shown[1]);
    EXPECT_EQ(r.shown[0], "'META:0000000000000-20000000000 TI:10014 OM:-1 TA:-1 D0:hello world'");
    EXPECT_EQ(r.shown[6], "10028");  // mem_count = 10000 + 14 * 2

    const std::string bytes = read_file(path);
    EXPECT_EQ(bytes.substr(0, 8), "CEL1" + le32(2));
    EXPECT_EQ(bytes.size(), 8u + 2 * 56 + 11 + 3);
    std::remove(path.c_str());
}

struct LoadCase {
    std::string name;
    std::string file;                // written before the run; empty: no file at all
    std::vector<std::string> stack;  // CELL_LOAD, the exports of R0 and R1, then CUBE_NEW
};
inline void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
class CellLoad : public testing::TestWithParam<LoadCase> {};

TEST_P(CellLoad, Reads) {
    const LoadCase& c = GetParam();
    const std::string path = temp_path(c.name.c_str());
    std::remove(path.c_str());
    if (!c.file.empty()) write_file(path, c.file);
    ProgramSpec spec;
    // One record exists before the load: a refused file leaves it.
    spec.items = kNew + std::vector<ProgItem>{R0,          16, Str("before"), "CELL_SET", "POP",         Str(path),
                                              "CELL_LOAD", R0, "CELL_EXPORT", R1,         "CELL_EXPORT", "CUBE_NEW"};
    const ProgramResult r = run_program(spec);
    EXPECT_EQ(r.shown, c.stack) << r.err;
    std::remove(path.c_str());
}

const std::string kMeta = "META:0000000000000-20000000000";
const std::string kBefore = "'" + kMeta + " TI:-1 OM:-1 TA:-1 D0:before'";
// Cells never written read as a header of zero bytes and links of 0.
const std::string kBlank = "'META:000000000000000000000000 TI:0 OM:0 TA:0'";
INSTANTIATE_TEST_SUITE_P(
    Files, CellLoad,
    testing::Values(LoadCase{"missing_file", "", {"-1", kBefore, kBlank, "10014"}},
                    LoadCase{"wrong_magic", "CEL2" + le32(1) + file_record("a", "b"), {"-1", kBefore, kBlank, "10014"}},
                    LoadCase{"short_file", "CE", {"-1", kBefore, kBlank, "10014"}},
                    LoadCase{"missing_count", "CEL1" + std::string("\1\0", 2), {"-1", kBefore, kBlank, "10014"}},
                    // Loading drops the records (the cells keep their contents).
                    LoadCase{"no_records", "CEL1" + le32(0), {"0", kBefore, kBlank, "10000"}},
                    LoadCase{"two_records",
                             "CEL1" + le32(2) + file_record("a", "", 10014) + file_record("", "b"),
                             {"2", "'" + kMeta + " TI:10014 OM:-1 TA:-1 D0:a'",
                              "'" + kMeta + " TI:-1 OM:-1 TA:-1 D1:b'", "10028"}},
                    // The file ends inside the second record: only the first counts.
                    LoadCase{"truncated_second_record",
                             "CEL1" + le32(2) + file_record("a", "") + file_record("bb", "").substr(0, 50),
                             {"1", "'" + kMeta + " TI:-1 OM:-1 TA:-1 D0:a'", kBlank, "10014"}},
                    // A text longer than a file slot may carry is passed over; the next
                    // record is still read in step.
                    LoadCase{"overlong_text_skipped",
                             "CEL1" + le32(2) + file_record(std::string(70000, 'x'), "c") + file_record("next", ""),
                             {"2", "'" + kMeta + " TI:-1 OM:-1 TA:-1 D1:c'",
                              "'" + kMeta + " TI:-1 OM:-1 TA:-1 D0:next'", "10028"}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(CellFiles, SaveFailuresPushMinusOne) {
    ProgramSpec spec;
    // Not a string; a directory that does not exist; a device that refuses every write.
    spec.items = kNew + std::vector<ProgItem>{5,           "CELL_SAVE",      Str("/nonexistent-dir/x.cel"),
                                              "CELL_SAVE", Str("/dev/full"), "CELL_SAVE",
                                              5,           "CELL_LOAD"};
    EXPECT_EQ(run_program(spec).shown, (std::vector<std::string>{"-1", "-1", "-1", "-1"}));
}

// A save that runs out of room (a file-size limit stands in for a full disk)
// pushes -1 and leaves the file saved before as it was.
TEST(CellFiles, FailedSaveKeepsTheEarlierFile) {
    const std::string path = temp_path("keep");
    const std::string before = "CEL1" + le32(0);
    write_file(path, before);
    ProgramSpec spec;
    // One record with a long text: some 5000 bytes to save.
    spec.items =
        kNew + std::vector<ProgItem>{R0, 16, Str(std::string(5000, 't')), "CELL_SET", "POP", Str(path), "CELL_SAVE"};
    ProgramResult r;
    {
        FileSizeLimit limit(2048);  // room for the program, not for the save
        ASSERT_TRUE(limit.ok());
        r = run_program(spec);
    }
    EXPECT_EQ(r.shown, (std::vector<std::string>{"-1"}));
    EXPECT_EQ(read_file(path), before);
    std::remove(path.c_str());
}

}  // namespace
