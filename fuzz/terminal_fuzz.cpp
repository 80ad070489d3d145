// Lines typed into the desktop's Terminal, each run as its command (keys and
// Enter, as the keyboard delivers them), on a desktop whose home folder is the
// harness's own. Lines that would start a host program (compile, run, "!",
// pipe, the 모룬 and KELU file shortcuts) or write outside that folder
// (screenshot, theme save) are left out.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "gfx/framebuffer.h"
#include "shell/app_hooks.h"
#include "shell/comp_state.h"
#include "shell/terminal.h"

namespace {

bool reaches_host(std::string_view line) {
    // "theme save PATH" writes wherever the user says, relative paths to the
    // current folder: the theme harness covers saving.
    static constexpr std::string_view kPrefixes[] = {"compile ",   "run ", "!",         "pipe ",
                                                     "screenshot", "ss",   "theme save"};
    for (std::string_view p : kPrefixes)
        if (line.substr(0, p.size()) == p) return true;
    return line.find(".모룬") != std::string_view::npos || line.find(".kelu") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    fuzz_dir();
    fb_width = 1280;
    fb_height = 800;
    std::snprintf(shell_home, sizeof shell_home, "%s", std::getenv("HOME"));
    std::snprintf(shell_user, sizeof shell_user, "%s", "fuzz");
    std::snprintf(shell_host, sizeof shell_host, "%s", "box.local");
    comp_init(&g_comp, 1280, 800);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // The start-up Terminal, or the first Terminal still open.
        CompWindow* w = nullptr;
        for (int i = 0; i < g_comp.window_count && w == nullptr; ++i)
            if (g_comp.windows[i].visible && g_comp.windows[i].app_type == APP_TERMINAL) w = &g_comp.windows[i];
        if (w == nullptr) break;
        if (!line.empty() && static_cast<unsigned char>(line[0]) < 0x20) {
            // A line opened by a control byte is a run of key presses; a byte
            // 0x01..0x04 after it stands for an arrow key.
            for (unsigned char c : line.substr(1)) {
                const int32_t key = c >= 1 && c <= 4 ? KEY_UP + c - 1 : c;
                if (key == KEY_ENTER && reaches_host(w->term.input)) {
                    term_handle_key(&g_comp, w, KEY_CTRL_U);
                    continue;
                }
                term_handle_key(&g_comp, w, key);
            }
            continue;
        }
        // Otherwise the line is the input as it stands, then Enter.
        std::snprintf(w->term.input, sizeof w->term.input, "%.*s", static_cast<int>(line.size()), line.data());
        w->term.input_len = static_cast<int32_t>(std::strlen(w->term.input));
        if (reaches_host(w->term.input)) continue;
        term_handle_key(&g_comp, w, KEY_ENTER);
    }
    return 0;
}
