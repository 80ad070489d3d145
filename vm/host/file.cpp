// Files, directories and the disk. Paths are string operands used as given
// (relative to the working directory); an operand that is not a live string
// gives -1 before anything touches the file system. Writes are checked to the
// last byte and the close, so a full disk never reads as success.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strpool.h"
#include "platform/fs/durable_file.h"
#include "platform/process/process.h"
#include "vm/engine/file_table.h"
#include "vm/engine/interp.h"
#include "vm/engine/operands.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr int64_t READALL_LIMIT = 67108864;  // 64 MiB
constexpr int64_t STREAM_CHUNK = 65536;
constexpr int32_t FBIN_LIMIT = 65536;
constexpr int32_t FILE_READ_LIMIT = 65535;
constexpr size_t TOOL_OUTPUT_LIMIT = 4095;
constexpr size_t MKDIR_PATH_MAX = 255;
constexpr size_t FULLPATH_MAX = 259;  // a 260-byte room with its NUL
constexpr size_t LS_COMMAND_MAX = 1099;
constexpr size_t LS_COMMAND_FIXED = 18;  // the rest of "ls '%s' 2>/dev/null"

// A new pool string of the bytes, or -1 when the pool refuses it.
void push_string(const char* bytes, int64_t n) { push_int(str_new(bytes, n)); }

// Pops a path operand. False for a value that is not a live string.
bool pop_path(std::string* out) {
    int32_t h = pop_int();
    if (!str_valid(h)) return false;
    out->assign(str_ptr(h), static_cast<size_t>(str_len(h)));
    return true;
}

// Writes all n bytes and closes f; false when any byte or the close failed.
bool write_and_close(FILE* f, const char* bytes, size_t n) {
    bool ok = n == 0 || fwrite(bytes, 1, n, f) == n;
    ok &= fflush(f) == 0;
    ok &= fclose(f) == 0;
    return ok;
}

// ---- whole files ---------------------------------------------------------

void readall_path(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return push_int(-1);
    int64_t limit = READALL_LIMIT;
    if (fseeko(f, 0, SEEK_END) == 0) {
        off_t size = ftello(f);
        if (size >= 0 && size <= READALL_LIMIT) {
            limit = size;
        } else if (size > READALL_LIMIT) {
            fprintf(stderr, "[FREADALL] 파일이 안전상한(%ldMB) 초과(%ldB) — 앞부분만 읽음: %s\n",
                    static_cast<long>(READALL_LIMIT >> 20), static_cast<long>(size), path.c_str());
        }
    }
    rewind(f);
    std::unique_ptr<char[]> buf(new (std::nothrow) char[static_cast<size_t>(limit) + 1]);
    if (!buf) {
        fclose(f);
        return push_int(-1);
    }
    size_t got = fread(buf.get(), 1, static_cast<size_t>(limit), f);
    fclose(f);
    push_string(buf.get(), static_cast<int64_t>(got));
}

void readall_stream(FILE* f) {
    std::vector<char> buf;
    size_t used = 0;
    size_t cap = STREAM_CHUNK;
    buf.resize(cap);
    for (;;) {
        if (cap - used < 2) {
            if (cap >= static_cast<size_t>(READALL_LIMIT)) break;
            cap *= 2;
            buf.resize(cap);
        }
        size_t want = cap - used - 1;  // room for a terminating NUL
        if (want > static_cast<size_t>(STREAM_CHUNK)) want = STREAM_CHUNK;
        size_t got = fread(buf.data() + used, 1, want, f);
        used += got;
        if (got == 0) break;
    }
    push_string(buf.data(), static_cast<int64_t>(used));
}

void op_freadall() {
    int32_t v = pop_int();
    bool live = str_valid(v);
    int32_t idx = static_cast<int32_t>(static_cast<uint32_t>(v) - static_cast<uint32_t>(STR_HANDLE_BASE));
    fprintf(stderr, "[DBG249] va=%d idx=%d cnt=%d len=%d ptr=%s\n", v, idx, str_count, live ? str_len(v) : 0,
            live ? str_ptr(v) : "?");
    if (live) return readall_path(std::string(str_ptr(v), static_cast<size_t>(str_len(v))));
    if (v >= STR_HANDLE_BASE) return push_int(-1);
    FILE* f = static_cast<uint32_t>(v) < static_cast<uint32_t>(VM_FILE_MAX) ? file_handles[v] : nullptr;
    if (!f) return push_int(-1);
    readall_stream(f);
}

void op_fbin() {
    std::string path;
    if (!pop_path(&path)) return push_int(-1);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return push_int(-1);
    off_t size = -1;
    if (fseeko(f, 0, SEEK_END) == 0) size = ftello(f);
    if (size < 0 || fseeko(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return push_int(-1);
    }
    int32_t n = size > FBIN_LIMIT ? FBIN_LIMIT : static_cast<int32_t>(size);
    int32_t top = heap_take(n + 1);
    if (top == 0) {
        fclose(f);
        return push_int(-1);
    }
    Cube c;
    *mem_at(top) = *int_to_cube(&c, n);
    for (int32_t i = 0; i < n; ++i) {
        int ch = fgetc(f);
        if (ch == EOF) break;
        *mem_at(static_cast<int64_t>(top) - 1 - i) = *int_to_cube(&c, ch);
    }
    fclose(f);
    push_int(top);
}

void op_file_read() {
    std::string path;
    if (!pop_path(&path)) return push_int(-1);
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return push_int(-1);
    std::unique_ptr<char[]> buf(new char[FILE_READ_LIMIT + 1]);
    size_t got = fread(buf.get(), 1, FILE_READ_LIMIT, f);
    fclose(f);
    push_string(buf.get(), static_cast<int64_t>(got));
}

// FILE_WRITE and FILE_APPEND: content on top, path below.
void write_file(bool append) {
    int32_t content = pop_int();
    std::string path;
    if (!pop_path(&path) || !str_valid(content)) return push_int(-1);
    std::string bytes(str_ptr(content), static_cast<size_t>(str_len(content)));
    if (!append) {
        // The new content replaces the old in one rename, so a write that
        // fails (a full disk) leaves the old file as it was.
        DurableOptions how;
        how.mode = 0666;
        how.umask = true;
        how.keep_mode = true;
        how.sync = false;
        DurableWriter w(path, how);
        if (w.ok()) return push_int(w.write(bytes) && w.commit() ? 1 : -1);
        // A folder we may not add a file to can still hold a file we may
        // write: that one is rewritten in place, as it always was.
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return push_int(-1);
    }
    FILE* f = fopen(path.c_str(), append ? "a" : "w");
    if (!f) return push_int(-1);
    // An append that fails part way (a full disk) is taken back: the file
    // keeps what it held, not a piece of the new content after it.
    struct stat before;
    const bool regular = append && fstat(fileno(f), &before) == 0 && S_ISREG(before.st_mode);
    const int fd = regular ? dup(fileno(f)) : -1;
    const bool ok = write_and_close(f, bytes.data(), bytes.size());
    if (!ok && fd >= 0) (void)ftruncate(fd, before.st_size);
    if (fd >= 0) close(fd);
    push_int(ok ? 1 : -1);
}

void op_file_write() { write_file(false); }
void op_file_append() { write_file(true); }

void op_file_exists() {
    std::string path;
    if (!pop_path(&path)) return push_int(-1);
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return push_int(-1);
    fclose(f);
    push_int(1);
}

void op_create() {
    std::string path;
    if (!pop_path(&path)) return push_int(-1);
    FILE* f = fopen(path.c_str(), "w");
    if (!f) return push_int(-1);
    push_int(fclose(f) == 0 ? 1 : -1);
}

void op_rm() {
    std::string path;
    if (!pop_path(&path)) return push_int(-1);
    push_int(remove(path.c_str()) == 0 ? 1 : -1);
}

// ---- paths and directories -------------------------------------------------

void op_mkdir() {
    std::string path;
    if (!pop_path(&path) || path.size() > MKDIR_PATH_MAX) return push_int(-1);
    push_int(mkdir(path.c_str(), 0777) == 0 ? 1 : -1);
}

// Lexical absolute form: joined to the working directory, "." and ".."
// folded without touching the file system. Empty on failure.
std::string full_path(const std::string& path) {
    std::string joined;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return {};
        joined = cwd;
        joined += '/';
    }
    joined += path;
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= joined.size()) {
        size_t j = joined.find('/', i);
        if (j == std::string::npos) j = joined.size();
        std::string part = joined.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    if (out.empty()) out = "/";
    return out.size() > FULLPATH_MAX ? std::string() : out;
}

void op_path() {
    int32_t h = pop_int();
    if (!str_valid(h)) return push_int(-1);
    std::string full = full_path(std::string(str_ptr(h), static_cast<size_t>(str_len(h))));
    if (full.empty()) return push_int(h);
    push_string(full.data(), static_cast<int64_t>(full.size()));
}

// MV and RENAME: dst on top, src below. An existing dst is never replaced.
void op_move() {
    std::string dst, src;
    bool ok = pop_path(&dst);
    ok &= pop_path(&src);
    if (!ok) return push_int(-1);
    push_int(rename_noreplace(src.c_str(), dst.c_str()) == 0 ? 1 : -1);
}

void op_cp() {
    std::string dst, src;
    bool ok = pop_path(&dst);
    ok &= pop_path(&src);
    if (!ok) return push_int(-1);
    FILE* in = fopen(src.c_str(), "rb");
    // Opening the source itself for writing would empty it before a byte
    // is read: a copy onto itself is refused, and the file stays.
    if (in && durable_same_file(dst, fileno(in))) {
        fclose(in);
        return push_int(-1);
    }
    FILE* out = in ? fopen(dst.c_str(), "wb") : nullptr;
    if (!in || !out) {
        if (in) fclose(in);
        return push_int(-1);
    }
    char chunk[4096];
    size_t got;
    bool copied = true;
    while (copied && (got = fread(chunk, 1, sizeof chunk, in)) > 0) copied = fwrite(chunk, 1, got, out) == got;
    copied &= !ferror(in);
    fclose(in);
    copied &= fflush(out) == 0;
    copied &= fclose(out) == 0;
    push_int(copied ? 1 : -1);
}

void op_getcwd() {
    char buf[1024];
    if (!getcwd(buf, sizeof buf)) return push_int(-1);
    push_string(buf, static_cast<int64_t>(strlen(buf)));
}

// ---- host tools --------------------------------------------------------------

void push_tool_output(const char* const argv[]) {
    char buf[TOOL_OUTPUT_LIMIT];
    long got = proc_read(argv, buf, sizeof buf, nullptr);
    if (got < 0) return push_int(-1);
    push_string(buf, got);
}

void op_ls() {
    std::string path;
    if (!pop_path(&path)) return push_int(-1);
    // The path is refused when it could not stand quoted in a command line,
    // could be read as an option, or would not fit the command room.
    if (!shell_safe(path.c_str()) || path.size() + LS_COMMAND_FIXED > LS_COMMAND_MAX ||
        path.find('\0') != std::string::npos)
        return push_int(-1);
    const char* argv[] = {"ls", path.c_str(), nullptr};
    push_tool_output(argv);
}

void op_paste() {
    const char* argv[] = {"xclip", "-selection", "clipboard", "-o", nullptr};
    push_tool_output(argv);
}

// Fourth field of the last non-empty line of `df -k /`: free kilobytes.
long parse_df_free_kb(const char* out, size_t n) {
    std::string text(out, n);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    size_t start = text.rfind('\n');
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    const char* p = line.c_str();
    for (int field = 0; field < 3; ++field) {
        while (*p == ' ' || *p == '\t') ++p;
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    long kb = 0;
    if (sscanf(p, "%ld", &kb) != 1) return 0;
    return kb;
}

void op_disk_free() {
    pop_int();
    char buf[TOOL_OUTPUT_LIMIT];
    const char* argv[] = {"df", "-k", "/", nullptr};
    int status = -1;
    long got = proc_read(argv, buf, sizeof buf, &status);
    long kb = got > 0 && status == 0 ? parse_df_free_kb(buf, static_cast<size_t>(got)) : 0;
    push_int(static_cast<int32_t>(kb / 1024));
}

void op_disk_usage() {
    std::string path;
    if (!pop_path(&path)) return push_int(-1);
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size > INT32_MAX) return push_int(0);
    push_int(static_cast<int32_t>(st.st_size));
}

// ---- descriptors -------------------------------------------------------------

void op_fenc() {
    pop_int();
    push_int(0);
}

void op_mount() {
    pop_int();
    pop_int();
    push_int(-1);
}

void op_umount() {
    pop_int();
    push_int(-1);
}

void op_flock() {
    pop_int();
    push_int(pop_int() >= 0 ? 1 : -1);
}

void op_fsync() {
    int32_t fd = pop_int();
    if (fd >= 0) fsync(fd);
    push_int(1);
}

void op_ftrunc() {
    int32_t size = pop_int();
    int32_t fd = pop_int();
    if (fd < 0) return push_int(-1);
    push_int(ftruncate(fd, size) == 0 ? 1 : -1);
}

void op_ftell() {
    int32_t fd = pop_int();
    if (fd < 0) return push_int(-1);
    off_t at = lseek(fd, 0, SEEK_CUR);
    push_int(at < 0 || at > INT32_MAX ? -1 : static_cast<int32_t>(at));
}

void op_fseek() {
    int32_t whence = pop_int();
    int32_t offset = pop_int();
    int32_t fd = pop_int();
    int how = whence == 1 ? SEEK_CUR : (whence == 2 ? SEEK_END : SEEK_SET);
    if (fd < 0) return push_int(-1);
    push_int(lseek(fd, offset, how) < 0 ? -1 : 1);
}

}  // namespace

VANTEL_FAMILY(file) {
    family.add(OP_FREADALL, op_freadall);
    family.add(OP_FBIN, op_fbin);
    family.add(OP_FENC, op_fenc);
    family.add(OP_MKDIR, op_mkdir);
    family.add(OP_PATH, op_path);
    family.add(OP_MV, op_move);
    family.add(OP_LS, op_ls);
    family.add(OP_CREATE, op_create);
    family.add(OP_RM, op_rm);
    family.add(OP_RENAME, op_move);
    family.add(OP_CP, op_cp);
    family.add(OP_PASTE, op_paste);
    family.add(OP_DISK_USAGE, op_disk_usage);
    family.add(OP_DISK_FREE, op_disk_free);
    family.add(OP_MOUNT, op_mount);
    family.add(OP_UMOUNT, op_umount);
    family.add(OP_FLOCK, op_flock);
    family.add(OP_FSYNC, op_fsync);
    family.add(OP_FTRUNC, op_ftrunc);
    family.add(OP_FTELL, op_ftell);
    family.add(OP_FSEEK, op_fseek);
    family.add(OP_FILE_READ, op_file_read);
    family.add(OP_FILE_WRITE, op_file_write);
    family.add(OP_FILE_EXISTS, op_file_exists);
    family.add(OP_FILE_APPEND, op_file_append);
    family.add(OP_GETCWD, op_getcwd);
}
