// Two-pass cube assembler. Pass one reads whole source lines into the item
// table and records label positions; pass two writes the cubes.
#include "toolchain/assembler.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/cube.h"
#include "platform/fs/durable_file.h"
#include "platform/process/process.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

namespace {

enum ItemKind : int32_t { ITEM_NUMBER = 0, ITEM_OPCODE = 1, ITEM_REFERENCE = 3 };

struct Item {
    int32_t kind;
    int32_t value;
    char name[ASM_TOKEN_MAX + 1];
};

struct Label {
    char name[ASM_TOKEN_MAX + 1];
    int32_t position;
};

const std::unordered_map<std::string_view, int>& name_index() {
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        for (int i = 0; i < ASM_NAME_COUNT; ++i) m.emplace(ASM_NAMES[i].name, ASM_NAMES[i].opcode);
        return m;
    }();
    return index;
}

// Optional sign, then one or more digits and nothing else; out-of-range values
// clamp to the int32 limits.
bool parse_decimal(const char* tok, int32_t* out) {
    const char* p = tok;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    if (*p == '\0') return false;
    int64_t v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (v <= static_cast<int64_t>(INT32_MAX) + 1) v = v * 10 + (*p - '0');
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    *out = static_cast<int32_t>(v);
    return true;
}

class Assembler {
public:
    Assembler() { items_.reserve(1024); }

    // Pass one over the whole source. Returns false when the item table overflowed.
    bool read(FILE* in) {
        char* line = nullptr;
        size_t cap = 0;
        ssize_t n;
        bool ok = true;
        while (ok && (n = getline(&line, &cap, in)) != -1) ok = read_line(line, static_cast<size_t>(n));
        free(line);
        return ok;
    }

    bool write(FILE* out) const {
        bool ok = true;
        Cube c;
        for (const Item& it : items_) {
            switch (it.kind) {
                case ITEM_NUMBER: ok &= emit_cube_file(out, int_to_cube(&c, it.value)) == 0; break;
                case ITEM_OPCODE:
                    if (it.value < CUBE_OPCODE_LIMIT) {
                        ok &= emit_cube_file(out, opcode_to_cube(&c, it.value)) == 0;
                    } else {
                        ok &= emit_cube_file(out, int_to_cube(&c, it.value)) == 0;
                        ok &= emit_cube_file(out, opcode_to_cube(&c, OP_MACRO)) == 0;
                    }
                    break;
                default: ok &= emit_cube_file(out, int_to_cube(&c, resolve(it.name))) == 0; break;
            }
        }
        return ok;
    }

    int32_t cube_count() const { return cubes_; }
    int32_t label_count() const { return static_cast<int32_t>(labels_.size()); }

private:
    bool read_line(const char* line, size_t len) {
        size_t i = 0;
        while (i < len) {
            while (i < len && (line[i] == ' ' || line[i] == '\t')) ++i;
            if (i >= len || line[i] == '\n' || line[i] == ';') return true;
            size_t start = i;
            while (i < len && line[i] != ' ' && line[i] != '\t' && line[i] != '\n' && line[i] != ';') ++i;
            // A word longer than a token is cut into token-sized pieces.
            for (size_t p = start; p < i; p += ASM_TOKEN_MAX) {
                size_t piece = i - p < static_cast<size_t>(ASM_TOKEN_MAX) ? i - p : ASM_TOKEN_MAX;
                char tok[ASM_TOKEN_MAX + 1];
                memcpy(tok, line + p, piece);
                tok[piece] = '\0';
                if (!token(tok)) return false;
            }
        }
        return true;
    }

    bool add(int32_t kind, int32_t value, const char* name, int32_t cubes) {
        if (items_.size() >= static_cast<size_t>(ASM_MAX_ITEMS)) return false;
        Item it{};
        it.kind = kind;
        it.value = value;
        if (name) snprintf(it.name, sizeof it.name, "%s", name);
        items_.push_back(it);
        cubes_ += cubes;
        return true;
    }

    bool token(const char* tok) {
        if (tok[0] == '.' && tok[1] != '\0') {
            define_label(tok + 1);
            return true;
        }
        if (tok[0] == '@' && tok[1] != '\0') return add(ITEM_REFERENCE, 0, tok + 1, 1);
        int32_t number;
        if (parse_decimal(tok, &number)) return add(ITEM_NUMBER, number, nullptr, 1);
        int op = asm_lookup(tok);
        if (op >= 0) return add(ITEM_OPCODE, op, nullptr, op < CUBE_OPCODE_LIMIT ? 1 : 2);
        fprintf(stderr, "어셈블러: 미인식 '%s'\n", tok);
        return true;
    }

    void define_label(const char* name) {
        if (labels_.size() >= static_cast<size_t>(ASM_MAX_LABELS)) return;
        Label l{};
        snprintf(l.name, sizeof l.name, "%s", name);
        l.position = cubes_;
        labels_.push_back(l);
        // The first definition of a name wins.
        positions_.emplace(std::string(l.name), l.position);
    }

    int32_t resolve(const char* name) const {
        auto it = positions_.find(name);
        if (it != positions_.end()) return it->second;
        fprintf(stderr, "미정의 레이블: @%s\n", name);
        return 0;
    }

    std::vector<Item> items_;
    std::vector<Label> labels_;
    std::unordered_map<std::string, int32_t> positions_;
    int32_t cubes_ = 0;
};

}  // namespace

int asm_lookup(const char* name) {
    const auto& index = name_index();
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

namespace {

// The whole program text, made in memory so that nothing touches the output
// until all of it is there.
bool program_text(const Assembler& assembler, std::string* text) {
    char* buf = nullptr;
    size_t len = 0;
    FILE* mem = open_memstream(&buf, &len);
    if (mem == nullptr) return false;
    bool ok = assembler.write(mem);
    ok &= fclose(mem) == 0;
    if (ok) text->assign(buf, len);
    free(buf);
    return ok;
}

// Where the program goes. A path the user named keeps its old program when
// the new one cannot be written whole (a full disk): the text replaces it in
// one rename. The fixed temporary name of `exec` is rewritten in place
// instead, never through a link planted in the shared folder.
class ProgramOutput {
public:
    ProgramOutput(const char* path, int mode) {
        if (mode == ASM_OUT_PRIVATE) {
            in_place_ = fopen_overwrite(path, true);
        } else {
            DurableOptions how;
            how.mode = 0666;  // less the umask, as a plain fopen makes it
            how.umask = true;
            how.keep_mode = true;
            how.sync = false;
            replace_ = std::make_unique<DurableWriter>(path, how);
            // A folder we may not add a file to can still hold an output we
            // may write: that one is rewritten in place, as it always was.
            struct stat st;
            if (!replace_->ok() && lstat(path, &st) == 0 && S_ISREG(st.st_mode)) {
                replace_.reset();
                in_place_ = fopen_overwrite(path, false);
            }
        }
    }
    ~ProgramOutput() {
        if (in_place_) fclose_cut(in_place_);
    }
    bool ok() const { return in_place_ != nullptr || (replace_ && replace_->ok()); }
    // Writes the whole text and closes. False when any of it failed.
    bool finish(const std::string& text) {
        if (replace_) return replace_->write(text) && replace_->commit();
        bool ok = text.empty() || fwrite(text.data(), 1, text.size(), in_place_) == text.size();
        ok = (fclose_cut(in_place_) == 0) && ok;
        in_place_ = nullptr;
        return ok;
    }

private:
    FILE* in_place_ = nullptr;
    std::unique_ptr<DurableWriter> replace_;
};

}  // namespace

int compile_file(const char* in_path, const char* out_path, int out_mode) {
    FILE* in = fopen(in_path, "rb");
    if (!in) {
        fprintf(stderr, "파일 오류: %s\n", in_path);
        return ASM_INPUT_ERROR;
    }
    // Writing the program over its own source would leave no source.
    if (durable_same_file(out_path, fileno(in))) {
        fclose(in);
        fprintf(stderr, "출력 오류: 입력 파일과 같음 (output is the input file): %s\n", out_path);
        return ASM_OUTPUT_ERROR;
    }
    // The item table lives on the heap: 16,384 items of 72 bytes.
    auto assembler = std::make_unique<Assembler>();
    bool fits = assembler->read(in);
    bool read_ok = !ferror(in);
    fclose(in);
    if (!read_ok) {
        fprintf(stderr, "파일 오류: %s\n", in_path);
        return ASM_INPUT_ERROR;
    }
    if (!fits) {
        fprintf(stderr, "어셈블러: 항목이 %d개를 넘음 (too many items) — 출력하지 않음: %s\n", ASM_MAX_ITEMS, in_path);
        return ASM_TOO_MANY_ITEMS;
    }

    ProgramOutput out(out_path, out_mode);
    if (!out.ok()) {
        fprintf(stderr, "출력 오류: %s\n", out_path);
        return ASM_OUTPUT_ERROR;
    }
    std::string text;
    if (!program_text(*assembler, &text) || !out.finish(text)) {
        fprintf(stderr, "출력 오류: %s\n", out_path);
        return ASM_OUTPUT_ERROR;
    }
    printf("어셈블 완료: %s → %s (%d cubes, %d 레이블)\n", in_path, out_path, assembler->cube_count(),
           assembler->label_count());
    return ASM_OK;
}
