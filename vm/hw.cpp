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
#include "vm/ds.h"
#include "vm/interp.h"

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
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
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
    family.add(175, op_const<1, 3300>);  // VOLTAGE
    family.add(176, op_const<1, 20>);    // CURRENT
    family.add(177, op_const<1, 0>);     // FREQ
    family.add(178, op_duty);
    family.add(179, op_pulse);
    family.add(180, op_pin_store<kModeCells>);   // PIN_MODE
    family.add(181, op_pin_store<kLevelCells>);  // PIN_WRITE
    family.add(182, op_pin_get<kLevelCells, 0>); // PIN_READ
    family.add(183, op_pin_toggle);
    family.add(184, op_const<3, 1>);   // PWM
    family.add(185, op_const<1, 2048>); // ADC_READ
    family.add(186, op_const<1, -1>);  // RISE_EDGE
    family.add(187, op_const<1, -1>);  // FALL_EDGE
    family.add(188, op_hold);
    family.add(189, op_const<0, kPinCount>);      // GPIO_COUNT
    family.add(190, op_pin_get<kModeCells, -1>);  // GPIO_INFO
    family.add(191, op_pin_set<kModeCells, 0>);   // DISCONNECT
    family.add(192, op_pin_get<kModeCells, -1>);  // PINMODE_GET
    family.add(193, op_pin_set<kPullCells, 1>);   // PULLUP
    family.add(194, op_pin_set<kPullCells, -1>);  // PULLDOWN
    family.add(195, op_pin_set<kPullCells, 0>);   // HIGHZ
    family.add(196, op_pin_set<kLevelCells, 0>);  // GND
    family.add(197, op_const<2, 1>);   // SERIAL_INIT
    family.add(198, op_const<2, 1>);   // I2C_INIT
    family.add(199, op_const<3, 1>);   // I2C_WRITE
    family.add(200, op_const<2, 0>);   // I2C_READ
    family.add(201, op_const<3, 1>);   // SPI_INIT
    family.add(202, op_const<2, 0>);   // SPI_TRANSFER
    family.add(203, op_const<2, 1>);   // UART_INIT
    family.add(204, op_const<2, 1>);   // UART_WRITE
    family.add(205, op_const<2, -1>);  // UART_READ
    family.add(206, op_const<4, 1>);   // CAN_SEND
    family.add(207, op_pin_store<kLevelCells>);  // LED
    family.add(208, op_const<3, 1>);   // MOTOR
    family.add(209, op_const<2, 1>);   // SERVO
    family.add(210, op_const<3, 1>);   // LCD_INIT
    family.add(211, op_const<3, 1>);   // LCD_WRITE
    family.add(212, op_const<3, 1>);   // SPEAKER
    family.add(213, op_const<1, 0>);   // MIC_READ
    family.add(214, op_const<2, 1>);   // CAMERA_INIT
    family.add(215, op_const<0, 100>);     // BATTERY
    family.add(216, op_const<0, 250>);     // TEMP_READ
    family.add(217, op_const<0, 60>);      // HUMIDITY
    family.add(218, op_const<0, 1500>);    // DISTANCE
    family.add(219, op_accel);
    family.add(220, op_gyro);
    family.add(221, op_const<0, 500>);     // LIGHT
    family.add(222, op_const<0, 101325>);  // PRESSURE
    family.add(223, op_const<0, 0>);       // TOUCH
    family.add(224, op_const<0, 85>);      // BATTERY2
}
