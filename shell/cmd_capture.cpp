/*
 * Turns a command's output into stored lines, each with a colour. run_cmd_capture opens the pipe
 * and loops: read_line cuts the byte stream at line feeds, then capture_line_text strips the
 * escapes and asks sgr_color for the colour. A line longer than 511 bytes arrives in pieces, each
 * stored as a line of its own.
 */
#include "shell/cmd_capture.h"

#include <cstring>

#include "platform/shell_run/shell_run.h"

namespace {

// Foreground colours of the codes 30..37 and 90..97; 38..89 have none.
constexpr uint32_t kNormal[8] = {0x303030, 0xFF5555, 0x50C878, 0xFFCC33, 0x5599FF, 0xBB77FF, 0x4ECDC4, 0xE0E0E8};
constexpr uint32_t kBright[8] = {0x808090, 0xFF6B6B, 0x6BCB77, 0xFFDD55, 0x80BBFF, 0xCC88FF, 0x66DDCC, 0xFFFFFF};

// One read in the manner of fgets with a 512-byte buffer: up to and including
// a line feed, at most 511 bytes. Returns the byte count, 0 at the end.
size_t read_line(ShellPipe* p, char* buf, size_t cap) {
    size_t n = 0;
    while (n + 1 < cap) {
        char c;
        if (shell_read(p, &c, 1) != 1) break;
        buf[n++] = c;
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

uint32_t capture_line_text(const char* src, size_t len, char out[256]) {
    uint32_t color = 0;
    size_t p = 0;
    size_t i = 0;
    while (i < len) {
        if (src[i] == 0x1B && i + 1 < len && src[i + 1] == '[') {
            i += 2;
            int code = 0;
            bool any = false;
            while (i < len && is_digit(src[i])) {
                // The cap stops the number growing past four digits, so a long run of digits
                // cannot overflow; 12345 stays 1234 and has no colour.
                if (code < 1000) code = code * 10 + (src[i] - '0');
                any = true;
                ++i;
            }
            // A code without a colour, such as 1, leaves color at 0, so a later sequence can still
            // set it.
            if (any && color == 0) color = sgr_color(code);
            while (i < len && src[i] == ';') {
                ++i;
                while (i < len && is_digit(src[i])) ++i;
            }
            if (i < len) ++i;  // the final byte ("m", "K", ...)
            continue;
        }
        if (p < 255) out[p++] = src[i];
        ++i;
        if (p == 255) break;
    }
    out[p] = '\0';
    return color;
}

uint32_t sgr_color(int code) {
    if (code >= 30 && code <= 37) return kNormal[code - 30];
    if (code >= 90 && code <= 97) return kBright[code - 90];
    return 0;
}

int run_cmd_capture(const char* command, char lines[][256], uint32_t* colors, int max) {
    ShellPipe* p = shell_open_read(command);
    if (!p) return 0;
    int n = 0;
    char buf[512];
    for (;;) {
        size_t len = read_line(p, buf, sizeof buf);
        if (len == 0) break;
        if (n >= max) break;
        // The last line may lack its line feed; a blank line has length 1 here and is stored
        // empty.
        if (buf[len - 1] == '\n') --len;
        colors[n] = capture_line_text(buf, len, lines[n]);
        ++n;
    }
    // A failed command that printed nothing also returns 0.
    return shell_close(p) == 0 ? n : -n;
}
