// vantelc's entry: start-up, option removal and sub-command dispatch.
#pragma once
#include <cstdint>
#include <cstdio>

int vantelc_main(int argc, char** argv);

// The ten usage lines on standard output.
void print_usage();

// Seed for the VM's generator: VANTEL_SEED, else /dev/urandom, else time, clock
// and process id. Never 0.
uint32_t launcher_seed();
// The VANTEL_SEED rule on its own: leading decimal digits, 0 read as 1.
// Returns 0 (and leaves *out) when value is null or empty.
int seed_from_env(const char* value, uint32_t* out);

// The --debug breakpoint prompt, reading lines from in.
void debug_prompt(FILE* in);

// Removes the options from argv wherever they stand, applying each. Returns the
// new argument count.
int strip_options(int argc, char** argv);
