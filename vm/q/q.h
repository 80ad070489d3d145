// State and helpers shared by the quantum opcode family's sources.
#pragma once
#include <cstdint>

// The Pauli product whose expectation the Pauli-sum probability opcode asks
// the tableau for: X bits and Z bits, qubit q at bit q % 64 of word q / 64.
extern uint64_t emx[256];
extern uint64_t emz[256];

// Z measurement of qubit q of the row-major tableau. mode 1 only asks:
// 0 when the outcome would be random, -1 / +1 for a determined 0 / 1, and
// nothing changes. Any other mode collapses the state and returns 0 or 1.
// The caller checks that the tableau exists and q is in range.
int32_t q_tableau_measure(int32_t q, int32_t mode);

// Number of triples (three cells each) from addr on, at most n, that lie
// wholly inside cell memory: a batch never runs on past the last cell.
int64_t q_triples_in_memory(int64_t addr, int64_t n);
