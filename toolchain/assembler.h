// The cube assembler: mnemonics, decimal numbers, labels and label references
// in, one KELU text program out. Two passes: the first reads every item and
// records label positions, the second writes one or two cubes per item.
#pragma once
#include <cstdint>

// Capacities of one assembly.
constexpr int ASM_MAX_ITEMS = 16384;
constexpr int ASM_MAX_LABELS = 512;
constexpr int ASM_TOKEN_MAX = 63;  // longer words are cut into 63-byte tokens

// What compile_file reports to its caller. Unknown tokens and undefined
// labels are soft: they print a diagnostic and still give ASM_OK.
enum AsmStatus {
    ASM_OK = 0,
    ASM_INPUT_ERROR = 1,    // the source could not be opened or read
    ASM_OUTPUT_ERROR = 2,   // the program could not be written; a named output keeps its old content
    ASM_TOO_MANY_ITEMS = 3  // the item table overflowed; no output written
};

// How the output file is opened.
enum AsmOutputMode {
    ASM_OUT_PLAIN = 0,   // an ordinary path given by the user
    ASM_OUT_PRIVATE = 1  // a fixed temporary name: no symlink follow, mode 0600
};

// Assembles in_path into out_path; prints the summary line on standard output
// and diagnostics on standard error. Returns an AsmStatus.
int compile_file(const char* in_path, const char* out_path, int out_mode = ASM_OUT_PLAIN);

// The assembler's own name table: 342 names for 321 opcodes.
struct AsmName {
    const char* name;
    int opcode;
};
extern const AsmName ASM_NAMES[];
extern const int ASM_NAME_COUNT;
// Count of leading ASM_NAMES entries that are exactly the English mnemonic of
// their opcode; the entries after them are the further names.
extern const int ASM_SAME_NAME_COUNT;

// Opcode of a mnemonic (case-sensitive), or -1 when the table has no such name.
int asm_lookup(const char* name);
