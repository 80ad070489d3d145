// Pointer, key, event and input-method opcodes over the shared input state.
#include "tests/vm/graphics/graphics_rows.h"

namespace {

// Puts pointer, key, event and input-method state into the host-side globals and queues, runs
// short opcode programs over it, and checks what lands on the operand stack. Each test calls
// reset_graphics() first, then sets its input, then uses run_program; run_gfx would reset again
// and wipe that input. State that is taken, such as a key or committed text, must read back empty
// the second time, while marked text stays.
TEST(FbInput, PointerAndKeyMirrorIntoCells) {
    reset_graphics();
    mouse_x = 100;
    mouse_y = 50;
    mouse_click = 1;
    key_pressed = 65;
    ProgramSpec s;
    s.items = {"MOUSE_POS", "MOUSE_CLICK", "KEY_PRESSED", "KEY_PRESSED"};
    s.read_cells = {49992, 49993, 49994, 49995};
    const ProgramResult r = run_program(s);
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{100, 50, 1, 65, 0})) << "a held key is reported once";
    std::vector<int32_t> cells;
    for (const Cube& c : r.cells) cells.push_back(cube_to_int(&c));
    EXPECT_EQ(cells, (std::vector<int32_t>{100, 50, 1, 0}));
    EXPECT_EQ(key_pressed, 0);
}

struct EventRow {
    const char* name;
    std::vector<VmEvent> pushed;  // before the run
    std::vector<int32_t> keys;    // queued before the run
    std::vector<ProgItem> items;
    std::vector<int32_t> stack;
};
void PrintTo(const EventRow& row, std::ostream* os) { *os << row.name; }

class FbEvents : public testing::TestWithParam<EventRow> {};

TEST_P(FbEvents, TakeInOrder) {
    const EventRow& row = GetParam();
    reset_graphics();
    for (const VmEvent& e : row.pushed) vantel_evt_push(e.type, e.x, e.y, e.data, e.extra, e.text);
    for (int32_t k : row.keys) key_queue_push(k);
    EXPECT_EQ(run_program({row.items}).ints(), row.stack);
}

VmEvent ev(int32_t type, int32_t x, int32_t y, int32_t data) { return VmEvent{type, x, y, data, 99, "t"}; }

// In two_events the first EVT_POLL takes an event and pushes its type 3, and EVT_X, EVT_Y and
// EVT_DATA read that event's fields. EVT_WAIT then takes type 4. The last EVT_POLL finds the ring
// empty and pushes 0, yet EVT_X still gives -1: the fields of the last taken event stay.
INSTANTIATE_TEST_SUITE_P(
    Rows, FbEvents,
    testing::Values(EventRow{"empty_ring", {}, {}, {"EVT_POLL", "EVT_X", "EVT_Y", "EVT_DATA"}, {0, 0, 0, 0}},
                    EventRow{"two_events",
                             {ev(3, 10, 20, 7), ev(4, -1, -2, -3)},
                             {},
                             {"EVT_POLL", "EVT_X", "EVT_Y", "EVT_DATA", "EVT_WAIT", "EVT_X", "EVT_Y", "EVT_DATA",
                              "EVT_POLL", "EVT_X"},
                             {3, 10, 20, 7, 4, -1, -2, -3, 0, -1}},
                    EventRow{"korean_names", {ev(5, 1, 2, 3)}, {}, {"이벤트확인", "이벤트데이터"}, {5, 3}},
                    EventRow{"key_queue",
                             {},
                             {97, 0xF700, 3},
                             {"KEY_DEQUEUE", "KEY_DEQUEUE", "KEY_DEQUEUE", "KEY_DEQUEUE"},
                             {97, 0xF700, 3, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FbInput, WaitEndsWhenTheMachineStops) {
    reset_graphics();
    // With the ring empty and this flag 0, EVT_WAIT must return type 0 instead of waiting on.
    vm_running = 0;
    EXPECT_EQ(run_program({{"EVT_WAIT", "EVT_X"}}).ints(), (std::vector<int32_t>{0, 0}));
    // The flag is a global, so it is put back for tests that run later in the process.
    vm_running = 1;
}

TEST(FbInput, CommittedTextIsTakenMarkedTextStays) {
    reset_graphics();
    const std::string committed = "한글 ok";
    std::memcpy(ime_committed, committed.data(), committed.size());
    ime_committed_len = static_cast<int32_t>(committed.size());
    std::strcpy(ime_marked, "조합");
    ProgramResult r = run_program({{"TEXT_DEQUEUE", "TEXT_DEQUEUE", "MARKED_TEXT", "MARKED_TEXT"}});
    EXPECT_EQ(r.shown, (std::vector<std::string>{"'한글 ok'", "''", "'조합'", "'조합'"}));
    EXPECT_EQ(ime_committed_len, 0);

    // Lengths and terminators come from the host: never read past the buffers.
    reset_graphics();
    // Neither array holds a terminator and the claimed length is 1,048,576, so each result must be
    // cut at its array's size.
    std::memset(ime_committed, 'a', sizeof ime_committed);
    ime_committed_len = 1 << 20;
    std::memset(ime_marked, 'b', sizeof ime_marked);
    r = run_program({{"TEXT_DEQUEUE", "STR_LEN", "MARKED_TEXT", "STR_LEN"}});
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{IME_COMMITTED_BYTES, IME_MARKED_BYTES}));
    reset_graphics();
    ime_committed_len = -4;
    EXPECT_EQ(run_program({{"TEXT_DEQUEUE"}}).shown, std::vector<std::string>{"''"});
}

}  // namespace
