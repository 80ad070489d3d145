// A theme as a "key=value" text file under five section headings. The
// headings and the comment are for people; the reader only looks at keys.
#include "shell/theme_file.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fs/durable_file.h"

namespace {

enum class Kind { Text, Name, Int, Colour };

struct FileLine {
    Kind kind;
    const char* key;  // the literal line for Kind::Text
    size_t offset;
};

#define THEME_INT(f) \
    { Kind::Int, #f, offsetof(Theme, f) }
#define THEME_COLOUR(f) \
    { Kind::Colour, #f, offsetof(Theme, f) }

// Every line of a saved theme, in order. The loader accepts exactly the keys listed here.
constexpr FileLine kLines[] = {
    {Kind::Text, "; VantelOS Theme", 0},
    {Kind::Name, "name", offsetof(Theme, name)},
    THEME_INT(preset),
    {Kind::Text, "", 0},
    {Kind::Text, "[colors]", 0},
    THEME_COLOUR(bg),
    THEME_COLOUR(panel),
    THEME_COLOUR(surface),
    THEME_COLOUR(titlebar),
    THEME_COLOUR(accent),
    THEME_COLOUR(accent2),
    THEME_COLOUR(text),
    THEME_COLOUR(text_dim),
    THEME_COLOUR(border),
    THEME_COLOUR(success),
    THEME_COLOUR(warning),
    THEME_COLOUR(danger),
    {Kind::Text, "", 0},
    {Kind::Text, "[components]", 0},
    THEME_COLOUR(menubar_bg),
    THEME_COLOUR(menubar_text),
    THEME_COLOUR(dock_bg),
    THEME_COLOUR(terminal_bg),
    THEME_COLOUR(terminal_text),
    THEME_COLOUR(terminal_prompt),
    THEME_COLOUR(editor_bg),
    THEME_COLOUR(editor_gutter),
    THEME_COLOUR(editor_line_hl),
    THEME_COLOUR(selection),
    {Kind::Text, "", 0},
    {Kind::Text, "[font]", 0},
    THEME_INT(size),
    THEME_INT(size_title),
    THEME_INT(size_mono),
    THEME_INT(size_small),
    {Kind::Text, "", 0},
    {Kind::Text, "[layout]", 0},
    THEME_INT(titlebar_h),
    THEME_INT(dock_h),
    THEME_INT(dock_icon),
    THEME_INT(radius),
    THEME_INT(padding),
    {Kind::Text, "", 0},
    {Kind::Text, "[effects]", 0},
    THEME_INT(shadow),
    THEME_INT(transparency),
    THEME_INT(animation),
};

#undef THEME_INT
#undef THEME_COLOUR

static_assert(sizeof kLines / sizeof kLines[0] == 47, "a theme file has 47 lines");

template <typename T>
T* field_ptr(Theme* t, size_t offset) {
    return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(t) + offset);
}

template <typename T>
T field_value(const Theme* t, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(t) + offset, sizeof v);
    return v;
}

std::string format_theme(const Theme* t) {
    std::string out;
    char buf[64];
    for (const FileLine& line : kLines) {
        switch (line.kind) {
            case Kind::Text: out += line.key; break;
            case Kind::Name:
                out += "name=";
                out.append(t->name, strnlen(t->name, sizeof t->name));
                break;
            case Kind::Int:
                std::snprintf(buf, sizeof buf, "%s=%d", line.key, field_value<int32_t>(t, line.offset));
                out += buf;
                break;
            case Kind::Colour:
                std::snprintf(buf, sizeof buf, "%s=%06X", line.key,
                              static_cast<unsigned>(field_value<uint32_t>(t, line.offset)));
                out += buf;
                break;
        }
        out += '\n';
    }
    return out;
}

// The runtime's atoi rule (blanks, sign, digits), saturating to int32.
int32_t parse_int(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    int64_t v = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; *s >= '0' && *s <= '9'; ++s) {
        v = v * 10 + (*s - '0');
        if (v > limit) v = limit;
    }
    return static_cast<int32_t>(negative ? -v : v);
}

void apply_line(Theme* t, char* line) {
    if (line[0] == ';' || line[0] == '[' || line[0] == '\n') return;
    char* eq = std::strchr(line, '=');
    if (!eq) return;
    *eq = '\0';
    const char* key = line;
    char* value = eq + 1;
    size_t len = std::strlen(value);
    if (len > 0 && value[len - 1] == '\n') value[len - 1] = '\0';

    for (const FileLine& entry : kLines) {
        if (entry.kind == Kind::Text || std::strcmp(entry.key, key) != 0) continue;
        switch (entry.kind) {
            case Kind::Name:
                std::memset(t->name, 0, sizeof t->name);
                std::strncpy(t->name, value, sizeof t->name - 1);
                break;
            case Kind::Int: *field_ptr<int32_t>(t, entry.offset) = parse_int(value); break;
            case Kind::Colour:
                *field_ptr<uint32_t>(t, entry.offset) = static_cast<uint32_t>(shell::parse_hex(value));
                break;
            case Kind::Text: break;
        }
        return;
    }
}

}  // namespace

int theme_save(const Theme* t, const char* path) {
    // Written beside the target, flushed and renamed over it, so a failed
    // save (a full disk, a size limit) or a crash never leaves a truncated
    // theme behind.
    DurableOptions how;
    how.mode = 0600;
    return durable_write_file(path, format_theme(t), how) ? 0 : -1;
}

int theme_load(Theme* t, const char* path) {
    // O_NONBLOCK so that a FIFO cannot hang the caller before it is refused.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    FILE* f = fdopen(fd, "r");
    if (!f) {
        close(fd);
        return -1;
    }

    Theme scratch;  // the caller's record changes only when the whole file was read
    theme_default_dark(&scratch);
    char line[256];  // longer lines are read in pieces of 255, each handled as a line
    while (std::fgets(line, sizeof line, f)) apply_line(&scratch, line);
    bool ok = !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (!ok) return -1;
    *t = scratch;
    return 0;
}
