// The failure lines both converters print, each returning the exit status 1,
// and how both write their output.
#pragma once
#include <cstdio>

#include "platform/fs/durable_file.h"

// An input that cannot be opened, or opened but not read (a folder, an I/O
// error): "파일 오류", as every other command says it.
inline int convert_input_error(const char* in_path) {
    std::fprintf(stderr, "파일 오류: %s\n", in_path);
    return 1;
}

inline int convert_out_of_memory() {
    std::fputs("메모리 부족\n", stderr);
    return 1;
}

inline int convert_output_error(const char* out_path) {
    std::fprintf(stderr, "출력 파일 오류: %s\n", out_path);
    return 1;
}

// An output that names the input file itself: converting would replace the
// input with its own conversion, so nothing is done.
inline int convert_same_file(const char* out_path) {
    std::fprintf(stderr, "출력 파일 오류: 입력 파일과 같음 (output is the input file): %s\n", out_path);
    return 1;
}

// How both converters write their output: an output that is there already
// keeps its permissions (play's private temporary WAV stays private).
inline DurableOptions converter_output() {
    DurableOptions how;
    how.keep_mode = true;
    return how;
}
