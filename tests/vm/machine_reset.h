// The machine as a fresh process has it: the core's reset (cell memory, string
// pool, byte buffers, dictionaries) and the interpreter's (vm_reset), ready to
// run. Shared by the program fixture and the fuzz harnesses.
#pragma once

void reset_machine();
