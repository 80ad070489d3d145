// Tokenising, sentiment and embedding: small fixed rules over a string, no
// models behind them. Lists are written into heap cells and returned as an
// address and a count.
#include <cstring>
#include <string>

#include "core/memory.h"
#include "core/strpool.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr size_t kLemmaMax = 255;
constexpr int32_t kNerCells = 64;
constexpr int32_t kNerMax = 10;

// The text of a live string operand (copied: making the result strings may
// move the pool), or false for anything else.
bool pop_text(std::string* out) {
    const int32_t h = pop_int();
    if (!str_valid(h)) return false;
    out->assign(str_ptr(h), static_cast<size_t>(str_len(h)));
    return true;
}

void store_int(int64_t addr, int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    cell_store(addr, c);
}

// Space-separated tokens (0x20 only), one heap cell each, downward from the
// heap pointer. A heap that runs out ends the list at the tokens that fit.
void op_tokenize() {
    std::string text;
    const int32_t top = heap_ptr;
    int32_t count = 0;
    if (pop_text(&text)) {
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            const size_t start = i;
            while (i < text.size() && text[i] != ' ') ++i;
            const int32_t at = heap_take(1);
            if (at == 0) break;
            store_int(at, str_new(text.data() + start, i - start));
            ++count;
        }
    }
    push_int(top);
    push_int(count);
}

void op_lemmatize() {
    std::string text;
    if (!pop_text(&text)) {
        push_int(-1);
        return;
    }
    if (text.size() > kLemmaMax) text.resize(kLemmaMax);
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    push_int(str_new(text.data(), text.size()));
}

void op_pos() {
    std::string text;
    if (!pop_text(&text)) {
        push_int(-1);
        return;
    }
    if (text.empty()) {
        push_int(1);
        return;
    }
    const unsigned char b = static_cast<unsigned char>(text[0]);
    push_int(b >= 0xEA ? 0 : (b >= '0' && b <= '9') ? 3 : 1);
}

// Runs of Hangul syllables (lead bytes 0xEA..0xED followed by further
// multi-byte characters), up to ten, into a 64-cell block read upward.
void op_ner() {
    std::string text;
    if (!pop_text(&text)) {
        push_int(heap_ptr);
        push_int(0);
        return;
    }
    // The block is the 64 cells from the new heap pointer's upper neighbour
    // up; the heap pointer itself stays a free cell.
    const int32_t top = heap_take(kNerCells + 1);
    if (top == 0) {
        push_int(0);
        push_int(0);
        return;
    }
    const int32_t base = top - kNerCells;
    const size_t len = text.size();
    int32_t count = 0;
    size_t a = 0;
    while (a < len && count < kNerMax) {
        const unsigned char b = static_cast<unsigned char>(text[a]);
        if (b < 0xEA || b > 0xED || a + 2 >= len) {
            ++a;
            continue;
        }
        size_t end = a + 3;
        // A last step that starts inside the text ends with the text.
        while (end < len && static_cast<unsigned char>(text[end]) >= 0x80) end = end + 3 < len ? end + 3 : len;
        store_int(static_cast<int64_t>(base) + count, str_new(text.data() + a, end - a));
        ++count;
        a = end;
    }
    push_int(base);
    push_int(count);
}

void op_sentiment() {
    const int32_t h = pop_int();
    if (!str_valid(h)) {
        push_int(0);
        return;
    }
    struct Key {
        const char* text;
        int32_t score;
    };
    static constexpr Key kKeys[] = {{"좋", 500},    {"great", 500}, {"good", 500},
                                    {"나쁘", -500}, {"bad", -500},  {"hate", -500}};
    const char* s = str_ptr(h);  // searched up to its first NUL
    for (const Key& k : kKeys) {
        if (std::strstr(s, k.text) != nullptr) {
            push_int(k.score);
            return;
        }
    }
    push_int(0);
}

// d pseudo-random integers in -29524..29524, seeded by the string handle's
// number (not its text), downward from the heap pointer.
void op_embed() {
    const int32_t d = pop_int();
    const int32_t x = pop_int();
    const int32_t top = heap_take(d);
    if (top == 0) {
        push_int(0);
        push_int(0);
        return;
    }
    uint32_t s = str_valid(x) ? static_cast<uint32_t>(x) * 2654435761u : 0u;
    for (int32_t i = 1; i <= d; ++i) {
        s = s * 1284865837u + static_cast<uint32_t>(i);
        store_int(static_cast<int64_t>(top) - (i - 1), static_cast<int32_t>(s) % 59049 - 29524);
    }
    push_int(top);
    push_int(d);
}

}  // namespace

VANTEL_FAMILY(nlp) {
    family.add(OP_NLP_TOKENIZE, op_tokenize);
    family.add(OP_NLP_LEMMATIZE, op_lemmatize);
    family.add(OP_NLP_POS, op_pos);
    family.add(OP_NLP_NER, op_ner);
    family.add(OP_NLP_SENTIMENT, op_sentiment);
    family.add(OP_NLP_EMBED, op_embed);
}
