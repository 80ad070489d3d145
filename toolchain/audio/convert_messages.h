// The failure lines both converters print, each returning the exit status 1.
#pragma once
#include <cstdio>

inline int convert_out_of_memory() {
    std::fputs("메모리 부족\n", stderr);
    return 1;
}

inline int convert_output_error(const char* out_path) {
    std::fprintf(stderr, "출력 파일 오류: %s\n", out_path);
    return 1;
}
