#include "shell/fit_text.h"

#include <cstring>

#include "gfx/ui_text.h"
#include "shell/comp_text.h"

namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
constexpr int kEllipsisBytes = 3;
// Longer texts (none the desktop shows) are cut at their end.
constexpr int kMaxBytes = 1024;

// Builds text[0, head) + "…" + text[tail, n) into out; false when it does
// not fit cap bytes.
bool join(const char* text, int n, int head, int tail, char* out, int cap) {
    if (head + kEllipsisBytes + (n - tail) + 1 > cap) return false;
    std::memcpy(out, text, static_cast<size_t>(head));
    std::memcpy(out + head, kEllipsis, kEllipsisBytes);
    std::memcpy(out + head + kEllipsisBytes, text + tail, static_cast<size_t>(n - tail));
    out[head + kEllipsisBytes + (n - tail)] = '\0';
    return true;
}

int width(const char* s, int size) { return fb_text_width(s, static_cast<int>(std::strlen(s)), size); }

// Where the end that names a file begins: at the last "/" (kept, so the
// result reads "…/name"), else after the last ": " when what follows looks
// like a name (one word, or with an extension); -1 when the text names none.
int name_start(const char* text, int n) {
    for (int i = n - 1; i >= 0; --i)
        if (text[i] == '/') return i + 1 < n ? i : -1;
    for (int i = n - 2; i >= 0; --i)
        if (text[i] == ':' && text[i + 1] == ' ') {
            const char* name = text + i + 2;
            const size_t len = static_cast<size_t>(n - i - 2);
            const bool word = std::memchr(name, ' ', len) == nullptr,
                       extension = std::memchr(name, '.', len) != nullptr;
            return len > 0 && (word || extension) ? i + 2 : -1;
        }
    return -1;
}

}  // namespace

const char* fit_text_keep_name(const char* text, int size, int max_w, char* out, int cap) {
    if (!text || !out || cap < 1) return "";
    const int n = static_cast<int>(std::strlen(text));
    if (fb_text_width(text, n, size) <= max_w) return text;
    const int ns = name_start(text, n);
    if (ns < 0 || n > kMaxBytes) return fb_text_fit(text, size, max_w, out, cap);
    // Character starts, and the text's end.
    int at[kMaxBytes + 1];
    size_t count = 0;
    for (int k = 0; k < n; k += utf8_seq_len(text, k, n)) at[count++] = k;
    at[count++] = n;
    const auto first_at_or_after = [&](int byte) {
        size_t i = 0;
        while (at[i] < byte) ++i;
        return i;
    };
    const size_t name = first_at_or_after(ns);
    // The longest head (a count of characters up to `limit`) with which
    // head + "…" + text[tail, n) fits; -1 when not even the empty head does.
    const auto longest_head = [&](size_t limit, int tail) -> long {
        if (!join(text, n, 0, tail, out, cap) || width(out, size) > max_w) return -1;
        size_t lo = 0, hi = limit;
        while (lo < hi) {
            const size_t mid = (lo + hi + 1) / 2;
            if (join(text, n, at[mid], tail, out, cap) && width(out, size) <= max_w) lo = mid;
            else hi = mid - 1;
        }
        return static_cast<long>(lo);
    };
    long head = longest_head(name, ns);
    if (head >= 0) {
        join(text, n, at[static_cast<size_t>(head)], ns, out, cap);
        return out;
    }
    // The name alone is wider than the box: the words before the path (at
    // most a third of the box) and as much of the name's end as fits.
    const char* slash = static_cast<const char*>(std::memchr(text, '/', static_cast<size_t>(n)));
    const size_t words = first_at_or_after(slash ? static_cast<int>(slash - text) : ns);
    size_t keep = 0;
    for (size_t k = 1; k <= words; ++k) {
        if (fb_text_width(text, at[k], size) > max_w / 3) break;
        keep = k;
    }
    for (;; keep = 0) {
        size_t lo = name, hi = count - 1;  // the first character of the end kept
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (join(text, n, at[keep], at[mid], out, cap) && width(out, size) <= max_w) hi = mid;
            else lo = mid + 1;
        }
        if (join(text, n, at[keep], at[lo], out, cap) && width(out, size) <= max_w) return out;
        // Not even the words and "…" fit: the plain cut at the end.
        if (keep == 0) return fb_text_fit(text, size, max_w, out, cap);
    }
}
