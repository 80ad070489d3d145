// The Terminal's running programs. A command starts a child in its own
// process group and returns at once; every tick term_poll_commands reads what
// arrived (never waiting), prints it line by line, and when the program has
// ended prints the command's closing lines. The children never touch a file
// by name in /tmp themselves: we open those files and hand them over as
// standard output or error.
//
// The files only we read back (the program `run` compiles, the messages of
// `compile`) live in a private folder of the desktop, one set per running
// command, so two Terminals compiling at once, of one user or of several,
// never write into each other's files. The outputs the Terminal names to the
// user (/tmp/_vos_compile.kelu, /tmp/_vos_auto.kelu, /tmp/_vos_auto_err.txt)
// keep their names: they are written whole in the private folder and then
// renamed into place (through a copy beside the name when the folder is on
// another file system), so a second compile can no longer mix its bytes into
// the first one's file; a link planted there is refused instead of followed.
#include "shell/terminal_jobs.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/process/process.h"
#include "platform/process/scratch_dir.h"
#include "shell/cmd_capture.h"
#include "shell/terminal.h"

namespace {

constexpr const char* kCompileOut = "/tmp/_vos_compile.kelu";
constexpr const char* kAutoOut = "/tmp/_vos_auto.kelu";
constexpr const char* kAutoErr = "/tmp/_vos_auto_err.txt";
constexpr const char* kScratchFolder = "vantelos_term";

// Bytes taken from one program per tick: enough for any reader, and a
// program that writes without end (`yes`) cannot hold up the frame.
constexpr size_t kReadBudget = 64 * 1024;
// A line longer than this is shown in pieces.
constexpr size_t kLineMax = 511;
// After Ctrl+C a program that has not ended within this long is killed.
constexpr long kKillAfterMs = 1000;

struct Job {
    int32_t serial = 0;  // 0: slot free
    TermJob kind = TermJob::Host;
    int step = 0;  // RunSource: 0 compiling, 1 running
    ProcChild* child = nullptr;
    int dir = -1;       // the tool folder, pinned
    int out_file = -1;  // the files handed to the program
    int err_file = -1;
    std::string out_path;  // their paths in the private folder
    std::string err_path;
    std::string text;     // the argument or command line as typed
    std::string partial;  // output after the last line feed
    bool output_ended = false;
    bool interrupted = false;
    long long kill_at_ms = 0;
};

Job g_jobs[COMP_MAX_WINDOWS];
int32_t g_next_serial = 1;

Job* job_of(const CompWindow* w) {
    if (w->term.job == 0) return nullptr;
    for (Job& j : g_jobs)
        if (j.serial == w->term.job) return &j;
    return nullptr;
}

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// An interrupted command, or one whose Terminal is gone, takes its whole
// process group with it.
void free_job(Job& j, bool end_group) {
    proc_release(j.child, end_group);
    close_fd(j.dir);
    close_fd(j.out_file);
    close_fd(j.err_file);
    if (!j.out_path.empty()) unlink(j.out_path.c_str());
    if (!j.err_path.empty()) unlink(j.err_path.c_str());
    j = Job{};
}

void mark_dirty(CompState* s, const CompWindow* w) {
    dirty_mark_rect(s, static_cast<int>(w->x), static_cast<int>(w->y), static_cast<int>(w->w), static_cast<int>(w->h));
}

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

const char* untrusted_reason(int err) {
    switch (err) {
        case ENOENT: return "not found";
        case EPERM: return "writable by others or not owned by you or root";
        case EACCES: return "not an executable file";
        case ENOTDIR: return "not a folder";
        default: return strerror(err);
    }
}

// The programs a job starts from the tool folder.
std::vector<const char*> tools_of(TermJob kind) {
    switch (kind) {
        case TermJob::Host: return {};
        case TermJob::Run:
        case TermJob::AutoRun: return {"vantelc"};
        case TermJob::RunSource: return {"morunc_high", "vantelc"};
        case TermJob::Compile:
        case TermJob::AutoCompile: return {"morunc_high"};
    }
    return {};
}

// The tool folder, opened and checked with every program the job needs; -1
// after printing why not.
int open_tool_folder(CompState* s, CompWindow* w, TermJob kind) {
    const uint32_t bad = s->theme.danger;
    char folder[512];
    if (!term_tool_folder(folder, sizeof folder)) {
        term_print(w, "  refused: no home folder (HOME unset, no password entry), so no tool folder", bad);
        return -1;
    }
    const int dir = proc_open_trusted_dir(folder);
    if (dir < 0) {
        term_printf(w, bad, "  refused: tool folder %s: %s", folder, untrusted_reason(errno));
        return -1;
    }
    for (const char* tool : tools_of(kind)) {
        if (proc_check_trusted_program(dir, tool) != 0) {
            term_printf(w, bad, "  refused: %s/%s: %s", folder, tool, untrusted_reason(errno));
            close(dir);
            return -1;
        }
    }
    return dir;
}

// A regular file of ours with that one name: what we may replace.
bool ours_alone(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1; }

// Says why `shown` could not be written, after a call on `looked` failed
// with errno. The file standing at the name decides, not the errno: another
// user's file under /tmp's sticky bit fails an open or rename with EACCES or
// EPERM, which missing rights or a read-only /tmp give as well.
void say_cannot_write(CompState* s, CompWindow* w, const char* shown, const char* looked) {
    const int err = errno;
    struct stat st;
    const bool foreign = looked[0] != '\0' && lstat(looked, &st) == 0 && !ours_alone(st);
    // ELOOP: an open that follows no link met one, which may be gone by now.
    if (foreign || err == ELOOP)
        term_printf(w, s->theme.danger, "  refused: %s is a link or not a file of yours alone", shown);
    else term_printf(w, s->theme.danger, "error: cannot write %s: %s", shown, strerror(err));
}

// The folder a path lies in ("/" for one at the top).
std::string folder_of(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr) return ".";
    return slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
}

// Whether one of the fixed /tmp outputs may be replaced by ours once the
// compiler is done, checked before it runs; false after printing why not.
// Only looked at: a refused command leaves no file behind, and another
// Terminal's finished output there stays whole.
bool fixed_output_usable(CompState* s, CompWindow* w, const char* path) {
    struct stat st;
    if (lstat(path, &st) == 0) {
        if (ours_alone(st)) return true;
        term_printf(w, s->theme.danger, "  refused: %s is a link or not a file of yours alone", path);
        return false;
    }
    // A folder we cannot write in (a read-only /tmp) would fail the rename
    // only after the compile.
    if (errno == ENOENT && faccessat(AT_FDCWD, folder_of(path).c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
    say_cannot_write(s, w, path, path);
    return false;
}

// A file of the job in the desktop's private folder, `stem` and `ext` around
// the job's slot number; -1 after printing why not.
int open_scratch(CompState* s, CompWindow* w, Job& j, const char* stem, const char* ext, std::string* path) {
    const std::string name = std::string(stem) + "." + std::to_string(&j - g_jobs) + ext;
    *path = scratch_file(kScratchFolder, name.c_str());
    const int fd = path->empty() ? -1 : proc_open_private(path->c_str());
    if (fd < 0) {
        const int err = errno;
        const std::string looked = *path;
        path->clear();
        errno = err;
        say_cannot_write(s, w, (std::string(scratch_base()) + "/" + kScratchFolder + ".XXXXXX/" + name).c_str(),
                         looked.c_str());
    }
    return fd;
}

bool write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t put = write(fd, p, n);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// The private folder lies under $TMPDIR, which may be another file system
// than /tmp's (a tmpfs, the home), and rename cannot cross that. The finished
// bytes, read from the descriptor we wrote them through, are then copied
// whole under a fresh name beside `to` (made with O_EXCL, so nothing planted
// there is written through) and that is renamed onto it: a reader in another
// Terminal still never sees half a file. False with errno set, the fresh
// name removed.
bool copy_into_place(int from_fd, const char* to) {
    std::string tmp = std::string(to) + ".XXXXXX";
    const int out = mkostemp(tmp.data(), O_CLOEXEC);
    if (out < 0) return false;
    // As private as the outputs renamed into place, whatever the umask.
    bool ok = fchmod(out, 0600) == 0;
    char buf[16384];
    for (off_t at = 0; ok;) {
        const ssize_t got = pread(from_fd, buf, sizeof buf, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = write_all(out, buf, static_cast<size_t>(got));
        at += got;
    }
    int err = errno;
    if (close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && rename(tmp.c_str(), to) == 0) return true;
    if (ok) err = errno;
    unlink(tmp.c_str());
    errno = err;
    return false;
}

// Puts a finished output, open on from_fd, at its fixed name; false after
// printing why not.
bool move_into_place(CompState* s, CompWindow* w, std::string& from, int from_fd, const char* to) {
    if (rename(from.c_str(), to) != 0) {
        if (errno != EXDEV || !copy_into_place(from_fd, to)) {
            say_cannot_write(s, w, to, to);
            return false;
        }
        unlink(from.c_str());
    }
    from.clear();
    return true;
}

bool spawn(CompState* s, CompWindow* w, Job& j, std::vector<const char*> argv, int out_fd, int err_fd) {
    argv.push_back(nullptr);
    ProcStart how;
    how.argv = argv.data();
    how.dir_fd = j.dir;
    how.out_fd = out_fd;
    how.err_fd = err_fd;
    j.child = proc_start(how);
    j.output_ended = false;
    if (!j.child) term_printf(w, s->theme.danger, "error: cannot start %s: %s", argv[0], strerror(errno));
    return j.child != nullptr;
}

// Starts the program of the job's current step; false after printing why not.
bool start_step(CompState* s, CompWindow* w, Job& j) {
    const char* arg = j.text.c_str();
    switch (j.kind) {
        case TermJob::Host: return spawn(s, w, j, {"/bin/sh", "-c", arg}, -1, -1);
        case TermJob::Run:
        case TermJob::AutoRun: return spawn(s, w, j, {"./vantelc", "run", arg}, -1, -1);
        case TermJob::RunSource:
            if (j.step == 1) return spawn(s, w, j, {"./vantelc", "run", j.out_path.c_str()}, -1, -1);
            if ((j.out_file = open_scratch(s, w, j, "_vos_run", ".kelu", &j.out_path)) < 0) return false;
            // The compiler's messages are shown: they say why nothing ran.
            return spawn(s, w, j, {"./morunc_high", arg}, j.out_file, -1);
        case TermJob::Compile:
            if (!fixed_output_usable(s, w, kCompileOut)) return false;
            if ((j.out_file = open_scratch(s, w, j, "_vos_compile", ".kelu", &j.out_path)) < 0) return false;
            if ((j.err_file = open_scratch(s, w, j, "_vos_compile_err", ".txt", &j.err_path)) < 0) return false;
            return spawn(s, w, j, {"./morunc_high", arg}, j.out_file, j.err_file);
        case TermJob::AutoCompile:
            if (!fixed_output_usable(s, w, kAutoOut) || !fixed_output_usable(s, w, kAutoErr)) return false;
            if ((j.out_file = open_scratch(s, w, j, "_vos_auto", ".kelu", &j.out_path)) < 0) return false;
            if ((j.err_file = open_scratch(s, w, j, "_vos_auto_err", ".txt", &j.err_path)) < 0) return false;
            return spawn(s, w, j, {"./morunc_high", arg}, j.out_file, j.err_file);
    }
    return false;
}

// Prints complete lines; the last TERM_MAX_LINES of a burst are enough, since
// the earlier ones would leave the output within the same tick anyway.
void print_lines(CompState* s, CompWindow* w, Job& j, std::string& bytes, bool flush) {
    struct Line {
        char text[256];
        uint32_t color;
    };
    std::vector<Line> lines;
    size_t start = 0;
    for (;;) {
        const size_t nl = bytes.find('\n', start);
        size_t len, next;
        if (nl != std::string::npos && nl - start <= kLineMax) {
            len = nl - start;
            next = nl + 1;
        } else if (bytes.size() - start >= kLineMax) {
            len = kLineMax;
            next = start + kLineMax;
        } else if (flush && bytes.size() > start) {
            len = bytes.size() - start;
            next = bytes.size();
        } else {
            break;
        }
        Line l;
        l.color = capture_line_text(bytes.data() + start, len, l.text);
        // Only host commands keep the colours they print.
        if (j.kind != TermJob::Host) l.color = 0;
        lines.push_back(l);
        start = next;
        if (lines.size() >= 4 * static_cast<size_t>(TERM_MAX_LINES))
            lines.erase(lines.begin(), lines.end() - TERM_MAX_LINES);
    }
    bytes.erase(0, start);
    const size_t from = lines.size() > TERM_MAX_LINES ? lines.size() - TERM_MAX_LINES : 0;
    for (size_t i = from; i < lines.size(); ++i) term_print(w, lines[i].text, lines[i].color);
    if (!lines.empty()) mark_dirty(s, w);
}

// The error file of a failed compile, line by line.
void print_file(CompWindow* w, int fd, uint32_t color) {
    const int copy = dup(fd);
    if (copy < 0) return;
    FILE* f = fdopen(copy, "r");
    if (!f) {
        close(copy);
        return;
    }
    rewind(f);
    char buf[256];
    while (fgets(buf, sizeof buf, f)) {
        const size_t n = strlen(buf);
        if (n > 0 && buf[n - 1] == '\n') buf[n - 1] = '\0';
        term_print(w, buf, color);
    }
    fclose(f);
}

// The program of the current step ended with `status`. True when the job
// goes on with a next step.
bool step_ended(CompState* s, CompWindow* w, Job& j, int status) {
    const Theme& th = s->theme;
    if (j.interrupted) return false;
    switch (j.kind) {
        case TermJob::Host:
        case TermJob::AutoRun: return false;
        case TermJob::RunSource:
            if (j.step == 0 && status == 0) {
                close_fd(j.out_file);
                proc_release(j.child, false);
                j.child = nullptr;
                j.step = 1;
                if (start_step(s, w, j)) return true;
                return false;
            }
            [[fallthrough]];
        case TermJob::Run:
            if (status == 0) term_print(w, "✓ VM halted cleanly", th.success);
            else term_print(w, "✗ VM exited with error", th.danger);
            return false;
        case TermJob::Compile:
            if (!move_into_place(s, w, j.out_path, j.out_file, kCompileOut)) return false;
            if (status == 0) {
                struct stat st;
                const long long size = fstat(j.out_file, &st) == 0 ? st.st_size : 0;
                term_printf(w, th.success, "✓ %s → %s (%lld bytes, %lld cubes)", j.text.c_str(), kCompileOut, size,
                            size / 27);
            } else {
                print_file(w, j.err_file, th.danger);
                term_print(w, "✗ compilation failed", th.danger);
            }
            return false;
        case TermJob::AutoCompile:
            if (!move_into_place(s, w, j.out_path, j.out_file, kAutoOut) ||
                !move_into_place(s, w, j.err_path, j.err_file, kAutoErr))
                return false;
            if (status == 0) term_printf(w, 0, "  → %s", kAutoOut);
            else term_printf(w, 0, "  compile error (see %s)", kAutoErr);
            return false;
    }
    return false;
}

void poll_job(CompState* s, CompWindow* w, Job& j) {
    char buf[16384];
    size_t taken = 0;
    while (!j.output_ended && taken < kReadBudget) {
        const long n = proc_poll_output(j.child, buf, sizeof buf);
        if (n < 0) j.output_ended = true;
        if (n <= 0) break;
        j.partial.append(buf, static_cast<size_t>(n));
        taken += static_cast<size_t>(n);
    }
    print_lines(s, w, j, j.partial, false);
    int status = -1;
    const bool ended = proc_ended(j.child, &status);
    if (!ended) {
        if (j.interrupted && now_ms() >= j.kill_at_ms) proc_signal_group(j.child, SIGKILL);
        return;
    }
    // Output still waiting in the pipe is shown before the command ends;
    // what programs left in the background write later is not.
    if (!j.output_ended && taken >= kReadBudget) return;
    print_lines(s, w, j, j.partial, true);
    if (step_ended(s, w, j, status)) return;
    w->term.job = 0;
    free_job(j, j.interrupted);
    mark_dirty(s, w);
}

}  // namespace

void term_start_job(CompState* s, CompWindow* w, TermJob kind, const char* text) {
    if (term_command_running(w)) return;
    Job* slot = nullptr;
    for (Job& j : g_jobs)
        if (j.serial == 0) {
            slot = &j;
            break;
        }
    if (!slot) {
        term_print(w, "  refused: too many commands running", s->theme.danger);
        return;
    }
    Job& j = *slot;
    j.kind = kind;
    j.text = text;
    j.dir = open_tool_folder(s, w, kind);
    if (j.dir < 0 || !start_step(s, w, j)) {
        free_job(j, true);
        return;
    }
    j.serial = g_next_serial++;
    if (g_next_serial <= 0) g_next_serial = 1;
    w->term.job = j.serial;
}

bool term_command_running(const CompWindow* w) { return job_of(w) != nullptr; }

void term_end_commands() {
    for (Job& j : g_jobs)
        if (j.serial != 0) free_job(j, true);
}

void term_interrupt_command(CompWindow* w) {
    Job* j = job_of(w);
    if (!j) return;
    term_print(w, "^C");
    if (j->interrupted) return;
    j->interrupted = true;
    proc_signal_group(j->child, SIGINT);
    j->kill_at_ms = now_ms() + kKillAfterMs;
}

void term_poll_commands(CompState* s) {
    for (Job& j : g_jobs) {
        if (j.serial == 0) continue;
        CompWindow* owner = nullptr;
        for (int i = 0; i < s->window_count && i < COMP_MAX_WINDOWS; ++i) {
            CompWindow& w = s->windows[i];
            if (w.app_type == APP_TERMINAL && w.term.job == j.serial) owner = &w;
        }
        // The Terminal is gone (its record reused, or the desktop rebuilt):
        // its command ends with it.
        if (!owner) {
            free_job(j, true);
            continue;
        }
        poll_job(s, owner, j);
    }
}
