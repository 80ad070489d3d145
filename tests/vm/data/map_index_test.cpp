// The map's side index against the plain walk of the chain's cells: the same
// random sequences of map operations, string making, collections and direct
// writes into map cells run once each way and must give the same results,
// the same cells and the same strings.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strpool.h"
#include "core/trits.h"
#include "tests/support/test_seed.h"
#include "tests/vm/program_fixture.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

namespace {

void push_value(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    push(&c);
}

int32_t pop_value() {
    Cube c;
    pop(&c);
    return cube_to_int(&c);
}

int32_t make_text(const std::string& s) { return str_new(s.data(), static_cast<int32_t>(s.size())); }

struct Outcome {
    std::vector<int64_t> log;     // every result, in order
    std::vector<Cube> low, high;  // cells [0, mem_count) and [heap_ptr, MEM_MAX)
    std::vector<std::string> strings;
};

bool same_cubes(const std::vector<Cube>& a, const std::vector<Cube>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Cube)) == 0);
}

// One random session on a fresh machine. Every choice comes from the seed
// alone, never from a result, so both roads see the same operations.
Outcome session(uint64_t seed, bool reference) {
    core_test_reset();
    mem_init();
    vm_reset();
    running = 1;
    map_use_reference_walk(reference);
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
    // Few distinct texts crowd the slots near their hashes; many spill into a
    // second block.
    const int32_t texts = std::vector<int32_t>{12, 300, 800}[pick(3)];
    const int ops = 1500;
    // How often the session disturbs the maps' cells or strings: rarely, now
    // and then, or all the time.
    const int disturb = std::vector<int>{1, 5, 30}[pick(3)];
    Outcome out;
    std::vector<int32_t> maps;
    std::vector<int32_t> handles;  // handles the session keeps reusing
    auto new_map = [&] {
        exec_opcode(OP_HASH_NEW);
        maps.push_back(pop_value());
        out.log.push_back(maps.back());
    };
    new_map();
    // Some sessions start with a full first block, so keys go on to a second.
    const int prefill = std::vector<int>{0, 0, 720, 760}[pick(4)];
    for (int i = 0; i < prefill; ++i) {
        push_value(maps[0]);
        push_value(make_text(std::to_string(10000 + 7 * i)));
        push_value(i);
        exec_opcode(OP_HASH_SET);
        pop_value();
    }
    auto key = [&]() -> int32_t {
        const int r = pick(10);
        if (r < 4) return make_text(std::to_string(pick(texts)));  // a new handle of a known text
        if (r < 7 && !handles.empty()) return handles[pick(static_cast<uint32_t>(handles.size()))];
        if (r < 8) return pick(40) - 5;                           // integers, 0 among them
        if (r < 9) return STR_HANDLE_BASE + str_count + pick(4);  // a handle not made yet
        const int32_t h = make_text(std::to_string(pick(texts)));
        handles.push_back(h);
        return h;
    };
    // A key cell of the map, mostly near the slots decimal texts hash to.
    auto key_cell_of = [&](int32_t top) -> int64_t {
        int32_t block = top;
        for (int hops = pick(3); hops > 0; --hops) {
            const int32_t next = map_chain_next(block);
            if (next != 0) block = next;
        }
        const int32_t slot = pick(10) < 7 ? (350 + pick(static_cast<uint32_t>(texts) + 30)) % 729 : pick(729);
        return static_cast<int64_t>(block) - 2 * slot;
    };
    for (int step = 0; step < ops; ++step) {
        const int32_t map = maps[pick(static_cast<uint32_t>(maps.size()))];
        const int r = pick(100) < disturb ? 64 + pick(36) : pick(64);
        if (r < 30) {
            push_value(map);
            push_value(key());
            push_value(pick(1000));
            exec_opcode(OP_HASH_SET);
            out.log.push_back(pop_value());
        } else if (r < 62) {
            push_value(map);
            push_value(key());
            exec_opcode(r < 55 ? OP_HASH_GET : OP_HASH_HAS);
            out.log.push_back(pop_value());
        } else if (r < 64) {
            push_value(map);
            exec_opcode(OP_HASH_KEYS);
            const int32_t base = pop_value();
            out.log.push_back(base);
            if (base != 0) {
                const int32_t n = array_len(base);
                out.log.push_back(n);
                for (int32_t i = 0; i < n; ++i) out.log.push_back(cube_to_int(memory + base + i));
            }
        } else if (r < 76) {
            // A program writing a key cell: a deletion, a copy of another
            // slot's key (a duplicate), a new string or any integer.
            const int64_t at = key_cell_of(map);
            if (at < 1 || at >= MEM_MAX) continue;
            const int w = pick(10);
            if (w < 4) int_to_cube(memory + at, 0);
            else if (w < 7) memory[at] = memory[key_cell_of(map)];
            else if (w < 9) int_to_cube(memory + at, make_text(std::to_string(pick(texts))));
            else int_to_cube(memory + at, STR_HANDLE_BASE + str_count + pick(4));
        } else if (r < 80) {
            // One trit of a key cell.
            const int64_t at = key_cell_of(map);
            if (at >= 1 && at < MEM_MAX) memory[at].t[pick(24)] = static_cast<int8_t>(pick(3) - 1);
        } else if (r < 81) {
            // A link cell: cut, pointed at another map or at the block itself.
            const int64_t link = static_cast<int64_t>(map) - (MAP_BLOCK_CELLS - 1);
            const int w = pick(3);
            int_to_cube(memory + link, w == 0 ? 0 : w == 1 ? maps[pick(static_cast<uint32_t>(maps.size()))] : map);
        } else if (r < 88) {
            for (int n = pick(5); n > 0; --n) make_text(std::to_string(pick(texts)));
        } else if (r < 90) {
            str_gc();
        } else if (r < 91) {
            str_rewind(str_count - pick(3) < 0 ? 0 : str_count - pick(3));
        } else if (r < 93 && maps.size() < 11) {
            new_map();  // more maps than the index keeps
        } else if (r < 95) {
            // A value cell, which the walk never reads.
            const int64_t at = key_cell_of(map) - 1;
            if (at >= 1 && at < MEM_MAX) int_to_cube(memory + at, pick(50));
        }
    }
    out.low.assign(memory, memory + mem_count);
    out.high.assign(memory + heap_ptr, memory + MEM_MAX);
    for (int32_t i = 0; i < str_count; ++i)
        out.strings.emplace_back(str_data(STR_HANDLE_BASE + i), str_len(STR_HANDLE_BASE + i));
    map_use_reference_walk(false);
    return out;
}

TEST(MapSideIndex, RandomSessionsMatchTheWalk) {
    int64_t answered = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const TestSeed drawn(seed);
        const Outcome walk = session(drawn.value, true);
        const int64_t before = map_index_hits();
        const Outcome fast = session(drawn.value, false);
        answered += map_index_hits() - before;
        ASSERT_EQ(walk.log.size(), fast.log.size()) << "seed " << seed;
        for (size_t i = 0; i < walk.log.size(); ++i)
            ASSERT_EQ(walk.log[i], fast.log[i]) << "seed " << seed << ", result " << i;
        ASSERT_TRUE(same_cubes(walk.low, fast.low)) << "seed " << seed;
        ASSERT_TRUE(same_cubes(walk.high, fast.high)) << "seed " << seed;
        ASSERT_EQ(walk.strings, fast.strings) << "seed " << seed;
    }
    // The sessions must have gone through the index, not only around it.
    EXPECT_GT(answered, 3000);
}

struct MapOps {
    int32_t map = 0;
    void fresh(bool reference) {
        core_test_reset();
        mem_init();
        vm_reset();
        running = 1;
        map_use_reference_walk(reference);
        exec_opcode(OP_HASH_NEW);
        map = pop_value();
    }
    void set(int32_t key, int32_t v) const {
        push_value(map);
        push_value(key);
        push_value(v);
        exec_opcode(OP_HASH_SET);
        pop_value();
    }
    int32_t get(int32_t key) const {
        push_value(map);
        push_value(key);
        exec_opcode(OP_HASH_GET);
        return pop_value();
    }
};

// Strings dropped and made again: a key cell on the way to a key comes to
// name a string of that key's text, and the walk stops there.
TEST(MapSideIndex, HandleNamingAnotherTextAfterARewind) {
    // "a" and "d" hash alike: "d" lies one slot after "a".
    ASSERT_EQ(trit_hash_str("a", 1), trit_hash_str("d", 1));
    for (bool reference : {true, false}) {
        MapOps m;
        m.fresh(reference);
        const int32_t d = make_text("d");  // string 0
        m.set(make_text("a"), 1);          // string 1
        m.set(d, 2);
        EXPECT_EQ(m.get(make_text("d")), 2);
        EXPECT_EQ(m.get(make_text("d")), 2);
        str_rewind(1);
        // The handle kept in "a"'s key cell now names "d".
        EXPECT_EQ(m.get(make_text("d")), 1) << (reference ? "walk" : "index");
        map_use_reference_walk(false);
    }
}

// A key of the second block, with an empty slot of the first block on its
// way and a copy of it behind that slot: filling the empty slot with another
// key lets the walk reach the copy.
TEST(MapSideIndex, FillingAnEmptySlotOfAnEarlierBlock) {
    ASSERT_EQ(trit_hash_str("k", 1), trit_hash_str("b", 1));
    const int32_t h = trit_hash_str("k", 1);
    for (bool reference : {true, false}) {
        MapOps m;
        m.fresh(reference);
        for (int32_t k = 1; k <= 729; ++k) m.set(k, 10 * k);  // the first block is full
        const int32_t k_text = make_text("k");
        m.set(k_text, 5);  // in the second block
        int_to_cube(memory + m.map - 2 * h, 0);
        int_to_cube(memory + m.map - 2 * (h + 1), k_text);
        int_to_cube(memory + m.map - 2 * (h + 1) - 1, 7);
        EXPECT_EQ(m.get(make_text("k")), 5);
        EXPECT_EQ(m.get(make_text("k")), 5);
        m.set(make_text("b"), 6);  // into the emptied slot
        EXPECT_EQ(m.get(make_text("k")), 7) << (reference ? "walk" : "index");
        map_use_reference_walk(false);
    }
}

// Texts alike but for their length, one byte or a trailing zero byte, short
// and past eight bytes, and pairs the index files under one hash ("\1\0\0\0"
// with a zero byte more or not; "anll" and "ccwr"): each finds its own
// value, and a text never stored finds none, by the walk and by the index
// alike.
TEST(MapSideIndex, TextsAlikeButForOneByteOrTheirLength) {
    using namespace std::string_literals;
    const std::vector<std::string> texts{""s, "a"s, "a\0"s, "\0"s, "ab"s, "ba"s, "abcdefg"s, "abcdefh"s, "abcdef\0"s,
                                         "abcdefgh"s, "abcdefgi"s, "abcdefgh\0"s, "\1\0\0\0"s, "\1\0\0\0\0"s, "anll"s,
                                         "ccwr"s,
                                         // The same bytes where a text's first and last four overlap.
                                         "\0\0\1\0\0\0"s, "\1\0\1\0\0\0"s, "\0\0\0\1\0\0\0"s, "\0\0\0\1\1\0\0"s};
    for (bool reference : {true, false}) {
        MapOps m;
        m.fresh(reference);
        for (size_t i = 0; i < texts.size(); ++i) m.set(make_text(texts[i]), static_cast<int32_t>(10 + i));
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(m.get(make_text(texts[i])), static_cast<int32_t>(10 + i))
                << (reference ? "walk, " : "index, ") << "text " << i;
        for (const std::string& other : {"b"s, "a\0\0"s, "abcdeg"s, "abcdefgj"s})
            EXPECT_EQ(m.get(make_text(other)), -1) << (reference ? "walk" : "index");
        map_use_reference_walk(false);
    }
}

// The run loop writing a key cell between lookups: a slot on the way to a
// key emptied, then the key written again further on, then a duplicate put
// before it. Each lookup must see the cells as they are.
TEST(MapSideIndex, ProgramWritingKeyCellsBetweenLookups) {
    std::vector<ProgItem> items{"HASH_NEW", 100, "STORE"};
    // Texts "0".."59" crowd the slots from the hash of "0" on.
    for (int k = 0; k < 60; ++k) {
        items.insert(items.end(), {100, "LOAD", k, "TOSTR", k + 1, "HASH_SET", "POP"});
    }
    auto get = [&](int k) { items.insert(items.end(), {100, "LOAD", k, "TOSTR", "HASH_GET"}); };
    for (int round = 0; round < 2; ++round) {  // the index learns every key, then answers
        for (int k = 0; k < 60; ++k) get(k);
        for (int k = 0; k < 60; ++k) items.push_back("POP");
    }
    // Empty every third key cell from the first slot of "0" on, then look
    // everything up again.
    const int32_t hash0 = trit_hash_str("0", 1);
    for (int s = 0; s < 20; s += 3) {
        items.insert(items.end(), {0, 100, "LOAD", 2 * (hash0 + s), "SUB", "STORE"});
    }
    for (int k = 59; k >= 0; --k) get(k);  // keys far along their run first
    // A duplicate: copy a later key cell over an earlier one.
    items.insert(items.end(),
                 {100, "LOAD", 2 * (hash0 + 40), "SUB", "LOAD", 100, "LOAD", 2 * (hash0 + 1), "SUB", "STORE"});
    for (int k = 59; k >= 0; --k) get(k);
    items.insert(items.end(), {100, "LOAD", "HASH_KEYS", "LEN"});

    map_use_reference_walk(true);
    const ProgramResult walk = run_program(ProgramSpec(items));
    map_use_reference_walk(false);
    const int64_t before = map_index_hits();
    const ProgramResult fast = run_program(ProgramSpec(items));
    EXPECT_GE(map_index_hits() - before, 60);
    EXPECT_EQ(walk.shown, fast.shown);
    EXPECT_EQ(walk.err, fast.err);
    ASSERT_EQ(walk.stack.size(), fast.stack.size());
    EXPECT_EQ(0, std::memcmp(walk.stack.data(), fast.stack.data(), walk.stack.size() * sizeof(Cube)));
    // Emptied slots must have made some lookups miss.
    int misses = 0;
    for (int32_t v : walk.ints()) misses += v == -1;
    EXPECT_GT(misses, 0);
}

// Runs the program by the walk and then through the index, adding up the
// index's answers and those it took on trust: both runs must leave the same
// output, messages, stack and cells.
bool same_as_walk(const ProgramSpec& spec, int64_t* hits, int64_t* trusted) {
    map_use_reference_walk(true);
    const ProgramResult walk = run_program(spec);
    map_use_reference_walk(false);
    const int64_t hits_before = map_index_hits(), trusted_before = map_index_trusted_hits();
    const ProgramResult fast = run_program(spec);
    *hits += map_index_hits() - hits_before;
    *trusted += map_index_trusted_hits() - trusted_before;
    EXPECT_EQ(walk.out, fast.out);
    EXPECT_EQ(walk.err, fast.err);
    EXPECT_EQ(walk.shown, fast.shown);
    for (size_t i = 0; i < walk.cells.size(); ++i)
        if (std::memcmp(&walk.cells[i], &fast.cells[i], sizeof(Cube)) != 0) {
            ADD_FAILURE() << "cell " << spec.read_cells[i];
            return false;
        }
    return walk.out == fast.out && walk.err == fast.err && walk.shown == fast.shown &&
           same_cubes(walk.stack, fast.stack);
}

// Random programs through the run loop, where the index answers without
// reading a key's path as long as nothing but map opcodes wrote cells since
// it last checked its copy. Between lookups the programs write the maps'
// key, value and link cells by STORE, by an opcode outside the loop
// (ARRAY_SET), through HASH_SET into another map whose chain was pointed
// into this one, and collect strings. Every run must end as the plain walk's
// does: the stack, the output, and every cell of both maps.
TEST(MapSideIndex, RandomProgramsThroughTheRunLoop) {
    constexpr int32_t kMapA = 100, kMapB = 101, kResults = 200;
    int64_t trusted = 0, hits = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const TestSeed drawn(seed);
        std::mt19937 rng(drawn.value);
        auto pick = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
        const int32_t texts = std::vector<int32_t>{20, 120, 700}[pick(3)];
        std::vector<ProgItem> items{"HASH_NEW", kMapA, "STORE", "HASH_NEW", kMapB, "STORE"};
        int32_t result = kResults;
        auto slot_of = [&](int32_t k) {  // a slot on the probe path of text k
            const std::string t = std::to_string(k);
            return (trit_hash_str(t.data(), static_cast<int32_t>(t.size())) + pick(24)) % 729;
        };
        auto key_cell = [&](int32_t map, int32_t slot) {  // leaves its address on the stack
            items.insert(items.end(), {map, "LOAD", 2 * slot, "SUB"});
        };
        // Mostly lookups, so that the index has a copy to trust: the kinds
        // of operation below by weight.
        std::discrete_distribution<int> kind{12, 12, 12, 12, 8, 8, 8, 4,      // lookups
                                             1,  1,  1,  2,  1, 1, 2, 6, 1};  // writes, other opcodes
        for (int op = 0; op < 600; ++op) {
            const int32_t map = pick(5) == 0 ? kMapB : kMapA;
            const int32_t k = pick(texts);
            switch (kind(rng)) {
                case 0:
                case 1:
                case 2:
                case 3:  // count a word, as a loop over a map does
                    items.insert(items.end(),
                                 {map, "LOAD", k, "TOSTR", "OVER", "OVER", "HASH_GET", "INC", "HASH_SET", "POP"});
                    break;
                case 4:
                case 5:
                case 6: items.insert(items.end(), {map, "LOAD", k, "TOSTR", "HASH_GET", result++, "STORE"}); break;
                case 7: items.insert(items.end(), {map, "LOAD", k, "TOSTR", "HASH_HAS", result++, "STORE"}); break;
                case 15:  // numbers between lookups: no cell written
                    items.insert(items.end(), {k, 3, "MUL", "POP"});
                    break;
                case 8:  // a key cell emptied
                    items.push_back(0);
                    key_cell(map, slot_of(k));
                    items.push_back("STORE");
                    break;
                case 9:  // a key copied over another: a duplicate on the path
                    key_cell(map, slot_of(k));
                    items.push_back("LOAD");
                    key_cell(map, slot_of(pick(texts)));
                    items.push_back("STORE");
                    break;
                case 10:  // a new string of a known text written into a key cell
                    items.insert(items.end(), {k, "TOSTR"});
                    key_cell(map, slot_of(pick(texts)));
                    items.push_back("STORE");
                    break;
                case 11:  // a value cell (never a key of this chain)
                    items.push_back(pick(1000));
                    key_cell(map, slot_of(k));
                    items.insert(items.end(), {1, "SUB", "STORE"});
                    break;
                case 12:  // the same writes by an opcode outside the loop
                    key_cell(map, slot_of(k));
                    items.insert(items.end(), {0, pick(2) == 0 ? 0 : 1 + pick(texts), "ARRAY_SET", "POP"});
                    break;
                case 13: {  // B's link cell: cut, or into A's block, on its slots or between them
                    const int32_t how = pick(4);
                    if (how == 0) items.push_back(0);
                    else items.insert(items.end(), {kMapA, "LOAD", how - 2, "ADD"});
                    items.insert(items.end(), {kMapB, "LOAD", 1458, "SUB", "STORE"});
                    break;
                }
                case 14: items.insert(items.end(), {map, "LOAD", "HASH_KEYS", "LEN", result++, "STORE"}); break;
                default: items.push_back("STR_GC"); break;
            }
        }
        ProgramSpec spec(items);
        for (int32_t r = kResults; r < result; ++r) spec.read_cells.push_back(r);
        for (int32_t c = HEAP_TOP - 2 * MAP_BLOCK_CELLS + 1; c <= HEAP_TOP; ++c) spec.read_cells.push_back(c);

        ASSERT_TRUE(same_as_walk(spec, &hits, &trusted)) << "seed " << seed;
    }
    // The index answered, and most of its answers were taken on trust.
    EXPECT_GT(hits, 2000);
    EXPECT_GT(trusted, hits / 3);
}

// A program assembled item by item, knowing the cube index of each (an
// opcode from 729 on takes two cubes), so that loops can jump back.
class ProgramText {
public:
    void add(std::initializer_list<ProgItem> items) {
        for (const ProgItem& item : items) {
            const bool two = item.kind == ProgItem::Kind::Raw || (item.kind == ProgItem::Kind::Op && item.value >= 729);
            cubes_ += two ? 2 : 1;
            items_.push_back(item);
        }
    }
    int32_t here() const { return cubes_; }
    const std::vector<ProgItem>& items() const { return items_; }

private:
    std::vector<ProgItem> items_;
    int32_t cubes_ = 0;
};

// Random programs through the run loop over maps with integer and string
// keys, grown by loops past many blocks, with every other writer the VM has
// between the lookups: the run loop's STORE emptying a key cell (a deletion),
// copying one over another (a duplicate) or putting a string or an integer
// there, ARRAY_SET, ARR_FILL (run by MACRO), ZIP and LINK doing the same
// outside the loop, link cells cut or
// pointed at another map, collections, keys whose trits wrap to another
// value, handles of strings made only later, and maps made after a mark and
// dropped by MAP_RESTORE, whose cells later maps take over (a dropped map
// stays in use). The walk and the index must leave the same results, cells,
// output and messages.
TEST(MapSideIndex, GrowingMapsWithEveryWriterMatchTheWalk) {
    constexpr int32_t kMaps = 100;  // cells 100..103 hold maps, 104 a dropped one
    constexpr int32_t kMark = 110;
    constexpr int32_t kResults = 200;
    constexpr int32_t kBlockCells = MAP_BLOCK_CELLS;
    int64_t hits = 0, trusted = 0;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        const TestSeed drawn(seed * 7919);
        std::mt19937 rng(drawn.value);
        auto pick = [&](uint32_t n) { return static_cast<int32_t>(rng() % n); };
        ProgramText p;
        int32_t result = kResults;
        struct Grown {
            int32_t a, b, n;  // keys a*i + b for i = 1..n
            bool text;
            int32_t blocks;
        };
        std::vector<Grown> grown;
        const int32_t maps = 2 + pick(3);
        for (int32_t m = 0; m < maps; ++m) {
            p.add({"HASH_NEW", kMaps + m, "STORE"});
            grown.push_back(Grown{3 + pick(40), pick(2000) - 1000, 0, false, 1});
        }
        p.add({0, kMaps + maps, "STORE"});  // the dropped map's cell, until there is one
        // Grows map m by n keys in a loop, the value of each key its key.
        auto grow = [&](int32_t m, int32_t n, bool text) {
            Grown& g = grown[static_cast<size_t>(m)];
            g.n = n;
            g.text = text;
            g.blocks = n / 600 + 1;
            p.add({n});
            const int32_t loop = p.here();
            p.add({kMaps + m, "LOAD", "OVER", g.a, "MUL", g.b, "ADD"});
            if (text) p.add({"TOSTR"});
            p.add({"DUP", "HASH_SET", "POP", "DEC", "DUP", loop, "JMPIF", "POP"});
        };
        grow(0, std::vector<int32_t>{800, 3000, 5000}[pick(3)], pick(2) == 0);
        grow(1, std::vector<int32_t>{0, 700, 2500}[pick(3)], pick(2) == 0);
        // A key: mostly one grown, as an integer or as a new string; else a
        // new one, 0, a value whose trits wrap, or the handle of a string
        // that later strings will make.
        std::string key_text;
        auto key = [&](int32_t m) {
            const Grown& g = grown[static_cast<size_t>(m)];
            const int r = pick(20);
            const int32_t v = g.a * (1 + pick(static_cast<uint32_t>(std::max(g.n, 1)) + 20)) + g.b;
            key_text.clear();
            if (r < 14) {
                if (g.text == (r < 12)) {
                    p.add({v, "TOSTR"});
                    key_text = std::to_string(v);
                } else {
                    p.add({v});
                }
            } else if (r < 16) {
                p.add({pick(5000) - 2500});
            } else if (r < 17) {
                p.add({0});
            } else if (r < 18) {
                Cube c;
                cube_from_value(&c, int64_t{v} + (int64_t{1} << 32));  // reads as v, probes elsewhere
                p.add({Raw(c)});
            } else {
                p.add({STR_HANDLE_BASE + 4000 + pick(8000)});
            }
            return v;
        };
        // Leaves on the stack the key cell of slot s of block j of map m,
        // found through the chain's own link cells.
        auto key_cell = [&](int32_t m, int32_t j, int32_t s) {
            p.add({kMaps + m, "LOAD"});
            for (int32_t k = 0; k < j; ++k) p.add({kBlockCells - 1, "SUB", "LOAD"});
            p.add({2 * s, "SUB"});
        };
        // A slot on the probe path of a grown key, or any.
        auto slot_near = [&](int32_t m) {
            const Grown& g = grown[static_cast<size_t>(m)];
            if (pick(4) == 0) return pick(729);
            const int32_t v = g.a * (1 + pick(static_cast<uint32_t>(std::max(g.n, 1)))) + g.b;
            int32_t h;
            if (g.text) {
                const std::string t = std::to_string(v);
                h = trit_hash_str(t.data(), static_cast<int32_t>(t.size()));
            } else {
                Cube c;
                h = trit_hash_cube(int_to_cube(&c, v));
            }
            return (h + pick(12)) % 729;
        };
        bool dropped = false;
        std::discrete_distribution<int> kind{25, 10, 25, 8, 10, 3, 3, 3, 1, 2, 2, 2, 1, 5};
        for (int op = 0; op < 500; ++op) {
            const int32_t m = dropped && pick(6) == 0 ? maps : pick(static_cast<uint32_t>(maps));
            const int32_t j = pick(static_cast<uint32_t>(grown[std::min<size_t>(m, grown.size() - 1)].blocks));
            switch (kind(rng)) {
                case 0:
                    p.add({kMaps + m, "LOAD"});
                    key(std::min(m, maps - 1));
                    p.add({"HASH_GET", result++, "STORE"});
                    break;
                case 1:
                    p.add({kMaps + m, "LOAD"});
                    key(std::min(m, maps - 1));
                    p.add({"HASH_HAS", result++, "STORE"});
                    break;
                case 2:
                    p.add({kMaps + m, "LOAD"});
                    key(std::min(m, maps - 1));
                    p.add({pick(1000), "HASH_SET", "POP"});
                    break;
                case 3:  // a key counted, as a loop over words does
                    p.add({kMaps + m, "LOAD"});
                    key(std::min(m, maps - 1));
                    p.add({"OVER", "OVER", "HASH_GET", "INC", "HASH_SET", "POP"});
                    break;
                case 4:  // a deletion: a key cell emptied by the run loop
                    p.add({0});
                    key_cell(m, j, slot_near(std::min(m, maps - 1)));
                    p.add({"STORE"});
                    break;
                case 5: {  // the same outside the loop (ARR_FILL through MACRO), or a key put back
                    const int32_t v = pick(3) == 0 ? 0 : grown[0].a * (1 + pick(100)) + grown[0].b;
                    key_cell(m, j, slot_near(std::min(m, maps - 1)));
                    if (pick(2) == 0) p.add({0, v, "ARRAY_SET", "POP"});
                    else p.add({1, v, "ARR_FILL", "POP"});
                    break;
                }
                case 6:  // a duplicate: one key cell copied over another on its way, by STORE or ZIP
                    if (pick(3) == 0) {
                        key_cell(m, j, slot_near(std::min(m, maps - 1)));
                        p.add({kResults, 1});
                        key_cell(m, pick(2) == 0 ? 0 : j, slot_near(std::min(m, maps - 1)));
                        p.add({"ZIP"});
                        break;
                    }
                    key_cell(m, j, slot_near(std::min(m, maps - 1)));
                    p.add({"LOAD"});
                    key_cell(m, pick(2) == 0 ? 0 : j, slot_near(std::min(m, maps - 1)));
                    p.add({"STORE"});
                    break;
                case 7:  // a string of a grown text, or an integer, written as a key (by LINK too)
                    if (pick(3) == 0) {
                        key_cell(m, j, slot_near(std::min(m, maps - 1)));
                        p.add({1, "ADD", pick(2) == 0 ? 0 : grown[0].a * (1 + pick(200)) + grown[0].b, "LINK"});
                        break;
                    }
                    if (pick(2) == 0) p.add({grown[0].a * (1 + pick(200)) + grown[0].b, "TOSTR"});
                    else p.add({pick(3000)});
                    key_cell(m, j, slot_near(std::min(m, maps - 1)));
                    p.add({"STORE"});
                    break;
                case 8: {  // a link cell cut, or pointed at another map's first block
                    const int32_t other = pick(static_cast<uint32_t>(maps));
                    if (pick(2) == 0) p.add({0});
                    else p.add({kMaps + other, "LOAD"});
                    key_cell(m, j, 0);
                    p.add({kBlockCells - 1, "SUB", "STORE"});
                    break;
                }
                case 9: p.add({kMaps + m, "LOAD", "HASH_KEYS", "LEN", result++, "STORE"}); break;
                case 10: p.add({"STR_GC"}); break;
                case 11: {  // a map made after a mark, used, and dropped
                    p.add({"MAP_MARK", kMark, "STORE", "HASH_NEW", kMaps + maps, "STORE"});
                    const int32_t n = 1 + pick(900);
                    p.add({n});
                    const int32_t loop = p.here();
                    p.add({kMaps + maps, "LOAD", "OVER", 7, "MUL", "DUP", "HASH_SET", "POP", "DEC", "DUP", loop,
                           "JMPIF", "POP"});
                    for (int k = pick(5); k > 0; --k)
                        p.add({kMaps + maps, "LOAD", 7 * (1 + pick(static_cast<uint32_t>(n))), "HASH_GET", result++,
                               "STORE"});
                    p.add({kMark, "LOAD", "MAP_RESTORE", "POP"});
                    dropped = true;
                    break;
                }
                case 12: p.add({result - 1, "LOAD", "PRINT"}); break;
                default:  // numbers between the lookups
                    p.add({pick(100), 3, "MUL", 7, "ADD", "POP"});
                    break;
            }
        }
        ProgramSpec spec(p.items());
        for (int32_t r = kResults; r < result; ++r) spec.read_cells.push_back(r);
        for (int32_t c = HEAP_TOP - 16 * kBlockCells; c <= HEAP_TOP; ++c) spec.read_cells.push_back(c);

        ASSERT_TRUE(same_as_walk(spec, &hits, &trusted)) << "seed " << seed;
    }
    // The index answered the growth loops and most lookups, mostly on trust.
    EXPECT_GT(hits, 40000);
    EXPECT_GT(trusted, hits / 2);
}

// The opcodes the run loop lets the index trust its copy across must write
// no cell: each runs, on several kinds of operands, on cells the process may
// only read. (HASH_SET writes its own map's cells and is tested above.)
TEST(MapSideIndex, OpcodesItTrustsWriteNoCell) {
    core_test_reset();
    mem_init();
    vm_reset();
    running = 1;
    const int32_t map = map_block_new();
    const int32_t word = make_text("seven"), other = make_text("7"), wide = make_text("가나다"),
                  pattern = make_text("{0} and {1}");
    push_value(map);
    push_value(word);
    push_value(3);
    exec_opcode(OP_HASH_SET);
    sp = 0;
    const std::vector<std::vector<int32_t>> operands{
        {5, 3, 7, 2},       {-4294967, 12, -3, 0}, {0, 0, 0, 0},         {map, word, 1, 2},
        {map, other, 2, 0}, {word, other, 0, 4},   {wide, 0xAC00, 1, 1}, {pattern, 100, 2, 65},
    };
    std::vector<int32_t> ops;
    for (int32_t op = 0; op < OPCODE_COUNT; ++op)
        if (map_keeps_cells(op) && !map_opcode_reports_writes(op)) ops.push_back(op);
    ASSERT_GT(ops.size(), 70u);
    const size_t bytes = static_cast<size_t>(MEM_CELLS) * sizeof(Cube);
    ASSERT_EQ(0, mprotect(memory, bytes, PROT_READ));
    for (int32_t op : ops) {
        for (const std::vector<int32_t>& row : operands) {
            for (int32_t v : row) push_value(v);
            exec_opcode(op);  // a write to a cell ends the test here
            sp = 0;
        }
    }
    ASSERT_EQ(0, mprotect(memory, bytes, PROT_READ | PROT_WRITE));
}

// Each way a cell on a key's path can change while the index trusts its
// copy, one at a time: map A (cell 101) holds "0".."59" crowding the slots
// from the hash of "0" on, every key is looked up until the index answers
// on trust, then the row changes the key cell right after "0"'s slot, and
// every key is looked up again. The walk misses the keys past the emptied
// cell; the index must too.
TEST(MapSideIndex, ChangesMadeWhileTheCopyIsTrusted) {
    const int32_t hash0 = trit_hash_str("0", 1);
    // An integer key probed first at the slot of "0": through a handle one
    // cell below A's, slot j's key cell is A's value cell of slot j and its
    // value cell A's key cell of slot j + 1.
    int32_t below0 = 1000;
    for (;; ++below0) {
        Cube c;
        int_to_cube(&c, below0);
        if (trit_hash_cube(&c) == hash0) break;
    }
    auto slot_after_0 = [&](std::vector<ProgItem>& p) { p.insert(p.end(), {101, "LOAD", 2 * (hash0 + 1), "SUB"}); };
    struct Row {
        const char* how;
        int32_t value_of_0;  // what key "0" counts
        std::vector<ProgItem> change;
    };
    std::vector<Row> rows{
        {"a store by the run loop", 1, {0}},
        {"an opcode outside the loop", 1, {}},
        {"HASH_SET matching through a handle one cell below",
         below0,
         {101, "LOAD", 1, "SUB", below0, 0, "HASH_SET", "POP"}},
        {"HASH_SET filling a slot through a handle one cell below",
         0,
         {101, "LOAD", 1, "SUB", below0, 0, "HASH_SET", "POP"}},
        // Map C (cell 100) made first and filled, the heap given back
        // into A's block, A looked up, then C grows over A.
        {"a map's new block laid over A", 1, {}},
    };
    slot_after_0(rows[0].change);
    rows[0].change.push_back("STORE");
    // The same cell by a constant address, which the loop fuses with STORE.
    const int32_t top_a = run_program(ProgramSpec({"HASH_NEW", "HASH_NEW"})).ints().at(1);
    rows.push_back({"a fused store of a constant address", 1, {0, top_a - 2 * (hash0 + 1), "STORE"}});
    slot_after_0(rows[1].change);
    rows[1].change.insert(rows[1].change.end(), {0, 0, "ARRAY_SET", "POP"});
    // The new block's top sits one cell above A's key cell after "0"'s slot,
    // so its cleared cells run over A's path from there, while the key C
    // grows by lands in a slot below A: only the clearing touches A.
    int32_t grow_key = 730;
    for (;; ++grow_key) {
        Cube c;
        int_to_cube(&c, grow_key);
        if (trit_hash_cube(&c) > 729 - hash0) break;
    }
    for (int32_t k = 1; k <= 729; ++k)
        rows[4].change.insert(rows[4].change.end(), {100, "LOAD", k, k, "HASH_SET", "POP"});
    rows[4].change.insert(rows[4].change.end(), {101, "LOAD", 2 * hash0, "SUB", "FREE", 101, "LOAD", 0, "TOSTR",
                                                 "HASH_GET", "POP", 100, "LOAD", grow_key, 1, "HASH_SET", "POP"});

    // Each row on the fast loop, and on the loop that runs every instruction
    // through its handler (once tracing is on).
    for (const Row& row : rows) {
        for (const bool counted : {false, true}) {
            const std::string how = std::string(row.how) + (counted ? ", every step through its handler" : "");
            std::vector<ProgItem> items{"HASH_NEW", 100, "STORE", "HASH_NEW", 101, "STORE"};
            if (counted) items.insert(items.begin(), "TRACE_ON");
            for (int k = 0; k < 60; ++k)
                items.insert(items.end(),
                             {101, "LOAD", k, "TOSTR", k == 0 ? row.value_of_0 : k + 1, "HASH_SET", "POP"});
            auto get_all = [&] {
                for (int k = 0; k < 60; ++k) items.insert(items.end(), {101, "LOAD", k, "TOSTR", "HASH_GET"});
            };
            get_all();
            get_all();
            items.insert(items.end(), row.change.begin(), row.change.end());
            get_all();

            map_use_reference_walk(true);
            const ProgramResult walk = run_program(ProgramSpec(items));
            map_use_reference_walk(false);
            const int64_t before = map_index_trusted_hits();
            const ProgramResult fast = run_program(ProgramSpec(items));
            EXPECT_GE(map_index_trusted_hits() - before, 50) << how;
            EXPECT_EQ(walk.shown, fast.shown) << how;
            EXPECT_EQ(walk.err, fast.err) << how;
            // The change must have made some of the last lookups miss.
            const std::vector<int32_t> got = walk.ints();
            ASSERT_EQ(got.size(), 180u) << how;
            EXPECT_GT(std::count(got.begin() + 120, got.end(), -1), 0) << how;
        }
    }
}

// A program that makes maps and drops them, one after another (left behind
// on the heap, or given back by MAP_RESTORE and made again over the same
// cells): the index keeps a bounded number of maps, so its memory after
// many maps is what it is after a few.
TEST(MapSideIndex, MemoryStaysBoundedWhenMapsAreMadeAndDropped) {
    auto run = [](int32_t maps, bool restore) {
        // Each map: 120 keys set, and as many lookups.
        ProgramText p;
        p.add({maps});
        const int32_t outer = p.here();
        if (restore) p.add({"MAP_MARK", 110, "STORE"});
        p.add({"HASH_NEW", 100, "STORE", 120});
        const int32_t inner = p.here();
        p.add({100, "LOAD", "OVER", "DUP", "HASH_SET", "POP", 100, "LOAD", "OVER", 3, "DIV", "HASH_GET", "POP", "DEC",
               "DUP", inner, "JMPIF", "POP"});
        if (restore) p.add({110, "LOAD", "MAP_RESTORE", "POP"});
        p.add({"DEC", "DUP", outer, "JMPIF", "POP", 100, "LOAD", 7, "HASH_GET"});
        const std::vector<ProgItem>& items = p.items();
        const ProgramResult r = run_program(ProgramSpec(items));
        EXPECT_EQ(r.ints(), std::vector<int32_t>{7}) << maps << (restore ? " restored" : " left");
        return map_index_bytes();
    };
    for (bool restore : {false, true}) {
        const int64_t few = run(70, restore), many = run(700, restore);
        EXPECT_LE(many, few + few / 8) << (restore ? "restored" : "left");
        EXPECT_LT(many, int64_t{4} << 20) << (restore ? "restored" : "left");
    }
}

}  // namespace

namespace {

// Integer keys whose entries in the index's table crowd together: each row
// grows one map by its keys in a straight line, the index's table doubling
// on the way, and between the stores looks up keys it holds and keys it
// never held, empties key cells and writes held keys over others (deletions
// and duplicates), and stores over values. The walk and the index must
// leave the same results and cells.
TEST(MapSideIndex, CrowdedIntegerKeysMatchTheWalk) {
    constexpr int32_t kMap = 100, kHandles = 300, kResults = 1000;
    // Keys whose probes start at one entry of a table of 4096 entries, and
    // so of every smaller one: the table places an integer key by the upper
    // half of its product with this constant.
    auto one_entry = [](size_t count) {
        auto entry = [](int32_t k) {
            return static_cast<uint32_t>((static_cast<uint32_t>(k) * 0x9E3779B97F4A7C15ull) >> 32) & 4095u;
        };
        std::vector<int32_t> keys;
        for (int32_t k = 1; keys.size() < count; ++k)
            if (entry(k) == entry(1)) keys.push_back(k);
        return keys;
    };
    auto steps = [](int32_t count, int32_t from, int32_t step) {
        std::vector<int32_t> keys;
        for (int32_t i = 0; i < count; ++i) keys.push_back(from + i * step);
        return keys;
    };
    struct Row {
        const char* keys;
        std::vector<int32_t> stored, missing;
        bool handles;  // a key k is the first string's handle plus k
    };
    const std::vector<int32_t> crowded = one_entry(1300);
    const std::vector<Row> rows{
        {"probes starting at one entry",
         {crowded.begin(), crowded.begin() + 1000},
         {crowded.begin() + 1000, crowded.end()},
         false},
        {"steps of 2^16", steps(1000, 1 << 16, 1 << 16), steps(300, 3 << 15, 1 << 16), false},
        {"below zero in steps of 729", steps(1000, -729, -729), steps(300, -364, -729), false},
        {"consecutive", steps(1000, 1, 1), steps(300, 1001, 1), false},
        // Handles of the 40 strings made first, then of 40 made only after
        // their keys were stored (integers until then), and past those.
        {"handles of strings", steps(80, 0, 1), steps(40, 80, 1), true},
    };
    int64_t hits = 0, trusted = 0;
    for (const Row& row : rows) {
        const TestSeed seed(7);
        std::mt19937 rng(seed.value);
        auto pick = [&](size_t n) { return static_cast<int32_t>(rng() % n); };
        ProgramText p;
        int32_t result = kResults;
        auto key = [&](int32_t k) {
            if (row.handles) p.add({kHandles, "LOAD", k, "ADD"});
            else p.add({k});
        };
        auto get = [&](int32_t k) {
            p.add({kMap, "LOAD"});
            key(k);
            p.add({"HASH_GET", result++, "STORE"});
        };
        auto key_cell = [&] { p.add({kMap, "LOAD", 2 * pick(729), "SUB"}); };
        p.add({"HASH_NEW", kMap, "STORE"});
        if (row.handles) {
            // Each kept in a cell: a string dropped at once may be taken back.
            p.add({5000, "TOSTR", kHandles, "STORE"});
            for (int32_t j = 1; j < 40; ++j) p.add({5000 + j, "TOSTR", kHandles + j, "STORE"});
        }
        const std::vector<int32_t>& keys = row.stored;
        for (size_t i = 0; i < keys.size(); ++i) {
            p.add({kMap, "LOAD"});
            key(keys[i]);
            p.add({static_cast<int32_t>(i), "HASH_SET", "POP"});
            if (i % 4 == 3) get(keys[static_cast<size_t>(pick(i + 1))]);
            if (i % 6 == 5) get(row.missing[static_cast<size_t>(pick(row.missing.size()))]);
            if (i % 29 == 28) {  // a key cell emptied
                p.add({0});
                key_cell();
                p.add({"STORE"});
            }
            if (i % 37 == 36) {  // a key held written over another key cell
                key(keys[static_cast<size_t>(pick(i + 1))]);
                key_cell();
                p.add({"STORE"});
            }
            if (i % 11 == 10) {  // a value stored over
                p.add({kMap, "LOAD"});
                key(keys[static_cast<size_t>(pick(i + 1))]);
                p.add({-7, "HASH_SET", "POP"});
            }
        }
        if (row.handles)  // the strings the last 40 keys name, made now
            for (int32_t j = 40; j < 80; ++j) p.add({5000 + j, "TOSTR", kHandles + j, "STORE"});
        for (int32_t k : row.stored) get(k);
        for (int32_t k : row.missing) get(k);
        if (row.handles)  // the same keys by their texts
            for (int32_t j = 0; j < 100; ++j) p.add({kMap, "LOAD", 5000 + j, "TOSTR", "HASH_GET", result++, "STORE"});
        p.add({kMap, "LOAD", "HASH_KEYS", "LEN", result++, "STORE"});
        ProgramSpec spec(p.items());
        for (int32_t r = kResults; r < result; ++r) spec.read_cells.push_back(r);
        for (int32_t c = HEAP_TOP - 3 * MAP_BLOCK_CELLS + 1; c <= HEAP_TOP; ++c) spec.read_cells.push_back(c);
        ASSERT_TRUE(same_as_walk(spec, &hits, &trusted)) << row.keys;
    }
    // The index answered nearly every store and lookup, mostly on trust.
    EXPECT_GT(hits, 8000);
    EXPECT_GT(trusted, hits / 2);
}

}  // namespace
