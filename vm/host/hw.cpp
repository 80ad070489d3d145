// Simulated pins, buses and sensors.
//
// A bank of 40 pins lives in fixed cells of VM memory so that programs can
// watch modes, levels and pull settings there; buses, actuators and sensors
// consume their operands and answer with fixed readings. PULSE and HOLD are
// the only members that take real time.
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "core/memory.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

namespace {

constexpr int32_t kPinCount = 40;
constexpr int32_t kModeCells = 48000;
constexpr int32_t kLevelCells = 48040;
constexpr int32_t kPullCells = 48120;
constexpr int32_t kDutyBelowTop = 100;  // duty of pin p: MEM_MAX - 100 - p

// Compared unsigned, so negative pins are refused with the too-large ones.
bool pin_valid(int32_t pin) { return static_cast<uint32_t>(pin) < static_cast<uint32_t>(kPinCount); }

void set_cell(int64_t addr, int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    cell_store(addr, c);
}

void drop(int n) {
    Cube c;
    for (int i = 0; i < n; ++i) pop(&c);
}

// Sleeps the whole time even when a signal interrupts the wait.
void sleep_ms(uint32_t ms) {
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

template <int Pops, int32_t Value>
void op_const() {
    drop(Pops);
    push_int(Value);
}

void op_duty() {
    const int32_t duty = pop_int();
    const int32_t pin = pop_int();
    if (!pin_valid(pin)) {
        push_int(-1);
        return;
    }
    set_cell(static_cast<int64_t>(MEM_MAX) - kDutyBelowTop - pin, duty);
    push_int(1);
}

void op_pulse() {
    const int32_t us = pop_int();
    drop(1);
    if (us >= 1 && us <= 5000000) sleep_ms(static_cast<uint32_t>(us) / 1000u);
    push_int(1);
}

void op_hold() {
    int32_t ms = pop_int();
    drop(1);
    if (ms > 5000) ms = 5000;
    if (ms > 0) sleep_ms(static_cast<uint32_t>(ms));
    push_int(1);
}

// "value, pin -> 1": stores value in the pin's cell of a bank.
template <int32_t Bank>
void op_pin_store() {
    const int32_t value = pop_int();
    const int32_t pin = pop_int();
    if (pin_valid(pin)) set_cell(Bank + pin, value);
    push_int(1);
}

// "pin -> 1": stores a fixed value in the pin's cell of a bank.
template <int32_t Bank, int32_t Value>
void op_pin_set() {
    const int32_t pin = pop_int();
    if (pin_valid(pin)) set_cell(Bank + pin, Value);
    push_int(1);
}

// "pin -> value": the cell of a bank, or Missing for an invalid pin.
template <int32_t Bank, int32_t Missing>
void op_pin_get() {
    const int32_t pin = pop_int();
    push_int(pin_valid(pin) ? cell_int(Bank + pin) : Missing);
}

void op_pin_toggle() {
    const int32_t pin = pop_int();
    if (!pin_valid(pin)) {
        push_int(0);
        return;
    }
    const int32_t level = cell_int(kLevelCells + pin) == 0 ? 1 : 0;
    set_cell(kLevelCells + pin, level);
    push_int(level);
}

void op_accel() {
    push_int(0);
    push_int(0);
    push_int(981);
}

void op_gyro() {
    push_int(0);
    push_int(0);
    push_int(0);
}

}  // namespace

VANTEL_FAMILY(hw) {
    family.add(OP_VOLTAGE, op_const<1, 3300>);
    family.add(OP_CURRENT, op_const<1, 20>);
    family.add(OP_FREQ, op_const<1, 0>);
    family.add(OP_DUTY, op_duty);
    family.add(OP_PULSE, op_pulse);
    family.add(OP_PIN_MODE, op_pin_store<kModeCells>);
    family.add(OP_PIN_WRITE, op_pin_store<kLevelCells>);
    family.add(OP_PIN_READ, op_pin_get<kLevelCells, 0>);
    family.add(OP_PIN_TOGGLE, op_pin_toggle);
    family.add(OP_PWM, op_const<3, 1>);
    family.add(OP_ADC_READ, op_const<1, 2048>);
    family.add(OP_RISE_EDGE, op_const<1, -1>);
    family.add(OP_FALL_EDGE, op_const<1, -1>);
    family.add(OP_HOLD, op_hold);
    family.add(OP_GPIO_COUNT, op_const<0, kPinCount>);
    family.add(OP_GPIO_INFO, op_pin_get<kModeCells, -1>);
    family.add(OP_DISCONNECT, op_pin_set<kModeCells, 0>);
    family.add(OP_PINMODE_GET, op_pin_get<kModeCells, -1>);
    family.add(OP_PULLUP, op_pin_set<kPullCells, 1>);
    family.add(OP_PULLDOWN, op_pin_set<kPullCells, -1>);
    family.add(OP_HIGHZ, op_pin_set<kPullCells, 0>);
    family.add(OP_GND, op_pin_set<kLevelCells, 0>);
    family.add(OP_SERIAL_INIT, op_const<2, 1>);
    family.add(OP_I2C_INIT, op_const<2, 1>);
    family.add(OP_I2C_WRITE, op_const<3, 1>);
    family.add(OP_I2C_READ, op_const<2, 0>);
    family.add(OP_SPI_INIT, op_const<3, 1>);
    family.add(OP_SPI_TRANSFER, op_const<2, 0>);
    family.add(OP_UART_INIT, op_const<2, 1>);
    family.add(OP_UART_WRITE, op_const<2, 1>);
    family.add(OP_UART_READ, op_const<2, -1>);
    family.add(OP_CAN_SEND, op_const<4, 1>);
    family.add(OP_LED, op_pin_store<kLevelCells>);
    family.add(OP_MOTOR, op_const<3, 1>);
    family.add(OP_SERVO, op_const<2, 1>);
    family.add(OP_LCD_INIT, op_const<3, 1>);
    family.add(OP_LCD_WRITE, op_const<3, 1>);
    family.add(OP_SPEAKER, op_const<3, 1>);
    family.add(OP_MIC_READ, op_const<1, 0>);
    family.add(OP_CAMERA_INIT, op_const<2, 1>);
    family.add(OP_BATTERY, op_const<0, 100>);
    family.add(OP_TEMP_READ, op_const<0, 250>);
    family.add(OP_HUMIDITY, op_const<0, 60>);
    family.add(OP_DISTANCE, op_const<0, 1500>);
    family.add(OP_ACCEL, op_accel);
    family.add(OP_GYRO, op_gyro);
    family.add(OP_LIGHT, op_const<0, 500>);
    family.add(OP_PRESSURE, op_const<0, 101325>);
    family.add(OP_TOUCH, op_const<0, 0>);
    family.add(OP_BATTERY2, op_const<0, 85>);
}
