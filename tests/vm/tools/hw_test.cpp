// Simulated pins, buses and sensors: the pin bank reads back what was
// written, invalid pins touch nothing, the rest answer fixed values.
#include "tests/vm/tools/tools_rows.h"

namespace {

// First cells of three banks, with pin p at base + p. Pins run from 0 to 39, so kMode + 40 is
// already kLevel, the level cell of pin 0. An unchecked pin 40 would therefore spill into the next
// bank.
constexpr int32_t kMode = 48000;
constexpr int32_t kLevel = 48040;
constexpr int32_t kPull = 48120;

class HwStack : public testing::TestWithParam<ShownRow> {};
TEST_P(HwStack, Row) { expect_shown_row(GetParam()); }

// Toggling maps any nonzero level to 0 and 0 to 1, so a level of 5 comes back as 1, not 5. Pin 39
// is the last valid one. For invalid pins the answers differ by opcode: PIN_WRITE and PIN_MODE
// still answer 1, reads and toggles give 0, and GPIO_INFO, DUTY and PINMODE_GET give -1.
INSTANTIATE_TEST_SUITE_P(Pins, HwStack,
                         testing::Values(ShownRow{"write_then_read", {3, 5, "PIN_WRITE", 3, "PIN_READ"}, {"1", "5"}},
                                         ShownRow{"toggle_from_nonzero_then_back",
                                                  {3, 5, "PIN_WRITE", 3, "PIN_TOGGLE", 3, "PIN_TOGGLE"},
                                                  {"1", "0", "1"}},
                                         ShownRow{"mode_set_get_disconnect",
                                                  {7, 2, "PIN_MODE", 7, "PINMODE_GET", 7, "DISCONNECT", 7, "GPIO_INFO"},
                                                  {"1", "2", "1", "0"}},
                                         ShownRow{"led_and_ground",
                                                  {39, 1, "LED", 39, "PIN_READ", 39, "GND", 39, "PIN_READ"},
                                                  {"1", "1", "1", "0"}},
                                         ShownRow{"invalid_pins",
                                                  {40, "PIN_READ", 40, "GPIO_INFO", 40, 7, "DUTY", -1, 9, "PIN_WRITE",
                                                   -1, "PIN_TOGGLE", -1, "PINMODE_GET", 40, 3, "PIN_MODE"},
                                                  {"0", "-1", "-1", "1", "0", "-1", "1"}},
                                         ShownRow{"valid_duty", {0, 128, "DUTY"}, {"1"}}),
                         shown_row_name);

// Stacks are listed from the bottom up, so ACCEL pushes 981 last. In one_operand_readings every 9
// is consumed, leaving seven answers for seven operands, whereas the sensor opcodes pop nothing
// and leave their single 9 in place. In the bus row CAN_SEND takes four values, PWM and MOTOR
// three, and the rest two.
INSTANTIATE_TEST_SUITE_P(
    Fixed, HwStack,
    testing::Values(
        ShownRow{"accel_leaves_981_on_top", {"ACCEL"}, {"0", "0", "981"}}, ShownRow{"gyro", {"GYRO"}, {"0", "0", "0"}},
        ShownRow{"one_operand_readings",
                 {9, "VOLTAGE", 9, "CURRENT", 9, "FREQ", 9, "ADC_READ", 9, "RISE_EDGE", 9, "FALL_EDGE", 9, "MIC_READ"},
                 {"3300", "20", "0", "2048", "-1", "-1", "0"}},
        ShownRow{
            "sensors_pop_nothing",
            {9, "GPIO_COUNT", "BATTERY", "TEMP_READ", "HUMIDITY", "DISTANCE", "LIGHT", "PRESSURE", "TOUCH", "BATTERY2"},
            {"9", "40", "100", "250", "60", "1500", "500", "101325", "0", "85"}},
        // Each bus opcode takes exactly its operands: the 9 below them stays.
        ShownRow{"bus_operand_counts",
                 {9, 1, 2,          3, 4, "CAN_SEND",     1, 2, 3, "PWM",   1, 2, "UART_READ",
                  1, 2, "I2C_READ", 1, 2, "SPI_TRANSFER", 1, 2, 3, "MOTOR", 1, 2, "SERVO"},
                 {"9", "1", "1", "-1", "0", "0", "1", "1"}},
        // Out-of-range waits do not sleep; short pulses sleep 0 ms.
        ShownRow{"waits_answer_one",
                 {0, 999, "PULSE", 0, 5000001, "PULSE", 0, -5, "PULSE", 0, 0, "HOLD", 0, -7, "HOLD"},
                 {"1", "1", "1", "1", "1"}}),
    shown_row_name);

// The bank lives in fixed cells: pull settings and duty values land there,
// and an invalid pin writes no cell (not even a neighbouring bank's).
TEST(HwCells, BankCellsHoldWhatWasWritten) {
    // Pin 4 is pulled up and then set to HIGHZ, so its cell must end at 0. The last four calls use
    // pins 40 and -1, just outside the valid range.
    ProgramSpec s({2,  "PULLUP", 3,          "PULLDOWN", 4, "PULLUP", 4,  "HIGHZ",  5,  77,        "DUTY",
                   40, 6,        "PIN_MODE", 40,         1, "LED",    -1, "PULLUP", 40, "PULLDOWN"});
    // The cell starts at 9, a value no pull opcode here leaves behind, so a final 0 must have been
    // written.
    s.cells = {{kPull + 4, 9}};
    // The order matches the expected list below: pulls of pins 2, 3 and 4, the duty of pin 5, then
    // the five cells just outside the banks where an unchecked pin 40 or -1 would land. Those five
    // must stay 0.
    s.read_cells = {kPull + 2,   kPull + 3,  kPull + 4,  MEM_CELLS - 105, kMode + 40,
                    kLevel + 40, kLevel - 1, kPull + 40, kPull - 1};
    const ProgramResult r = run_program(s);
    // Calls on invalid pins answer 1 just as valid ones do, so only the cells can show that
    // nothing was written.
    EXPECT_EQ(r.ints(), (std::vector<int32_t>{1, 1, 1, 1, 1, 1, 1, 1, 1})) << r.err;
    EXPECT_EQ(cell_ints(r), (std::vector<int32_t>{1, -1, 0, 77, 0, 0, 0, 0, 0}));
}

}  // namespace
