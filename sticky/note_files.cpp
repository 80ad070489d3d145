/*
 * Moves note texts between the disk, the text area and the title. Files go through
 * durable_write_file on the way out and come back as raw bytes, so a caller that shows them runs
 * text_for_display first. That step replaces bytes it cannot show, which text_from_display cannot
 * bring back; text_shows_whole tells beforehand whether this would happen. Line ends change too:
 * the screen side uses LF, the file side CR LF.
 */
#include "sticky/note_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <memory>

#include "platform/fs/durable_file.h"
#include "sticky/app_dirs.h"
#include "sticky/note_host.h"
#include "sticky/notes.h"

std::string note_file_path(int noteNo) {
    char name[32];
    std::snprintf(name, sizeof name, "note_%d.txt", noteNo);
    return sticky_notes_dir() + "/" + name;
}

std::string meta_file_path() { return sticky_notes_dir() + "/meta.psv"; }

bool write_file_atomic(const std::string& path, const char* data, size_t len, bool sync, std::string* err) {
    DurableOptions how;
    how.mode = 0600;
    how.sync = sync;
    return durable_write_file(path, std::string_view(data, len), how, err);
}

int read_whole_file(const std::string& path, std::string* out) {
    out->clear();
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Only a file that does not exist counts as missing; any other failure gives -1, so a caller
    // can tell "no note yet" from "a note that could not be read".
    if (fd < 0) return errno == ENOENT ? 0 : -1;
    char buf[16384];
    int result = 1;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = -1;
            break;
        }
        if (n == 0) break;
        out->append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // A read that fails part-way gives no text at all, so half a note is never taken for the
    // whole.
    if (result < 0) out->clear();
    return result;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
size_t utf8_seq_len(std::string_view s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t need;
    unsigned cp;
    // NUL would pass as ASCII, but these texts also travel as C strings, which it would cut short.
    if (c == 0) return 0;
    if (c < 0x80) return 1;
    // C0 and C1 could only begin overlong forms and bytes from F5 up lie past U+10FFFF, so neither
    // is accepted as a first byte.
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        cp = c & 0x07;
    } else return 0;
    if (s.size() - i <= need) return 0;  // the sequence is cut short
    for (size_t k = 1; k <= need; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        // Each further byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return need + 1;
}

}  // namespace

std::string text_for_display(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += '\n';
            i += 2;
            continue;
        }
        size_t n = utf8_seq_len(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character right after a broken one survives: E2
            // 82 'a' gives two U+FFFD and then the 'a'.
            i += 1;
        } else {
            out.append(s.data() + i, n);
            i += n;
        }
    }
    return out;
}

bool text_shows_whole(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_seq_len(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string text_from_display(std::string_view s) {
    std::string out;
    out.reserve(s.size() + s.size() / 16 + 2);
    // Line by line: each edit of a long note converts all of it.
    for (size_t i = 0; i < s.size();) {
        const void* hit = std::memchr(s.data() + i, '\n', s.size() - i);
        if (!hit) {
            out.append(s.data() + i, s.size() - i);
            break;
        }
        size_t lf = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
        out.append(s.data() + i, lf - i);
        // The byte before the LF is looked up in s, so existing CR LF pairs stay single:
        // "a\nb\r\n" becomes "a\r\nb\r\n".
        if (lf == 0 || s[lf - 1] != '\r') out += '\r';
        out += '\n';
        i = lf + 1;
    }
    return out;
}

std::string text_first_line(std::string_view text, size_t cap) {
    // Without this, cap - 1 below would wrap to a huge number and lift the limit.
    if (cap == 0) return "";
    size_t cut = text.find('\r');
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    cut = text.find('\n');
    if (cut != std::string_view::npos) text = text.substr(0, cut);
    size_t chars = 0, i = 0;
    while (i < text.size() && chars < cap - 1) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The length comes from the first byte alone, without a validity check; a stray
        // continuation byte counts as one character. With cap 4, four Hangul syllables are cut to
        // three, which is 9 bytes.
        size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + n > text.size()) break;
        i += n;
        ++chars;
    }
    return std::string(text.substr(0, i));
}

std::string note_title_w(StickyNote* note, size_t cap) {
    if (!note || !note->edit) return "";
    char* text = note_host().note_text_alloc(note);
    if (!text) return "";
    std::string title = text_first_line(text, cap);
    std::free(text);
    return title;
}
