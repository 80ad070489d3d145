#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/strpool.h"
#include "tests/vm/machine_reset.h"
#include "toolchain/program_array.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/runtime/stacks.h"

namespace {
// The process id at a fixed width: paths of one length in every process, so
// that a run with a fixed seed takes the same branches on readers that look
// at a path's length (CI relies on two runs trying the same inputs).
std::string own_dir_name() {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/vantel_fuzz_%010d", static_cast<int>(getpid()));
    return name;
}
}  // namespace

const std::string& fuzz_dir() {
    static const std::string dir = [] {
        std::string d = own_dir_name();
        mkdir(d.c_str(), 0700);
        const std::string home = d + "/home";
        mkdir(home.c_str(), 0700);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        // A pool that stays full is the program's failure, not the harness's end.
        setenv("VANTEL_NO_STREXIT", "1", 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(own_dir_name(), ec);
        });
        return d;
    }();
    return dir;
}

std::string fuzz_write(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = fuzz_dir() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

std::string fuzz_write(const std::string& name, std::string_view bytes) {
    return fuzz_write(name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void fuzz_clear_dir() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz_dir(), ec))
        if (entry.path().filename() != "home") std::filesystem::remove_all(entry.path(), ec);
    std::filesystem::remove_all(fuzz_dir() + "/home", ec);
    mkdir((fuzz_dir() + "/home").c_str(), 0700);
}

void fuzz_vm_reset() {
    reset_machine();
    program_map();
}

int32_t fuzz_vm_op(int32_t op) {
    exec_opcode(op);
    return sp > 0 ? cube_to_int(&stack[sp - 1]) : 0;
}

int32_t fuzz_vm_string(std::string_view text) { return str_new(text.data(), text.size()); }

void fuzz_vm_push(int32_t value) { push_int(value); }

std::string_view FuzzBytes::piece(size_t max) {
    size_t n = u16();
    if (n > max) n = max;
    if (n > size_ - std::min(at_, size_)) n = size_ - std::min(at_, size_);
    const std::string_view out(reinterpret_cast<const char*>(data_) + std::min(at_, size_), n);
    at_ += n;
    return out;
}

std::string_view FuzzBytes::rest() {
    const size_t from = std::min(at_, size_);
    at_ = size_;
    return {reinterpret_cast<const char*>(data_) + from, size_ - from};
}
