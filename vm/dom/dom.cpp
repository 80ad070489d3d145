// Document-object stubs: elements and text nodes are only numbers, every
// other operation answers with a fixed result.
#include "vm/dom/dom.h"

#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"

int32_t dom_next_id = DOM_FIRST_ELEMENT;
int32_t dom_text_id = DOM_FIRST_TEXT;

namespace {

void drop(int n) {
    Cube c;
    for (int i = 0; i < n; ++i) pop(&c);
}

// Numbers wrap in 32 bits instead of overflowing after 2^31 creations.
int32_t take_next(int32_t* counter) {
    const int32_t id = *counter;
    *counter = static_cast<int32_t>(static_cast<uint32_t>(id) + 1u);
    return id;
}

void op_create() {
    drop(1);
    push_int(take_next(&dom_next_id));
}

void op_text() {
    drop(1);
    push_int(take_next(&dom_text_id));
}

template <int Pops, int32_t Value>
void op_const() {
    drop(Pops);
    push_int(Value);
}

}  // namespace

VANTEL_FAMILY(dom) {
    family.add(OP_DOM_CREATE, op_create);
    family.add(OP_DOM_TEXT, op_text);
    family.add(OP_DOM_APPEND, op_const<2, 1>);
    family.add(OP_DOM_SET_ATTR, op_const<3, 1>);
    family.add(OP_DOM_GET_BY_ID, op_const<1, -1>);
    family.add(OP_DOM_EVENT, op_const<3, 1>);
    family.add(OP_DOM_REMOVE, op_const<1, 1>);
    family.add(OP_DOM_SET_TEXT, op_const<2, 1>);
    family.add(OP_DOM_SET_HTML, op_const<2, 1>);
    family.add(OP_DOM_QUERY, op_const<1, -1>);
}
