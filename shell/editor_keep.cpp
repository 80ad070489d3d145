// Unsaved Editor text at an end of the session that gives no time to ask:
// each text goes to a new file of its own, so nothing the person has is
// written over, their own file least of all.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/editor_buffer.h"

namespace {

// Names tried after the first: base.1 .. base.9.
constexpr int kNumbered = 9;

bool write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return fsync(fd) == 0;
}

// The folder's entry for the new file reaches the disk too.
void sync_folder(const std::string& file) {
    const size_t slash = file.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Writes text to the first of base, base.1 .. base.9 that does not exist
// (made new, readable by its owner alone: unsaved text may be private, and
// the folder shared). False when every name is taken or the folder cannot
// take the file; a file begun is removed again.
bool keep_at(const std::string& base, const std::string& text, std::string* kept) {
    for (int k = 0; k <= kNumbered; ++k) {
        const std::string name = k == 0 ? base : base + "." + std::to_string(k);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == EISDIR) continue;
            return false;
        }
        const bool ok = write_all(fd, text);
        if (close(fd) != 0 || !ok) {
            unlink(name.c_str());
            return false;
        }
        sync_folder(name);
        *kept = name;
        return true;
    }
    return false;
}

std::string home_base() {
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] == '\0') return "vantelos-editor.save";
    std::string base = home;
    if (base.back() != '/') base += '/';
    return base + "vantelos-editor.save";
}

}  // namespace

void editor_keep_unsaved(CompState* s) {
    for (int i = 0; i < s->window_count && i < COMP_MAX_WINDOWS; ++i) {
        CompWindow& w = s->windows[i];
        // A closed Editor's text was let go by a second close, asked first.
        if (w.app_type != APP_EDITOR || w.closed || !w.editor.modified) continue;
        const EditorState& e = w.editor;
        const std::string text = editor_text(e);
        std::string kept;
        const bool ok = (e.path[0] != '\0' && keep_at(std::string(e.path) + ".save", text, &kept)) ||
                        keep_at(home_base(), text, &kept);
        if (ok) {
            std::fprintf(stderr, "[COMP] 저장하지 않은 글을 남김 (unsaved text kept): %s\n", kept.c_str());
        } else {
            const char* whose = e.path[0] != '\0' ? e.path : w.title;
            std::fprintf(stderr, "[COMP] 저장하지 않은 글을 남기지 못함 (unsaved text could not be kept): %s\n", whose);
        }
    }
}
