#include "shell/editor_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/fs/durable_file.h"
#include "shell/comp_text.h"

static_assert(sizeof(EditorState::lines) == 4096, "a snapshot is the whole lines table");

void editor_undo_push(CompWindow* w) {
    EditorState& e = w->editor;
    const int s = ((e.undo_head % 8) + 8) % 8;
    memcpy(e.undo_text[s], e.lines, sizeof e.lines);
    e.undo_line_count[s] = e.line_count;
    e.undo_cur_line[s] = e.cur_line;
    e.undo_cur_col[s] = e.cur_col;
    e.undo_head = (s + 1) % 8;
    e.undo_depth = e.undo_depth < 8 ? e.undo_depth + 1 : 8;
}

int editor_undo_pop_result(CompWindow* w) {
    EditorState& e = w->editor;
    if (e.undo_depth < 1) return 0;
    e.undo_depth -= 1;
    e.undo_head = (((e.undo_head + 7) % 8) + 8) % 8;
    const int s = e.undo_head;
    memcpy(e.lines, e.undo_text[s], sizeof e.lines);
    e.line_count = e.undo_line_count[s];
    e.cur_line = e.undo_cur_line[s];
    e.cur_col = e.undo_cur_col[s];
    return 1;
}

void editor_undo_pop(CompWindow* w) { editor_undo_pop_result(w); }

namespace {

// The largest file that can fit: 32 lines of 127 bytes, each with its line feed.
constexpr size_t kFitBytes = 32 * 128;

// Bytes an editable text may hold: UTF-8 without control bytes other than
// Tab, line feed, carriage return and form feed. A sequence cut by the end of
// what was read (`cut`) is not held against the text.
EditorFit text_fit(const char* buf, size_t n, bool cut) {
    int k = 0;
    const int len = static_cast<int>(n);
    while (k < len) {
        const unsigned char c = static_cast<unsigned char>(buf[k]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') || c == 0x7F) return EDITOR_NOT_TEXT;
            ++k;
            continue;
        }
        const int m = utf8_seq_len(buf, k, len);
        if (m == 1) return cut && len - k < 4 ? EDITOR_FITS : EDITOR_NOT_TEXT;
        k += m;
    }
    return EDITOR_FITS;
}

// Whether the lines of buf fit the buffer whole: at most 32, each at most
// 127 bytes.
EditorFit lines_fit(const char* buf, size_t n, bool more) {
    size_t lines = 0, start = 0;
    bool long_line = false;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && buf[i] != '\n') continue;
        if (i < n || i > start) ++lines;  // a last line without a line feed counts too
        if (i - start > 127) long_line = true;
        start = i + 1;
    }
    if (more) {
        // Past what fits whole; say which limit the part read already breaks.
        return long_line ? EDITOR_LONG_LINE : EDITOR_TOO_MANY_LINES;
    }
    if (lines > 32) return EDITOR_TOO_MANY_LINES;
    return long_line ? EDITOR_LONG_LINE : EDITOR_FITS;
}

// What is at the buffer's path now, remembered as what this Editor last
// saw there.
void see_disk(EditorState& e, const struct stat* st) {
    e.disk_seen = EDITOR_DISK_UNSEEN;
    if (!st) {
        e.disk_seen = EDITOR_DISK_ABSENT;
    } else if (S_ISREG(st->st_mode)) {
        e.disk_seen = EDITOR_DISK_FILE;
        e.disk_mtime_ns = static_cast<int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec;
        e.disk_size = static_cast<int64_t>(st->st_size);
        e.disk_ino = static_cast<uint64_t>(st->st_ino);
        e.disk_dev = static_cast<uint64_t>(st->st_dev);
    }
}

void look_at_disk(EditorState& e) {
    struct stat st;
    if (lstat(e.path, &st) == 0) see_disk(e, &st);
    else if (errno == ENOENT) see_disk(e, nullptr);
    else e.disk_seen = EDITOR_DISK_UNSEEN;
}

// Whether a save would destroy text that something else wrote at the path
// since this Editor last read or saved it: a file made there, or the file
// replaced or rewritten. A file removed meanwhile, or anything at the name
// but a plain file (a link is replaced, never written through), loses
// nothing by the save.
bool changed_on_disk(const EditorState& e) {
    if (e.disk_seen == EDITOR_DISK_UNSEEN) return false;
    struct stat st;
    if (lstat(e.path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (e.disk_seen == EDITOR_DISK_ABSENT) return true;
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return mtime != e.disk_mtime_ns || static_cast<int64_t>(st.st_size) != e.disk_size ||
           static_cast<uint64_t>(st.st_ino) != e.disk_ino || static_cast<uint64_t>(st.st_dev) != e.disk_dev;
}

}  // namespace

// The file is named once, as it is opened: links in the path are resolved
// now, and later saves replace whatever is at that name. A link swapped in
// for the file meanwhile (a shared folder) is replaced, never written
// through to the file it names. A file not made yet is named through its
// resolved folder.
void editor_set_path(CompWindow* w, const char* path) {
    EditorState& e = w->editor;
    std::string named = path;  // path may be the buffer's own path
    if (char* real = realpath(named.c_str(), nullptr)) {
        named = real;
        free(real);
    } else if (const size_t slash = named.rfind('/'); slash != std::string::npos && slash > 0) {
        if (char* folder = realpath(named.substr(0, slash).c_str(), nullptr)) {
            named = std::string(folder) + named.substr(slash);
            free(folder);
        }
    }
    // A resolved name too long for the buffer would name another file once
    // cut: the name as given is kept then.
    if (named.size() >= sizeof e.path) named = path;
    const size_t plen = strnlen(named.c_str(), sizeof e.path - 1);
    memcpy(e.path, named.c_str(), plen);
    e.path[plen] = '\0';
    look_at_disk(e);
}

int editor_load_file(CompWindow* w, const char* path) {
    // Without waiting: a pipe or a device opened by mistake must not hang the
    // desktop; only a plain file is read.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat st;
    const bool plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // Only as much as can fit whole, and one byte more to know it did not.
    char buf[kFitBytes + 1];
    size_t n = 0;
    bool failed = !plain;
    while (plain && n < sizeof buf) {
        const ssize_t got = read(fd, buf + n, sizeof buf - n);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        n += static_cast<size_t>(got);
    }
    close(fd);
    const bool more = n > kFitBytes;
    const size_t used = more ? kFitBytes : n;

    EditorState& e = w->editor;
    EditorFit fit = failed ? EDITOR_UNREADABLE : text_fit(buf, used, more);
    if (fit == EDITOR_FITS) fit = lines_fit(buf, used, more);

    // The lines shown: each physical line, or pieces of 127 bytes of a longer
    // one (never cutting a character of a text file), at most 32 in all.
    int count = 0;
    size_t pos = 0;
    while (count < 32 && pos < used && !failed) {
        size_t end = pos;
        while (end < used && buf[end] != '\n') ++end;
        size_t take = end - pos;
        if (take > 127) {
            take = 127;
            if (fit != EDITOR_NOT_TEXT)
                take = static_cast<size_t>(utf8_floor(buf + pos, 127, static_cast<int>(end - pos)));
            if (take == 0) take = 127;
        }
        memset(e.lines[count], 0, sizeof e.lines[count]);
        memcpy(e.lines[count], buf + pos, take);
        ++count;
        pos += take;
        if (pos == end && end < used) ++pos;  // the line feed goes with the last piece
    }
    if (count == 0) {
        e.lines[0][0] = '\0';
        count = 1;
    }
    e.line_count = count;
    e.read_only = fit;
    e.no_final_newline = used == 0 || buf[used - 1] != '\n';
    editor_set_path(w, path);
    // The file as it was read, not as it may be by now.
    if (plain) see_disk(e, &st);
    e.cur_line = 0;
    e.cur_col = 0;
    e.modified = 0;
    return 1;
}

namespace {

// Writes straight into a target that is not a plain file (a device, a pipe):
// replacing it by a file would be wrong.
bool write_in_place(const char* path, const std::string& text) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (fflush(f) == 0) && ok;
    ok = (fclose(f) == 0) && ok;
    return ok;
}

}  // namespace

std::string editor_text(const EditorState& e) {
    std::string text;
    const int n = e.line_count < 0 ? 0 : (e.line_count > 32 ? 32 : e.line_count);
    for (int i = 0; i < n; ++i) {
        text.append(e.lines[i], strnlen(e.lines[i], sizeof e.lines[i]));
        if (i + 1 < n || !e.no_final_newline) text.push_back('\n');
    }
    return text;
}

// The whole text replaces the file in one step, so a full disk or a crash
// leaves the old file rather than a cut one; a failure is reported and the
// text stays in the buffer, still marked modified. A file shown read-only is
// never written, nor, unless asked to go over it, one that something else
// wrote since this Editor read or saved it.
static int save_file(CompWindow* w, bool over_changes) {
    EditorState& e = w->editor;
    if (e.path[0] == '\0' || e.read_only != EDITOR_FITS) return -1;
    if (!over_changes && changed_on_disk(e)) return EDITOR_SAVE_CHANGED;
    const std::string text = editor_text(e);
    // The path was resolved when the file was opened: whatever is at that
    // name now is replaced, a link included; only a device or a pipe opened
    // as such is written in place.
    bool ok;
    struct stat st;
    if (lstat(e.path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        ok = write_in_place(e.path, text);
    } else {
        DurableOptions how;
        if (lstat(e.path, &st) == 0 && S_ISREG(st.st_mode)) how.mode = st.st_mode & 07777;
        ok = durable_write_file(e.path, text, how);
    }
    if (!ok) return -1;
    look_at_disk(e);
    e.modified = 0;
    return 0;
}

int editor_save_file(CompWindow* w) { return save_file(w, false); }

int editor_save_file_over(CompWindow* w) { return save_file(w, true); }
