#include "gfx/clipboard.h"

#include <cstring>
#include <mutex>
#include <string>

#include "platform/x11/x11_clipboard.h"

namespace {

// Serves when no display can be reached (the headless self-test, a console).
std::mutex g_local_mutex;
std::string g_local_text;
bool g_local_has_text = false;

}  // namespace

void vantel_clipboard_set(const char* text) {
    if (text == nullptr) return;
    if (x11::clipboard_available()) {
        x11::clipboard_set(text);
        return;
    }
    std::lock_guard<std::mutex> lock(g_local_mutex);
    g_local_text = text;
    g_local_has_text = true;
}

int vantel_clipboard_get(char* buf, int size) {
    if (buf == nullptr || size < 1) return 0;
    std::string text;
    bool have = false;
    if (x11::clipboard_available()) {
        have = x11::clipboard_get(&text);
    } else {
        std::lock_guard<std::mutex> lock(g_local_mutex);
        text = g_local_text;
        have = g_local_has_text;
    }
    if (!have) return 0;
    // Text stops at its first NUL, as the clipboard's C string form does.
    const size_t len = strnlen(text.c_str(), text.size());
    const size_t n = len < static_cast<size_t>(size - 1) ? len : static_cast<size_t>(size - 1);
    memcpy(buf, text.data(), n);
    memset(buf + n, 0, static_cast<size_t>(size) - n);  // the zero padding of a bounded copy
    return static_cast<int>(n);
}
