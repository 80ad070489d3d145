#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ndict.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "tests/core/core_fixture.h"

namespace {

using CoreStrPool = CoreTest;
using CoreStrPoolDeathTest = CoreTest;

int32_t make_str(const std::string& s) { return str_new(s.data(), static_cast<int32_t>(s.size())); }

TEST_F(CoreStrPool, CreateAndRead) {
    const int32_t a = make_str("안녕 hello");
    EXPECT_EQ(a, 2147000000);
    const int32_t e = str_new("", 0);
    EXPECT_EQ(e, 2147000001);
    EXPECT_EQ(str_len(e), 0);
    EXPECT_STREQ(str_ptr(e), "");
    EXPECT_STREQ(str_ptr(a), "안녕 hello");
    EXPECT_EQ(str_len(a), 12);
    EXPECT_EQ(str_pool_ptr, 13 + 1);

    for (int32_t bad : {2146999999, 2147000000 + str_count, -1, 0, INT32_MAX}) {
        EXPECT_EQ(str_len(bad), 0) << bad;
        EXPECT_STREQ(str_ptr(bad), "") << bad;
    }
    char buf[6];
    str_to_cstr(a, buf, 1);
    EXPECT_STREQ(buf, "");
    str_to_cstr(a, buf, 4);
    EXPECT_EQ(std::string(buf), "안");
    str_to_cstr(2146999999, buf, 6);
    EXPECT_STREQ(buf, "");
}

TEST_F(CoreStrPool, NegativeLengthIsRefusedQuietly) {
    str_fail_streak = 7;
    EXPECT_EQ(str_new("abc", -1), -1);
    EXPECT_EQ(str_new("abc", INT32_MIN), -1);
    EXPECT_EQ(str_count, 0);
    EXPECT_EQ(str_pool_ptr, 0);
    EXPECT_EQ(str_fail_streak, 7);  // not a pool failure
}

// Roots: every cell written, wherever it lies (cells 0..max(mem_count,
// 60000) - 1 and heap_ptr.. always), on both roads; a kept handle is
// renumbered with its string.
TEST_F(CoreStrPool, CollectorKeepsEveryWrittenCell) {
    const int64_t cells[] = {0, 59999, 60000, 65535, 65536, 1000000, 100000000, 143899999, 143900000, 143999999};
    for (bool reference : {true, false}) {
        for (int64_t cell : cells) {
            core_test_reset();
            str_use_reference_road(reference);
            make_str("dropped");
            const int32_t h = make_str("kept");
            int_to_cube(mem_at(cell), h);
            str_gc();
            EXPECT_EQ(str_count, 1) << cell << " reference " << reference;
            EXPECT_EQ(cube_to_int(mem_at(cell)), STR_HANDLE_BASE) << cell;
            EXPECT_STREQ(str_ptr(STR_HANDLE_BASE), "kept") << cell;
            str_use_reference_road(false);
        }
    }
    // The roots only grow: a cell left behind by a lower mem_count or a
    // higher heap_ptr, and a cell written through the record's range form,
    // still keep their strings.
    core_test_reset();
    make_str("dropped");
    const int32_t h1 = make_str("above mem_count"), h2 = make_str("below heap_ptr"), h3 = make_str("noted");
    mem_count = 2000000;
    int_to_cube(mem_at(1999999), h1);
    mem_count = 10000;
    heap_ptr = 143800000;
    int_to_cube(mem_at(143800000), h2);
    heap_ptr = 143900000;
    mem_note_written_range(50000000, 50000001);
    int_to_cube(memory + 50000000, h3);
    str_gc();
    EXPECT_EQ(str_count, 3);
    EXPECT_STREQ(str_ptr(cube_to_int(mem_at(1999999))), "above mem_count");
    EXPECT_STREQ(str_ptr(cube_to_int(mem_at(143800000))), "below heap_ptr");
    EXPECT_STREQ(str_ptr(cube_to_int(mem_at(50000000))), "noted");
}

TEST_F(CoreStrPool, CollectorRenumbersRoots) {
    std::vector<int32_t> h;
    for (int i = 0; i < 6; ++i) h.push_back(make_str("s" + std::to_string(i)));
    // String 0 is dropped. Cell 20000 holds string 1 as a tagged cube.
    Cube tagged = make_int(h[1]);
    tagged.type = -1;
    tagged.kind = -2;
    *mem_at(20000) = tagged;
    // A plain integer computed by a program that equals a live handle.
    int_to_cube(mem_at(20001), 2147000003);
    // A TFloat whose trits read as string 4's handle: keeps it, is not rewritten.
    Cube f = make_int(h[4]);
    f.type = 2;
    f.kind = 0;
    *mem_at(143950000) = f;
    Cube g = make_int(h[4]);
    g.layer = -1;
    *mem_at(143950001) = g;
    // A local held across the collection.
    int32_t local = h[5];
    StrPin pin(local);
    int32_t twice = h[5];
    StrPin pin2(twice);
    StrPin pin3(twice);  // the same local pinned twice is renumbered once

    str_gc();
    EXPECT_EQ(str_count, 4);  // strings 1, 3, 4, 5
    EXPECT_EQ(cube_to_int(mem_at(20000)), 2147000000);
    EXPECT_EQ(mem_at(20000)->layer, 0);
    EXPECT_EQ(mem_at(20000)->type, 1);
    EXPECT_EQ(mem_at(20000)->kind, 1);
    EXPECT_STREQ(str_ptr(2147000000), "s1");
    EXPECT_EQ(cube_to_int(mem_at(20001)), 2147000001);
    EXPECT_STREQ(str_ptr(2147000001), "s3");
    EXPECT_TRUE(same_bytes(*mem_at(143950000), f));
    EXPECT_TRUE(same_bytes(*mem_at(143950001), g));
    EXPECT_STREQ(str_ptr(2147000002), "s4");
    EXPECT_EQ(local, 2147000003);
    EXPECT_EQ(twice, 2147000003);
    EXPECT_STREQ(str_ptr(local), "s5");
    EXPECT_EQ(str_pool_ptr, 4 * 3);
}

// Survivors scattered over the groups of eight the collector reads its
// marks by (none, one, all of a group; the first and last strings; a tail
// shorter than a group) keep their order, text and knowledge, and every
// other string is freed.
TEST_F(CoreStrPool, CollectorKeepsSurvivorsWhereverTheyLie) {
    const std::string hangul = "\xED\x95\x9C";
    auto text = [&](int i) { return (i % 5 == 0 ? hangul : "s") + std::to_string(i); };
    auto kept = [](int i) { return i == 0 || i == 60 || i % 7 == 3 || (i >= 16 && i < 24) || i == 59; };
    std::vector<int32_t> h;
    for (int i = 0; i < 61; ++i) h.push_back(make_str(text(i)));
    int32_t cell = 20000;
    std::vector<int> survivors;
    for (int i = 0; i < 61; ++i) {
        if (!kept(i)) continue;
        int_to_cube(mem_at(cell++), h[static_cast<size_t>(i)]);
        survivors.push_back(i);
    }
    const int64_t freed = gc_freed;
    str_gc();
    ASSERT_EQ(str_count, static_cast<int32_t>(survivors.size()));
    EXPECT_EQ(gc_freed - freed, 61 - static_cast<int64_t>(survivors.size()));
    for (size_t k = 0; k < survivors.size(); ++k) {
        const int32_t handle = STR_HANDLE_BASE + static_cast<int32_t>(k);
        EXPECT_EQ(cube_to_int(mem_at(20000 + static_cast<int32_t>(k))), handle) << survivors[k];
        EXPECT_EQ(str_ptr(handle), text(survivors[k]));
        EXPECT_EQ(str_one_byte_chars(handle), survivors[k] % 5 != 0) << survivors[k];
    }
}

// Dictionary values are roots: a string kept only as a value survives and is
// renumbered; values that are not live handles are left alone.
TEST_F(CoreStrPool, CollectorKeepsAndRenumbersDictionaryValues) {
    const int32_t dropped = make_str("gone");
    const int32_t kept = make_str("v");
    const int32_t later = make_str("w");
    NDict* d = nd_get(nd_new());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(nd_set(d, "k", 1, static_cast<uint32_t>(kept)), 1);
    ASSERT_EQ(nd_set(d, "n", 1, 7u), 1);
    ASSERT_EQ(nd_set(d, "stale", 5, static_cast<uint32_t>(later + 100)), 1);
    (void)dropped;

    str_gc();
    EXPECT_EQ(str_count, 1);  // only "v": "gone" and "w" have no root
    uint32_t value = 0;
    ASSERT_EQ(nd_find(d, "k", 1, &value), 1);
    EXPECT_EQ(static_cast<int32_t>(value), 2147000000);
    EXPECT_STREQ(str_ptr(static_cast<int32_t>(value)), "v");
    ASSERT_EQ(nd_find(d, "n", 1, &value), 1);
    EXPECT_EQ(value, 7u);
    ASSERT_EQ(nd_find(d, "stale", 5, &value), 1);
    EXPECT_EQ(static_cast<int32_t>(value), later + 100);
}

TEST_F(CoreStrPool, RegisteredRangesAndProtection) {
    Cube stack[4];
    int32_t sp = 0;
    gc_root_add(stack, &sp);
    const int32_t a = make_str("a"), b = make_str("b"), c = make_str("c");
    int_to_cube(&stack[0], c);
    int_to_cube(&stack[1], b);  // above the live count: not a root
    sp = 1;
    str_protect_count = 1;  // string "a" is always kept
    str_gc();
    gc_root_remove(stack);
    EXPECT_EQ(str_count, 2);
    EXPECT_STREQ(str_ptr(a), "a");
    EXPECT_EQ(cube_to_int(&stack[0]), 2147000001);
    EXPECT_STREQ(str_ptr(2147000001), "c");
    EXPECT_EQ(cube_to_int(&stack[1]), b);  // untouched
    EXPECT_EQ(str_protect_count, 1);
    EXPECT_EQ(gc_root_count(), 0);
}

TEST_F(CoreStrPool, FailuresCountUpAndEnvironmentKeepsTheProcess) {
    testing::internal::CaptureStderr();
    for (int i = 1; i <= 49; ++i) ASSERT_EQ(str_new("x", 1073741824), -1) << i;
    EXPECT_EQ(str_fail_streak, 49);
    setenv("VANTEL_NO_STREXIT", "1", 1);
    EXPECT_EQ(str_new("x", 1073741824), -1);
    EXPECT_EQ(str_new("x", 1073741824), -1);
    unsetenv("VANTEL_NO_STREXIT");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[STR] 풀한계(성장 상한 도달)! count=0/2097152 pool=0/33554432 len=1073741824 gc_runs=1 "
                       "gc_freed=0 streak=1\n"),
              std::string::npos);
    EXPECT_EQ(err.find("풀고갈"), std::string::npos);
    EXPECT_EQ(str_fail_streak, 51);
    EXPECT_EQ(make_str("ok"), 2147000000);  // a success ends the streak
    EXPECT_EQ(str_fail_streak, 0);
}

TEST_F(CoreStrPoolDeathTest, FiftiethFailureExits42) {
    unsetenv("VANTEL_NO_STREXIT");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 49; ++i)
                if (str_new("x", 1073741824) != -1) std::exit(3);
            str_new("x", 1073741824);
            std::exit(4);
        },
        testing::ExitedWithCode(42), "풀고갈 지속\\(50회\\) — wedge 방지 자가재기동 종료\\(코드 42\\)");
}

TEST_F(CoreStrPoolDeathTest, TooManyLiveHandlesExit43) {
    unsetenv("VANTEL_NO_STRWARN");
    EXPECT_EXIT(
        {
            for (int i = 0; i < 480000; ++i) str_new("", 0);
            str_protect_count = str_count;  // everything stays live
            str_new("", 0);
            std::exit(4);
        },
        testing::ExitedWithCode(43),
        "조기경고: 문자열 핸들 432000/480000(.|\n)*\\[VM\\] 문자열 핸들 상한\\(480000\\) 초과 — GC 후에도 480000 생존");
}

TEST_F(CoreStrPool, SourceInsideThePoolSurvivesCollectionAndGrowth) {
    // Garbage first, so the collection moves the source string down; the
    // source is large enough that the pool must also grow (and may move).
    make_str(std::string(101, 'g'));
    std::string text(17 << 20, '\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    int32_t src = make_str(text);
    StrPin pin(src);
    const int32_t off = 12345, len = 16 << 20;
    const int32_t runs = static_cast<int32_t>(gc_runs);
    const int32_t h = str_new(str_ptr(src) + off, len);
    ASSERT_NE(h, -1);
    EXPECT_EQ(gc_runs, runs + 1);
    EXPECT_EQ(str_pool_size, 64 << 20);
    ASSERT_EQ(str_len(h), len);
    EXPECT_EQ(std::memcmp(str_ptr(h), text.data() + off, static_cast<size_t>(len)), 0);
    EXPECT_STREQ(str_ptr(src) + text.size(), "");
    // Without a collection the slice is copied directly.
    const int32_t h2 = str_new(str_ptr(h) + 5, 10);
    EXPECT_EQ(std::string(str_ptr(h2)), text.substr(off + 5, 10));
}

// More root cells hold handles than the collector remembers while marking:
// it must find them all again to renumber them.
TEST_F(CoreStrPool, CollectorRenumbersMoreRootsThanItRemembers) {
    make_str("dropped");
    const int32_t h = make_str("kept");
    constexpr int32_t kFirst = 20000, kCells = 30000;
    for (int32_t a = kFirst; a < kFirst + kCells; ++a) int_to_cube(mem_at(a), h);
    str_gc();
    ASSERT_EQ(str_count, 1);
    int32_t wrong = 0;
    for (int32_t a = kFirst; a < kFirst + kCells; ++a) wrong += cube_to_int(mem_at(a)) != 2147000000;
    EXPECT_EQ(wrong, 0);
}

// The collector passes over pages of the cell memory that were never given
// memory. Handles scattered over both root ranges, some in cells that cross
// a page boundary, among pages never written: the same strings survive and
// the same cells are renumbered as when every root cell is read.
TEST_F(CoreStrPool, CollectorFindsRootsAmongPagesNeverWritten) {
    auto crosses_page = [](int64_t cell) { return cell * 27 / 4096 != (cell * 27 + 26) / 4096; };
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        std::vector<std::vector<int32_t>> results;
        for (bool reference : {true, false}) {
            core_test_reset();
            str_use_reference_road(reference);
            std::vector<int32_t> h;
            for (int i = 0; i < 300; ++i) h.push_back(make_str("s" + std::to_string(i)));
            uint32_t r = seed * 2654435761u;
            auto next = [&] { return r = r * 1664525u + 1013904223u; };
            std::vector<int64_t> cells;
            for (int i = 0; i < 60; ++i) {
                const bool high = next() % 2 == 0;
                int64_t cell = high ? 143900000 + next() % 100000 : next() % 60000;
                if (i % 3 == 0)  // move on to the next cell that crosses a page boundary
                    while (!crosses_page(cell) && cell + 1 < (high ? 144000000 : 60000)) ++cell;
                cells.push_back(cell);
                int_to_cube(mem_at(cell), h[next() % h.size()]);
            }
            str_gc();
            std::vector<int32_t> out{str_count};
            for (int64_t cell : cells) out.push_back(cube_to_int(mem_at(cell)));
            results.push_back(out);
            str_use_reference_road(false);
        }
        EXPECT_EQ(results[0], results[1]) << "seed " << seed;
        EXPECT_GT(results[1][0], 30) << "seed " << seed;
    }
}

// A lone root beside a page boundary, every other page of its range never
// written: whichever of the eight cells of its group it is, and whether its
// group begins on the page before, the scan reaches it.
// The scan passes over groups of eight cells whose bytes are all zero: a
// handle alone in any cell of a group, at the start of the low cells, in a
// written region and from heap_ptr, is found and renumbered.
TEST_F(CoreStrPool, CollectorFindsAHandleInEveryCellOfAGroup) {
    for (const int64_t group : {int64_t{20000}, int64_t{1000000}, int64_t{143950000}}) {
        for (int64_t k = 0; k < 8; ++k) {
            core_test_reset();
            make_str("dropped");
            const int32_t h = make_str("kept");
            int_to_cube(mem_at(group + k), h);
            str_gc();
            EXPECT_EQ(str_count, 1) << group << " + " << k;
            EXPECT_EQ(cube_to_int(mem_at(group + k)), STR_HANDLE_BASE) << group << " + " << k;
            int_to_cube(mem_at(group + k), 0);
        }
    }
}

TEST_F(CoreStrPool, CollectorFindsALoneRootBesideAPageBoundary) {
    const int64_t page = sysconf(_SC_PAGESIZE);
    ASSERT_GT(page, 0);
    // Page boundaries in the low range and in the range from heap_ptr.
    const int64_t heap_page = int64_t{HEAP_TOP} * 27 / page * page;
    const int64_t boundaries[] = {3 * page, 37 * page, heap_page + 5 * page, heap_page + 211 * page};
    for (int64_t boundary : boundaries) {
        for (int64_t cell = boundary / 27 - 9; cell <= boundary / 27 + 9; ++cell) {
            core_test_reset();
            make_str("dropped");
            const int32_t h = make_str("kept");
            int_to_cube(mem_at(cell), h);
            str_gc();
            EXPECT_EQ(str_count, 1) << "cell " << cell;
            EXPECT_EQ(cube_to_int(mem_at(cell)), STR_HANDLE_BASE) << "cell " << cell;
        }
    }
}

// A string grown from the newest one shares its bytes; the shorter handle's
// C string is a copy, and that copy stays readable as the source of a new
// string whose making collects first.
TEST_F(CoreStrPool, PrefixCopyOutlivesTheCollectionItFeeds) {
    make_str(std::string(static_cast<size_t>(str_pool_size) - 10, 'g'));
    int32_t ab = make_str("AB");
    StrPin pin(ab);
    const int32_t abc = str_new_extended(ab, "C", 1);
    ASSERT_EQ(abc, ab + 1);
    EXPECT_EQ(str_data(abc), str_data(ab));  // one block of bytes
    EXPECT_EQ(str_pool_ptr, str_pool_size - 2);
    EXPECT_EQ(str_counted_offset(1), static_cast<uint32_t>(str_pool_size) - 9);
    const char* prefix = str_ptr(ab);
    EXPECT_STREQ(prefix, "AB");
    const int64_t runs = gc_runs;
    const int32_t copy = str_new(prefix, 2);
    EXPECT_EQ(gc_runs, runs + 1);
    EXPECT_EQ(ab, 2147000000);
    EXPECT_STREQ(str_ptr(ab), "AB");
    EXPECT_STREQ(str_ptr(copy), "AB");
    EXPECT_EQ(str_pool_ptr, 6);
}

struct Utf8Case {
    const char* s;
    int32_t n, chars;
    int32_t k, offset;
};

TEST(CoreUtf8, CountAndOffsetsStayInsideTheBytes) {
    const Utf8Case cases[] = {
        {"abc", 3, 3, 2, 2},    {"가나다", 9, 3, 2, 6},
        {"가나다", 9, 3, 5, 9}, {"가나다", 7, 3, 3, 7},    // cut-off last character: offset clamped to n
        {"a가", 2, 2, 2, 2},    {"\x80\x80", 2, 2, 1, 1},  // stray continuation bytes step by one
        {"abc", 0, 0, 1, 0},    {"abc", 3, 3, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_charcount(c.s, c.n), c.chars) << c.s << " n=" << c.n;
        EXPECT_EQ(utf8_char_offset(c.s, c.n, c.k), c.offset) << c.s << " n=" << c.n << " k=" << c.k;
    }
}

TEST(CoreUtf8, DecodeStopsAtNul) {
    struct {
        const char* s;
        int32_t cp, len;
    } cases[] = {
        {"A", 0x41, 1},      {"\xC3\xA9", 0xE9, 2},   {"가", 0xAC00, 3},   {"😀", 0x1F600, 4},   {"\x80", 0xFFFD, 1},
        {"\xFF", 0xFFFD, 1}, {"\xE0\x80", 0xFFFD, 2}, {"\xF0", 0xFFFD, 1}, {"\xC3", 0xFFFD, 1}, {"", 0, 1},
    };
    for (const auto& c : cases) {
        int32_t len = -1;
        EXPECT_EQ(vantel_utf8_decode(c.s, &len), c.cp) << c.s;
        EXPECT_EQ(len, c.len) << c.s;
    }
    EXPECT_EQ(vantel_utf8_decode("가", nullptr), 0xAC00);
}

// Text has a character per byte when no byte is a lead byte (0xC0 and up):
// the word-at-a-time test against that, for one odd byte at every place of
// texts of every length across the word sizes, and the pool's knowledge of
// the same bytes made whole, joined at every place, and grown in place.
TEST_F(CoreStrPool, OneByteTextIsFoundWhereverItsLeadByteLies) {
    auto by_bytes = [](const std::string& t) {
        for (char c : t)
            if (static_cast<unsigned char>(c) >= 0xC0) return false;
        return true;
    };
    for (int32_t n = 0; n <= 20; ++n) {
        for (const int odd : {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xDF, 0xE0, 0xF0, 0xFF}) {
            for (int32_t at = 0; at < (n > 0 ? n : 1); ++at) {
                std::string t(static_cast<size_t>(n), 'a');
                if (n > 0) t[static_cast<size_t>(at)] = static_cast<char>(odd);
                const bool want = by_bytes(t);
                SCOPED_TRACE("n=" + std::to_string(n) + " odd=" + std::to_string(odd) + " at=" + std::to_string(at));
                // Read from a copy with nothing readable after it.
                std::vector<char> exact(t.begin(), t.end());
                EXPECT_EQ(utf8_one_byte_chars(exact.data(), n), want);
                EXPECT_EQ(str_one_byte_chars(make_str(t)), want);
                for (int32_t cut = 0; cut <= n; ++cut) {
                    const std::string head = t.substr(0, static_cast<size_t>(cut)),
                                      tail = t.substr(static_cast<size_t>(cut));
                    EXPECT_EQ(str_one_byte_chars(str_new_joined(head.data(), cut, tail.data(), n - cut)), want) << cut;
                    const int32_t grown = str_new_extended(make_str(head), tail.data(), n - cut);
                    EXPECT_EQ(str_one_byte_chars(grown), want) << cut;
                    // Joined to an older string it is copied: what was known of
                    // the head goes with it.
                    const int32_t older = make_str(head);
                    make_str("x");
                    EXPECT_EQ(str_one_byte_chars(str_new_extended(older, tail.data(), n - cut)), want) << cut;
                }
                str_rewind(0);
            }
        }
    }
    EXPECT_FALSE(str_one_byte_chars(STR_HANDLE_BASE + str_count));  // no string there
}

}  // namespace

namespace {

TEST_F(CoreStrPool, LengthsOfOtherIntegerTypes) {
    const char* s = "wide";
    EXPECT_EQ(str_len(str_new(s, std::strlen(s))), 4);
    EXPECT_EQ(str_len(str_new(s, int64_t{2})), 2);
    EXPECT_EQ(str_new(s, int64_t{1} << 32), -1);  // would truncate to 0
    EXPECT_EQ(str_new(s, int64_t{-1}), -1);
    EXPECT_EQ(str_new(s, static_cast<size_t>(-1)), -1);
    EXPECT_EQ(str_count, 2);
    EXPECT_EQ(str_fail_streak, 0);
}

}  // namespace

namespace {

// What making one string left behind, as text, so that two roads compare
// in one line and a difference shows where it lies.
std::string made_state(int32_t handle, const std::string& err) {
    const int32_t index = handle - STR_HANDLE_BASE;
    return "handle " + std::to_string(handle) + " text '" + str_ptr(handle) + "' len " +
           std::to_string(str_len(handle)) + " one-byte " + std::to_string(str_one_byte_chars(handle)) + " counted " +
           std::to_string(str_counted_offset(index)) + " pool " + std::to_string(str_pool_ptr) + " count " +
           std::to_string(str_count) + " runs " + std::to_string(gc_runs) + " freed " + std::to_string(gc_freed) +
           " streak " + std::to_string(str_fail_streak) + " kept '" + str_ptr(STR_HANDLE_BASE) + "' err " + err;
}

// The decimal text of an integer, its digits written straight into the
// pool, against the plain road (the digits made in a buffer and copied):
// the same handle, text, counted bytes, collections and warning, from a
// fresh pool, after other strings, with the pool's last bytes just taking
// the longest text or making the longer ones collect first, at the
// warning's count and at the live limit.
TEST_F(CoreStrPool, DecimalTextAgreesWithDigitsMadeInABuffer) {
    unsetenv("VANTEL_NO_STRWARN");
    const int32_t values[] = {
        0,          1,          -1,         9,           -9,        10,        -10,           99,
        -99,        100,        -100,       999,         -1000,     65535,     99999,         100000,
        999999999,  1000000000, -999999999, -1000000000, INT32_MAX, INT32_MIN, INT32_MIN + 1, 2147000000,
        -2147000000};
    // Fills the pool with one unkept string so that the next string of up
    // to `fits` bytes still fits and a longer one collects first; the
    // first string, "kept", survives the collection.
    auto leave_room_for = [](int32_t fits) {
        return [fits] {
            make_str("kept");
            str_protect_count = 1;
            make_str("gone");
            make_str(std::string(static_cast<size_t>(str_pool_size - str_pool_ptr - fits - 2), 'f'));
        };
    };
    auto empties = [](int32_t n) {
        return [n] {
            make_str("kept");
            str_protect_count = 1;
            for (int32_t k = 1; k < n; ++k) str_new("", 0);
        };
    };
    const struct {
        const char* name;
        std::function<void()> start;
    } starts[] = {
        {"fresh pool", [] {}},
        {"after other strings", [] { make_str("kept"), make_str("ab"), make_str("cde"); }},
        {"room for the longest text", leave_room_for(11)},
        {"room for five bytes", leave_room_for(5)},
        {"at the warning's count", empties(432000)},
        {"at the live limit", empties(480000)},
    };
    for (const auto& start : starts) {
        for (const int32_t v : values) {
            std::string made[2];
            for (const bool plain : {true, false}) {
                core_test_reset();
                testing::internal::CaptureStderr();
                start.start();
                testing::internal::GetCapturedStderr();
                str_use_reference_road(plain);
                testing::internal::CaptureStderr();
                const int32_t handle = str_new_decimal(v);
                const std::string err = testing::internal::GetCapturedStderr();
                // The next string's bytes follow the text's without touching
                // them (where it needs no collection, which would drop the text).
                if (str_new_fits(4)) make_str("next");
                made[plain] = made_state(handle, err);
                str_use_reference_road(false);
                EXPECT_EQ(str_ptr(handle), std::to_string(v)) << start.name << ": " << made[plain];
            }
            EXPECT_EQ(made[0], made[1]) << start.name << ", " << v;
        }
    }
}

}  // namespace
