/*
 * Builds a temporary KELU text file from a list of items, runs it in this process and hands back
 * the final stack, selected cells and captured output. The machine is global state, so the order
 * matters: it is reset first, then preset cells are written, and only then does writing the text
 * store raw cubes and intern strings. Environment, generator seed and standard input are in place
 * before the program is loaded, optimised, decoded and executed. Scope objects put environment and
 * input back, and the results are copied out before another run resets the machine.
 */
#include "tests/vm/program_fixture.h"
#include "tests/vm/machine_reset.h"

#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/memory.h"
#include "core/rng.h"
#include "core/strpool.h"
#include "core/tfloat.h"
#include "toolchain/assembler.h"
#include "toolchain/decode_cache.h"
#include "toolchain/launcher.h"
#include "toolchain/loader.h"
#include "toolchain/program_array.h"
#include "toolchain/run_loop.h"
#include "vm/engine/file_table.h"
#include "vm/engine/interp.h"
#include "vm/engine/records.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"
#include "vm/runtime/stacks.h"
#include "vm/runtime/vm_state.h"

namespace {

// Tries the English names first, then the assembler's names, then the Korean ones, so an earlier
// kind wins when a spelling exists in several. Table entries with an empty name are passed over.
// Returns -1 when nothing matches.
int32_t lookup_mnemonic(const char* name) {
    for (const OpcodeInfo& info : OPCODE_TABLE)
        if (info.en[0] != '\0' && std::strcmp(info.en, name) == 0) return info.op;
    const int32_t asm_op = asm_lookup(name);
    if (asm_op >= 0) return asm_op;
    for (const OpcodeInfo& info : OPCODE_TABLE)
        if (info.kr[0] != '\0' && std::strcmp(info.kr, name) == 0) return info.op;
    return -1;
}

// Environment variables set for one run, put back as they were afterwards.
class EnvScope {
public:
    explicit EnvScope(const std::vector<std::pair<std::string, std::string>>& vars) {
        for (const auto& [name, value] : vars) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied because setenv may invalidate the pointer getenv returned.
            // An unset variable is kept as nullopt, which the destructor tells apart from one set
            // to an empty string.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~EnvScope() {
        // Undone in reverse so that a name listed twice ends up right: for A=1 then A=2 the second
        // entry saved "1" and the first saved the original, which must be written last.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Standard input read from a temporary file for the length of one run.
class StdinScope {
public:
    explicit StdinScope(const std::string& text) {
        FILE* f = std::tmpfile();
        if (f == nullptr) return;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fflush(f);
        // Descriptor 0 will share this file's offset after dup2, so it has to stand at the start
        // or the run would see end of file at once.
        std::rewind(f);
        saved_fd_ = dup(0);
        // Drops bytes stdin buffered from the previous source; they would otherwise be read ahead
        // of the new text.
        __fpurge(stdin);
        dup2(fileno(f), 0);
        // Descriptor 0 keeps the temporary file open, so closing the stream here does not take the
        // text away.
        std::fclose(f);
        // An end-of-file mark left by an earlier read would otherwise stick to the stream.
        clearerr(stdin);
    }
    ~StdinScope() {
        // Still -1 when no temporary file was made; standard input was not replaced then.
        if (saved_fd_ < 0) return;
        __fpurge(stdin);
        dup2(saved_fd_, 0);
        close(saved_fd_);
        clearerr(stdin);
    }

private:
    int saved_fd_ = -1;
};

void write_cube(FILE* f, const Cube& c) {
    char letters[28];
    kelu_cube_letters(&c, letters);
    // Written by count and not as a C string; the newline then puts each cube on its own line.
    std::fwrite(letters, 1, sizeof letters, f);
    std::fputc('\n', f);
}

// Writes the program as KELU text into f; places raw cubes and interns strings.
void write_program(FILE* f, const std::vector<ProgItem>& items) {
    int32_t next_raw = RAW_CELL_BASE;
    Cube c;
    for (const ProgItem& item : items) {
        switch (item.kind) {
            case ProgItem::Kind::Int: write_cube(f, *int_to_cube(&c, item.value)); break;
            case ProgItem::Kind::Op:
                if (item.value < 0) {
                    // The -1 from lookup_mnemonic surfaces here, inside a running test. The item
                    // is left out and the rest of the program is still written.
                    ADD_FAILURE() << "unknown mnemonic '" << item.text << "' in a program row";
                    break;
                }
                if (item.value < CUBE_OPCODE_LIMIT) {
                    write_cube(f, *opcode_to_cube(&c, item.value));
                } else {
                    write_cube(f, *int_to_cube(&c, item.value));
                    write_cube(f, *opcode_to_cube(&c, OP_MACRO));
                }
                break;
            case ProgItem::Kind::Str: {
                // The text holds only the handle's number, so the string must live in the same
                // pool the run uses, with no reset in between.
                const int32_t handle = str_new(item.text.data(), static_cast<int32_t>(item.text.size()));
                EXPECT_GE(handle, 0) << "string literal '" << item.text << "' could not be interned";
                write_cube(f, *int_to_cube(&c, handle));
                break;
            }
            case ProgItem::Kind::Raw:
                *mem_at(next_raw) = item.cube;
                // Raw items take consecutive cells: the first is read back from 9000, the second
                // from 9001. They are stored after the presets and replace a preset at the same
                // address.
                write_cube(f, *int_to_cube(&c, next_raw));
                write_cube(f, *opcode_to_cube(&c, OP_LOAD));
                ++next_raw;
                break;
        }
    }
    // Literals stay alive for the whole run, whatever the program drops.
    str_protect_count = str_count;
}

}  // namespace

ProgItem::ProgItem(const char* mnemonic) : kind(Kind::Op), value(lookup_mnemonic(mnemonic)), text(mnemonic) {}

ProgItem Op(int32_t opcode) {
    ProgItem item(0);
    item.kind = ProgItem::Kind::Op;
    item.value = opcode;
    item.text = std::to_string(opcode);
    return item;
}

ProgItem Str(const std::string& text) {
    ProgItem item(0);
    item.kind = ProgItem::Kind::Str;
    item.text = text;
    return item;
}

ProgItem Raw(const Cube& cube) {
    ProgItem item(0);
    item.kind = ProgItem::Kind::Raw;
    item.cube = cube;
    return item;
}

Cube int_cube(int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    return c;
}

Cube float_cube(double x) {
    Cube c;
    tfloat_from_double(&c, x);
    return c;
}

Cube cell_cube(int32_t address) {
    Cube c;
    cell_to_cube(&c, address);
    return c;
}

std::string show_cube(const Cube& c) {
    const int32_t v = cube_to_int(&c);
    // The string test comes first and looks only at the integer value, so a cube whose value is a
    // live handle is shown as text whatever its type.
    if (str_valid(v)) return "'" + std::string(str_ptr(v), static_cast<size_t>(str_len(v))) + "'";
    if (c.type == 2 || c.layer == -1) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.7gf", tfloat_to_double(&c));
        return buf;
    }
    if (c.type == -1) return std::to_string(v) + ":cell";
    return std::to_string(v);
}

std::vector<int32_t> ProgramResult::ints() const {
    std::vector<int32_t> out;
    out.reserve(stack.size());
    for (const Cube& c : stack) out.push_back(cube_to_int(&c));
    return out;
}

// If the program array or the temporary file is unavailable, the failure is recorded and an empty
// result returned, so callers see an empty stack.
ProgramResult run_program(const ProgramSpec& spec) {
    ProgramResult result;
    reset_machine();
    if (!program_map()) {
        ADD_FAILURE() << "the program array could not be mapped";
        return result;
    }
    for (const CellPreset& cell : spec.cells) *mem_at(cell.address) = cell.cube;

    char path[] = "/tmp/vm_program_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "no temporary program file";
        return result;
    }
    FILE* f = fdopen(fd, "w");
    write_program(f, spec.items);
    std::fclose(f);

    {
        EnvScope env(spec.env);
        vantel_srand(launcher_seed());
        StdinScope input(spec.stdin_text);
        // Text printed before the run is pushed out first, so it does not end up in the captured
        // output.
        std::fflush(stdout);
        std::fflush(stderr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int n = load_kelu(path);
        // The peephole pass may change the length, so prog_len takes its return value, and the
        // decode cache is built only from the finished program.
        prog_len = peephole_optimize(program, n);
        precompile_program();
        execute();
        std::fflush(stdout);
        std::fflush(stderr);
        result.err = testing::internal::GetCapturedStderr();
        result.out = testing::internal::GetCapturedStdout();
    }
    unlink(path);

    result.stack.assign(stack, stack + sp);
    // Strings are looked up in the live pool, so the text form must be made before the next reset.
    for (const Cube& c : result.stack) result.shown.push_back(show_cube(c));
    for (int32_t address : spec.read_cells) result.cells.push_back(*mem_at(address));
    return result;
}

std::vector<CellPreset> int_presets(int32_t base, const std::vector<int32_t>& vs) {
    std::vector<CellPreset> out;
    for (size_t i = 0; i < vs.size(); ++i) out.emplace_back(base + static_cast<int32_t>(i), vs[i]);
    return out;
}

std::vector<std::pair<int32_t, int32_t>> int_expectations(int32_t base, const std::vector<int32_t>& vs) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (size_t i = 0; i < vs.size(); ++i) out.emplace_back(base + static_cast<int32_t>(i), vs[i]);
    return out;
}
