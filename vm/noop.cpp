// Video stubs and unnamed numbers: all of them do nothing.
#include "vm/interp.h"

VANTEL_FAMILY(noop) {
    family.add(729, op_noop);
    family.add_range(740, 749, op_noop);  // VID_FRAME .. VID_SAVE
    family.add_range(808, 809, op_noop);
    family.add_range(816, 819, op_noop);
    family.add_range(846, 849, op_noop);
}
