// The interpreter's try-record stack and frame stack.
#include "vm/engine/records.h"

#include "core/large_data.h"

VANTEL_LARGE_ZERO TryRecord trystack[TRYSTACK_MAX];
int32_t tsp = 0;

int32_t fstack[FSTACK_MAX];
int32_t fstack_mc[FSTACK_MAX];
int32_t fsp = 0;

void records_reset() {
    tsp = 0;
    fsp = 0;
}
