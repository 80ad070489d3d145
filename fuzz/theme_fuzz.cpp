// Theme files: a file that loads must save, and the saved file must load
// back to the same theme.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "shell/theme.h"
#include "shell/theme_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = fuzz_write("in.theme", data, size);
    const std::string out = fuzz_dir() + "/out.theme";
    Theme first{}, second{};
    if (theme_load(&first, in.c_str()) != 0) return 0;
    if (theme_save(&first, out.c_str()) != 0) __builtin_trap();
    if (theme_load(&second, out.c_str()) != 0) __builtin_trap();
    if (std::memcmp(&first, &second, sizeof first) != 0) __builtin_trap();
    return 0;
}
