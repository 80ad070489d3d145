// The run loop: walks `program` from pc 0, pushes data cubes, hands each
// instruction to exec_opcode. A fast path reads the decode cache; the slow path
// decodes every cube and serves the trace and the debugger.
#pragma once

void execute();
