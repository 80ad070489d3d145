// KELU text and KELUB binary reader.
#include "toolchain/loader.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "toolchain/decode_cache.h"
#include "toolchain/program_array.h"
#include "vm/runtime/vm_state.h"

// Each load_kelu call resets this before any step that can fail, so it describes the latest load
// only.
int kelu_last_status = KELU_OK;

namespace {

constexpr uint8_t KELUB_MAGIC[4] = {0x1B, 'C', 'B', '1'};
// Below the C allocator's mapping threshold: the buffer comes from the heap
// and goes back to it, where a larger one would cost every run an mmap and
// an munmap (a TLB flush) even for a one-line program.
constexpr size_t READ_CHUNK = 64 << 10;

// Byte classes of the text form.
enum : int8_t { C_IGNORE = 0, C_PLUS, C_ZERO, C_MINUS, C_END, C_COMMENT, C_NEWLINE };

// Maps each possible input byte to its class at compile time. Bytes not named in the constructor,
// such as spaces and carriage returns, stay C_IGNORE and may stand inside a cube.
struct ClassTable {
    int8_t cls[256];
    constexpr ClassTable() : cls() {
        for (int i = 0; i < 256; ++i) cls[i] = C_IGNORE;
        set("Tt+1", C_PLUS);
        set("Oo0", C_ZERO);
        set("Aa-", C_MINUS);
        set("Uu|", C_END);
        set(";", C_COMMENT);
        set("\n", C_NEWLINE);
    }
    constexpr void set(const char* chars, int8_t c) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 text, from becoming negative indexes
        // where char is signed.
        for (; *chars; ++chars) cls[static_cast<unsigned char>(*chars)] = c;
    }
};
constexpr ClassTable KELU_CLASS;
// Indexed by class, so the order must follow the enum: C_PLUS gives 1, C_ZERO 0, C_MINUS -1.
constexpr int8_t CLASS_VALUE[4] = {0, 1, 0, -1};

// Collects complete cubes into `program`, applying the three-layer filter.
class ProgramSink {
public:
    // Stores one cube; false when the program array is full.
    bool store(Cube* c, bool filter) {
        // The filter runs before the room check, so a dropped cube counts as success even when the
        // array is full.
        if (filter && three_layer_mode && three_layer_drop(c)) {
            ++dropped_;
            return true;
        }
        if (prog_len >= PROGRAM_MAX) return false;
        program[prog_len++] = *c;
        return true;
    }
    int32_t dropped() const { return dropped_; }

private:
    int32_t dropped_ = 0;
};

// Resetting prog_len discards the cubes a text load stored before the array ran out.
void refuse_too_large() {
    fprintf(stderr, "프로그램이 너무 큼 (program too large): 최대 %lld cubes\n", static_cast<long long>(PROGRAM_MAX));
    kelu_last_status = KELU_TOO_LARGE;
    prog_len = 0;
}

bool read_text(FILE* f, ProgramSink& sink) {
    std::unique_ptr<unsigned char[]> buf(new unsigned char[READ_CHUNK]);
    // cur, n and in_comment outlive each chunk, so a cube or a comment may straddle two reads.
    Cube cur;
    int8_t* bytes = reinterpret_cast<int8_t*>(&cur);
    int n = 0;
    bool in_comment = false;
    size_t got;
    while ((got = fread(buf.get(), 1, READ_CHUNK, f)) > 0) {
        for (size_t k = 0; k < got; ++k) {
            int8_t cls = KELU_CLASS.cls[buf[k]];
            if (in_comment) {
                in_comment = cls != C_NEWLINE;
                continue;
            }
            if (cls >= C_PLUS && cls <= C_MINUS) {
                bytes[n++] = CLASS_VALUE[cls];
                if (n == 27) {
                    if (!sink.store(&cur, true)) return false;
                    n = 0;
                }
            } else if (cls == C_END) {
                // An end mark pads a short cube with zeros: "T-0|" becomes 1, -1, 0 and 24 zeros.
                // With n at 0 it stores nothing, so a mark after a full 27 or a repeated mark adds
                // no empty cube.
                if (n > 0) {
                    memset(bytes + n, 0, 27 - n);
                    if (!sink.store(&cur, true)) return false;
                    n = 0;
                }
            } else if (cls == C_COMMENT) {
                in_comment = true;
            }
        }
    }
    if (n > 0) {
        // The unfinished last cube is kept as it is, without the filter.
        memset(bytes + n, 0, 27 - n);
        if (!sink.store(&cur, false)) return false;
    }
    return true;
}

// Returns false after printing its damage message.
bool read_kelub(FILE* f, ProgramSink& sink, int* status) {
    uint8_t head[12];  // magic, four header bytes, the cube count
    if (fread(head, 1, sizeof head, f) != sizeof head) {
        fprintf(stderr, ".kelub 헤더 손상 (truncated header)\n");
        *status = KELU_DAMAGED;
        return false;
    }
    // Must precede the cube loop, because store reads the flag for each cube.
    if (head[6] & 1) three_layer_mode = 1;
    // The count is little-endian: bytes 2, 1, 0, 0 give 258.
    uint32_t count = static_cast<uint32_t>(head[8]) | static_cast<uint32_t>(head[9]) << 8 |
                     static_cast<uint32_t>(head[10]) << 16 | static_cast<uint32_t>(head[11]) << 24;
    if (count > PROGRAM_MAX) {
        *status = KELU_TOO_LARGE;
        return false;
    }
    Cube c;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t raw[7];
        if (fread(raw, 1, sizeof raw, f) != sizeof raw) {
            fprintf(stderr, ".kelub 본문 손상 (cube %lu/%lu)\n", static_cast<unsigned long>(i),
                    static_cast<unsigned long>(count));
            *status = KELU_DAMAGED;
            return false;
        }
        kelub_decode_cube(raw, &c);
        // The result can be ignored: prog_len starts at 0 and count was checked against
        // PROGRAM_MAX, so the array cannot fill here.
        sink.store(&c, true);
    }
    return true;
}

}  // namespace

int three_layer_drop(Cube* c) {
    // Works in place, so it has to run before the cube is copied into the array.
    if (c->layer == 1 || (c->kind == -1 && c->t[23] == 1)) return 1;
    c->layer = 0;
    return 0;
}

void kelub_decode_cube(const uint8_t in[7], Cube* out) {
    static constexpr int8_t CODE[4] = {0, 1, -1, -2};
    int8_t* bytes = reinterpret_cast<int8_t*>(out);
    // Four two-bit codes per byte, lowest bits first: 0x09 yields 1, -1, 0, 0. The 27 codes take
    // 54 bits, leaving the top two bits of in[6] unread.
    for (int i = 0; i < 27; ++i) bytes[i] = CODE[(in[i / 4] >> (2 * (i % 4))) & 3];
}

int load_kelu(const char* path) {
    kelu_last_status = KELU_OK;
    if (!program_map()) {
        fprintf(stderr, "프로그램 배열 할당 실패 (cannot map program array)\n");
        kelu_last_status = KELU_NO_PROGRAM;
        return 0;
    }
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "파일 열기 실패 (cannot open file): %s\n", path);
        kelu_last_status = KELU_OPEN_FAILED;
        return 0;
    }
    uint8_t magic[4];
    size_t got = fread(magic, 1, sizeof magic, f);
    // A file shorter than four bytes counts as text. The rewind lets either reader start at byte
    // 0, and read_kelub reads the magic again as part of its header.
    bool binary = got == sizeof magic && memcmp(magic, KELUB_MAGIC, sizeof magic) == 0;
    rewind(f);

    prog_len = 0;
    ProgramSink sink;
    int status = KELU_OK;
    bool ok = binary ? read_kelub(f, sink, &status) : read_text(f, sink);
    // read_text reports no status of its own; its only failure is a full array.
    if (!ok && status == KELU_OK) status = KELU_TOO_LARGE;
    // fread ends the text loop alike at end of file and on an error, so only ferror tells a partly
    // read program from a complete one.
    if (!binary && ferror(f)) {
        fprintf(stderr, "파일 읽기 실패 (read error): %s\n", path);
        status = KELU_DAMAGED;
        ok = false;
    }
    fclose(f);
    if (!ok) {
        if (status == KELU_TOO_LARGE) {
            refuse_too_large();
        } else {
            kelu_last_status = status;
        }
        return 0;
    }
    if (sink.dropped() > 0) fprintf(stderr, " (3레이어: %d T/O큐브 제거, %d A큐브만 로드)", sink.dropped(), prog_len);
    precompile_program();
    return prog_len;
}
