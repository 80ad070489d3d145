// The machine as a fresh process has it, in every subsystem a program can
// reach whose state the host does not set up for it: the core (cell memory,
// mapped again and empty, the string pool, byte buffers, dictionaries), the
// run state and the interpreter's own (vm_reset: records, nesting guard,
// file table, map index) and the quantum simulators. What a host, or a test,
// puts in place before a run is left as it is, each with a reset of its own:
// the input globals the window writes (input_state_reset), the framebuffer
// opcodes' state, which holds the host's input-method text
// (fb_vm_state_reset), and the socket table of host descriptors
// (socket_table_reset). For tests, fuzzing and a host that starts over; not
// thread-safe.
#pragma once

void machine_reset();

// A reset of a layer above the interpreter (the run loop's tables of values
// held between steps), which machine_reset runs too; the layer registers it
// itself when it is linked in. Registering one twice runs it once.
void machine_reset_register(void (*reset)());
