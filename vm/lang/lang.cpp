// Objects, modifiers, enumerations and algebraic types.
//
// Classes, instances, enums and algebraic values are records of whole cubes
// taken from the top of the heap: a record's address is the old heap_ptr and
// slot i is the cell at that address minus i. Every record goes through
// heap_take, so an exhausted heap refuses it with one "[MAP]" line: the
// operands are still popped and the address pushed is 0. Access modifiers
// are markers in a value's layer byte.
//
// Slots are addressed with whatever the program passes: addresses are formed
// in 64 bits, writes outside the cell memory are skipped and reads outside
// it are answered by mem_at.
#include <cstdint>
#include <cstdio>

#include "core/memory.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr int32_t kClassSlots = 27;
constexpr int32_t kParentSlot = 26;  // a class's parent address
constexpr int32_t kMixinSlots = 13;
constexpr int32_t kEnumCells = 9;

// Enters target like a call: the return address on the return stack (a full
// one reports and drops it) and the jump.
void call(int32_t target) {
    rpush(pc);
    pc = target;
}

void op_class() { push_int(heap_take(kClassSlots)); }

void op_new() {
    const int64_t cls = pop_int();
    const int32_t obj = heap_take(kClassSlots);
    if (obj != 0)
        for (int64_t i = 0; i < kClassSlots; ++i) cell_store(obj - i, *mem_at(cls - i));
    push_int(obj);
}

// METHOD, ENUM_DATA: a copy of slot i of a record.
void op_slot_read() {
    const int64_t i = pop_int();
    const int64_t rec = pop_int();
    const Cube v = *mem_at(rec - i);
    push(&v);
}

// INHERIT copies the cells of kind 0 (empty slots and instruction cubes).
void op_inherit() {
    const int64_t b = pop_int();
    Cube a;
    pop(&a);
    const int64_t base = cube_to_int(&a);
    for (int64_t i = 0; i < kClassSlots; ++i) {
        const Cube src = *mem_at(base - i);
        if (src.kind == 0) cell_store(b - i, src);
    }
    push(&a);
}

void op_override() {
    Cube v;
    pop(&v);
    const int64_t i = pop_int();
    const int64_t obj = pop_int();
    cell_store(obj - i, v);
    push_int(1);
}

// SUPER calls the parent's slot i only when both the parent slot and the
// parent's method cell are cells of memory; obj goes back either way.
void op_super() {
    const int64_t i = pop_int();
    Cube obj;
    pop(&obj);
    const int64_t parent_cell = int64_t{cube_to_int(&obj)} - kParentSlot;
    if (mem_valid(parent_cell)) {
        const int64_t parent = cube_to_int(&memory[parent_cell]);
        if (parent > 0 && mem_valid(parent - i)) call(cube_to_int(&memory[parent - i]));
    }
    push(&obj);
}

// MIXIN copies the slots that are set (kind other than 0).
void op_mixin() {
    const int64_t src = pop_int();
    Cube dst;
    pop(&dst);
    const int64_t base = cube_to_int(&dst);
    for (int64_t i = 0; i < kMixinSlots; ++i) {
        const Cube c = *mem_at(src - i);
        if (c.kind != 0) cell_store(base - i, c);
    }
    push(&dst);
}

void op_interface() {
    Cube v;
    pop(&v);
    push_int(heap_ptr);
}

void op_schedule() {
    Cube x;
    pop(&x);
    call(pop_int());
    push_int(1);
}

void op_decorator() {
    Cube b, a;
    pop(&b);
    pop(&a);
    const int32_t rec = heap_take(3);
    if (rec != 0) {
        cell_store(rec, b);
        cell_store(int64_t{rec} - 1, a);
    }
    push_int(rec);
}

// DI_REGISTER keeps its pair just below the old heap_ptr, at the two cells
// the new heap_ptr and the one above it name; heap_ptr ends one cell lower so
// it still names a free cell and the next record cannot overlap the pair.
void op_di_register() {
    const int32_t b = pop_int();
    const int32_t a = pop_int();
    const int32_t top = heap_take(3);
    if (top == 0) {
        push_int(-1);
        return;
    }
    Cube c;
    cell_store(int64_t{top} - 2, *int_to_cube(&c, a));
    cell_store(int64_t{top} - 1, *int_to_cube(&c, b));
    push_int(1);
}

void op_typecheck() {
    const int32_t t = pop_int();
    Cube v;
    pop(&v);
    push_int(v.type == t ? 1 : -1);
}

// EVAL runs an opcode by number under the shared nesting guard.
void op_eval() { exec_nested(pop_int()); }

void op_reflect() {
    Cube v;
    pop(&v);
    push_int(v.type);
    push_int(v.kind);
    push_int(v.layer);
}

void op_property() {
    const int32_t i = pop_int();
    const int64_t addr = pop_int();
    if (!mem_valid(addr) || i < 0 || i >= static_cast<int32_t>(sizeof(Cube))) {
        push_int(0);
        return;
    }
    const int8_t* bytes = reinterpret_cast<const int8_t*>(&memory[addr]);
    push_int(bytes[i]);
}

void op_nullsafe() {
    if (sp < 1) return;
    push_int(stack[sp - 1].kind == -2 ? -1 : 1);
}

void op_assert() {
    if (pop_int() > 0) return;
    std::fprintf(stderr, "단언 실패 (assertion failed): pc=%d\n", pc);
    running = 0;
}

// PUBLIC .. READONLY: the marker goes into the layer byte.
template <int8_t Marker>
void op_modifier() {
    Cube v;
    pop(&v);
    v.layer = Marker;
    push(&v);
}

// STATIC also keeps the marked value in cell (v mod 256); a negative value
// names no cell and is only marked.
void op_static() {
    Cube v;
    pop(&v);
    v.layer = 5;
    cell_store(cube_to_int(&v) % 256, v);
    push(&v);
}

void op_sealed() {
    const int64_t addr = pop_int();
    if (mem_valid(addr)) memory[addr].layer = 6;
    push_int(1);
}

void op_companion() {
    Cube v;
    pop(&v);
    const int32_t rec = heap_take(kClassSlots);
    if (rec != 0) cell_store(rec, v);
    push_int(rec);
}

void op_enum() { push_int(heap_take(kEnumCells)); }

void op_enum_val() {
    Cube v;
    pop(&v);
    const int64_t i = pop_int();
    const int64_t base = pop_int();
    cell_store(base - i, v);
}

void op_adt() {
    const int32_t tag = pop_int();
    Cube v;
    pop(&v);
    v.layer = static_cast<int8_t>(static_cast<uint8_t>(tag & 0xFF));
    push(&v);
}

void op_sum_type() {
    Cube b, a;
    pop(&b);
    pop(&a);
    const int32_t rec = heap_take(2);
    if (rec != 0) {
        cell_store(rec, a);
        cell_store(int64_t{rec} - 1, b);
    }
    push_int(rec);
    push_int(rec != 0 ? 2 : 0);
}

// PRODUCT_T, TUPLE and MULTI_RET: n values into an n-cell record, the top of
// the stack in its last slot. A refused record still takes the values off
// the stack (as many as there are). Returns the address, 0 when refused.
int32_t lang_take_values(int32_t n) {
    const int32_t base = heap_take(n);
    if (base == 0) {
        for (int32_t k = 0; k < n && sp > 0; ++k) {
            Cube v;
            pop(&v);
        }
        return 0;
    }
    for (int64_t k = int64_t{n} - 1; k >= 0; --k) {
        Cube v;
        pop(&v);
        cell_store(int64_t{base} - k, v);
    }
    return base;
}

// PRODUCT_T and MULTI_RET push the address and the count (0 and 0 refused).
void op_product_t() {
    const int32_t n = pop_int();
    const int32_t base = lang_take_values(n);
    push_int(base);
    push_int(base != 0 ? n : 0);
}

void op_tuple() { push_int(lang_take_values(pop_int())); }

// STRUCT: the next static cell as a cell handle. A static area that would
// reach the heap refuses with 0 rather than hand out a heap record's cell.
void op_struct() {
    const int32_t at = static_take(1);
    if (at < 0) {
        push_int(0);
        return;
    }
    Cube c;
    push(cell_to_cube(&c, at));
}

void op_drop_top() {
    Cube v;
    pop(&v);
}

}  // namespace

VANTEL_FAMILY(lang) {
    family.add(OP_CLASS, op_class);
    family.add(OP_NEW, op_new);
    family.add(OP_METHOD, op_slot_read);
    family.add(OP_INHERIT, op_inherit);
    family.add(OP_OVERRIDE, op_override);
    family.add(OP_SUPER, op_super);
    family.add(OP_MIXIN, op_mixin);
    family.add(OP_INTERFACE, op_interface);
    family.add(OP_SCHEDULE, op_schedule);
    family.add(OP_DECORATOR, op_decorator);
    family.add(OP_DI_REGISTER, op_di_register);
    family.add(OP_TYPECHECK, op_typecheck);
    family.add(OP_ISINSTANCE, op_typecheck);
    family.add(OP_EVAL, op_eval);
    family.add(OP_REFLECT, op_reflect);
    family.add(OP_PROPERTY, op_property);
    family.add(OP_NULLSAFE, op_nullsafe);
    family.add(OP_ASSERT, op_assert);
    family.add(OP_PUBLIC, op_modifier<1>);
    family.add(OP_PRIVATE, op_modifier<2>);
    family.add(OP_PROTECTED, op_modifier<3>);
    family.add(OP_INTERNAL, op_modifier<4>);
    family.add(OP_STATIC, op_static);
    family.add(OP_FINAL, op_modifier<6>);
    family.add(OP_READONLY, op_modifier<7>);
    family.add(OP_SEALED, op_sealed);
    family.add(OP_COMPANION, op_companion);
    family.add(OP_ENUM, op_enum);
    family.add(OP_ENUM_VAL, op_enum_val);
    family.add(OP_ENUM_DATA, op_slot_read);
    family.add(OP_ADT, op_adt);
    family.add(OP_SUM_TYPE, op_sum_type);
    family.add(OP_PRODUCT_T, op_product_t);
    family.add(OP_TUPLE, op_tuple);
    family.add(OP_STRUCT, op_struct);
    family.add(OP_UNION_T, op_drop_top);
    family.add(OP_MULTI_RET, op_product_t);
}
