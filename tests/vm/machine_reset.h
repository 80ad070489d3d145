// The machine as a fresh process has it: cell memory, string pool, byte
// buffers, dictionaries, stacks, records, modes, counters, the nesting guard
// and the file table. Shared by the program fixture and the fuzz harnesses.
#pragma once

void reset_machine();
