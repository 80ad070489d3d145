// The console self-test ("--selftest"): checks the text, token and JSON
// routines on fixed inputs without a window, a file or the network.
#pragma once

#include <cstdio>

// Runs every check, printing one line each to out, then the summary. Gives
// the exit code: 0 when all passed, 1 otherwise. color_norm is the colour
// routine under test (tests hand in a faulty one to see a failure reported).
int sticky_selftest_to(FILE* out, void (*color_norm)(int, char*) = nullptr);
// The same on standard output.
int sticky_selftest();
