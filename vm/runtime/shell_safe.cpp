// The filter for text that a program wants placed in a host command line.
#include <cstring>

#include "vm/runtime/stacks.h"

int shell_safe(const char* s) {
    // A leading '-' would reach the host tool as an option ("--upload-pack=...").
    if (s[0] == '-') return 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
        const unsigned char c = *p;
        if (c >= 0x80) continue;  // UTF-8 text (Korean file names) passes whole
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) continue;
        if (c != 0 && std::strchr(" ()+,-./:=@_~", c) != nullptr) continue;
        return 0;
    }
    return 1;
}
