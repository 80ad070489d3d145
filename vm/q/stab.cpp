// Stabilizer tableaux: the row-major tableau (create, gates, batches,
// measurement, bit and phase reads, text export and import) and the
// bit-sliced copy that is converted back into it. Gate kernels, row products
// and storage belong to the quantum service.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/strpool.h"
#include "services/quantum/stabilizer.h"
#include "services/quantum/statevector.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/q/q.h"

namespace {

bool tableau_ready() { return qn5_x != nullptr && qn5_z != nullptr && qn5_r != nullptr && qn5_n > 0; }
bool sliced_ready() { return qn6_x != nullptr && qn6_z != nullptr && qn6_r != nullptr; }

uint64_t* row_x(int32_t row) { return qn5_x + static_cast<std::size_t>(row) * qn5_wpr; }
uint64_t* row_z(int32_t row) { return qn5_z + static_cast<std::size_t>(row) * qn5_wpr; }

void op_tab_init() {
    qn5_init(pop_int());
    push_int(0);
}

// While a batch's bit-sliced twin is current, single gates go to it too: the
// rows are read only through calls that catch them up first.
void op_tab_gate() {
    const int32_t q2 = pop_int();
    const int32_t q = pop_int();
    const int32_t g = pop_int();
    qn5_gate_batched(g, q, q2);
    push_int(0);
}

// Runs the gate triples at addr through a kernel (which checks each one).
// The row-major batch first offers its length to the tableau, which may take
// the gates on its bit-sliced twin.
void run_batch(void (*gate)(int32_t, int32_t, int32_t), bool ready, bool row_major = false) {
    const int32_t n = pop_int();
    const int32_t addr = pop_int();
    if (ready && addr > 0 && n > 0) {
        const int64_t triples = q_triples_in_memory(addr, n);
        if (row_major) gate = qn5_batch_begin(triples) ? qn5_gate_batched : qn5_gate;
        for (int64_t i = 0; i < triples; ++i) {
            const int64_t at = int64_t{addr} + 3 * i;
            gate(cell_int(at), cell_int(at + 1), cell_int(at + 2));
        }
    }
    push_int(0);
}

void op_tab_batch() { run_batch(qn5_gate, tableau_ready(), true); }
void op_sliced_batch() { run_batch(qn6_gate, sliced_ready()); }

void op_tab_measure() {
    const int32_t mode = pop_int();
    const int32_t q = pop_int();
    if (!tableau_ready() || q < 0 || q >= qn5_n) {
        push_int(0);
        return;
    }
    push_int(q_tableau_measure(q, mode));
}

void op_tab_bit() {
    const int32_t q = pop_int();
    const int32_t row = pop_int();
    const int32_t which = pop_int();
    if (q < 0 || row < 0 || !tableau_ready() || row >= qn5_rows || q >= qn5_n) {
        push_int(0);
        return;
    }
    qn5_sync();
    const uint64_t* words = which == 0 ? row_x(row) : row_z(row);
    push_int(static_cast<int32_t>((words[q >> 6] >> (q & 63)) & 1u));
}

void op_tab_phase() {
    const int32_t row = pop_int();
    if (qn5_r == nullptr || row < 0 || row >= qn5_rows) {
        push_int(0);
        return;
    }
    qn5_sync();
    push_int(qn5_r[row]);
}

void op_sliced_init() {
    qn6_init(pop_int());
    push_int(0);
}

void op_sliced_sync() {
    pop_int();
    qn6_copy_to_qn5();
    push_int(0);
}

// A text too large for the pool becomes the empty string, like a missing tableau.
void push_text(const std::string& s) {
    int32_t h = str_new(s.data(), s.size());
    if (h < 0) h = str_new("", 0);
    push_int(h);
}

// "n|" + X words + "|" + Z words + "|" + one phase digit per row, every word
// as 16 lower-case hexadecimal digits.
void op_tab_export() {
    pop_int();
    if (!tableau_ready()) {
        push_text("");
        return;
    }
    qn5_sync();
    const std::size_t words = static_cast<std::size_t>(qn5_rows) * qn5_wpr;
    std::string s;
    s.reserve(32 * words + qn5_rows + 16);
    s += std::to_string(qn5_n);
    char hex[17];
    for (const uint64_t* part : {qn5_x, qn5_z}) {
        s += '|';
        for (std::size_t w = 0; w < words; ++w) {
            std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(part[w]));
            s.append(hex, 16);
        }
    }
    s += '|';
    for (int32_t r = 0; r < qn5_rows; ++r) s += qn5_r[r] == 1 ? '1' : '0';
    push_text(s);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Reads `words` words of up to 16 hexadecimal digits each from text[pos..);
// words past the end of the text are 0. Skips one '|' after them.
std::size_t read_words(const std::string& text, std::size_t pos, uint64_t* out, std::size_t words) {
    for (std::size_t w = 0; w < words; ++w) {
        uint64_t v = 0;
        for (int d = 0; d < 16 && pos < text.size(); ++d, ++pos)
            v = (v << 4) | static_cast<uint64_t>(hex_digit(text[pos]));
        out[w] = v;
    }
    if (pos < text.size() && text[pos] == '|') ++pos;
    return pos;
}

void op_tab_import() {
    const int32_t h = pop_int();
    if (!str_valid(h)) {
        push_int(-1);
        return;
    }
    // Copied out: the pool may move while the tableau is rebuilt.
    const std::string text(str_ptr(h), static_cast<std::size_t>(str_len(h)));
    if (text.empty()) {
        push_int(-2);
        return;
    }
    // The qubit count must be plain decimal digits: anything else is not a
    // tableau text and must not be read as some other size.
    int64_t n = 0;
    std::size_t pos = 0;
    bool digits = true;
    for (; pos < text.size() && text[pos] != '|'; ++pos) {
        if (text[pos] < '0' || text[pos] > '9' || n > QN_MAX_QUBITS) {
            digits = false;
            break;
        }
        n = n * 10 + (text[pos] - '0');
    }
    if (!digits || pos == 0 || n < 1 || n > QN_MAX_QUBITS) {
        push_int(-2);
        return;
    }
    if (qn5_init(static_cast<int32_t>(n)) != 0) {
        push_int(-3);
        return;
    }
    const std::size_t words = static_cast<std::size_t>(qn5_rows) * qn5_wpr;
    if (pos < text.size()) ++pos;  // the '|' after the count
    pos = read_words(text, pos, qn5_x, words);
    pos = read_words(text, pos, qn5_z, words);
    for (int32_t r = 0; r < qn5_rows; ++r, ++pos) qn5_r[r] = pos < text.size() && text[pos] == '1' ? 1 : 0;
    push_int(static_cast<int32_t>(n));
}

}  // namespace

// On the tableau's twin while a batch left it current (see qn5_measure).
int32_t q_tableau_measure(int32_t q, int32_t mode) { return qn5_measure(q, mode); }

VANTEL_FAMILY_PART(q, stab) {
    family.add(OP_Q_NATIVE_INIT, op_tab_init);
    family.add(OP_Q_NATIVE_GATE, op_tab_gate);
    family.add(OP_Q_NATIVE_BATCH, op_tab_batch);
    family.add(OP_Q_NATIVE_MEASURE, op_tab_measure);
    family.add(OP_Q_NATIVE_BIT, op_tab_bit);
    family.add(OP_Q_NATIVE_PHASE, op_tab_phase);
    family.add(OP_Q_SLICED_INIT, op_sliced_init);
    family.add(OP_Q_SLICED_BATCH, op_sliced_batch);
    family.add(OP_Q_SLICED_SYNC, op_sliced_sync);
    family.add(OP_Q_STATE_EXPORT, op_tab_export);
    family.add(OP_Q_STATE_IMPORT, op_tab_import);
}
