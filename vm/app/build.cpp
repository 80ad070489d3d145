// Build and version control: the host's C compiler, the high-level compiler,
// git and the vantel-hub tool, driven through the system shell.
//
// Every text from the program that reaches a command line is a live string
// accepted by shell_safe and sits inside single quotes; a command that would
// not fit its room runs nothing. Exit status 0 answers 1, anything else -1.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/memory.h"
#include "core/strpool.h"
#include "platform/process/process.h"
#include "platform/shell_run/shell_run.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

constexpr const char* kKeluOut = "/tmp/_.kelu";
constexpr int32_t kBuildCells = 14;
constexpr size_t kLogLineMax = 255;
constexpr size_t kLogReadMax = 1 << 20;

void drop(int n) {
    Cube c;
    for (int i = 0; i < n; ++i) pop(&c);
}

void push_text(const std::string& s) { push_int(str_new(s.data(), s.size())); }

void store_int(int64_t addr, int32_t v) {
    Cube c;
    int_to_cube(&c, v);
    cell_store(addr, c);
}

// A live string's text as a command line sees it (up to its first NUL).
bool text_of(int32_t h, std::string* out) {
    if (!str_valid(h)) return false;
    out->assign(str_ptr(h));
    return true;
}

// A live string that shell_safe accepts.
bool safe_text(int32_t h, std::string* out) { return text_of(h, out) && shell_safe(out->c_str()); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

int32_t run_fitting(const std::string& cmd, size_t room) {
    if (cmd.size() >= room) return -1;
    return shell_run(cmd.c_str()) == 0 ? 1 : -1;
}

// All the output of a read pipe, up to max bytes (the rest is left unread,
// which ends a writer that would not stop). status gets the exit status, or 0
// when the output was cut: a command still writing when we stopped reading
// ends by the broken pipe, and that is not its failure.
bool read_pipe(const std::string& cmd, size_t room, size_t max, std::string* out, int* status) {
    if (cmd.size() >= room) return false;
    ShellPipe* p = shell_open_read(cmd.c_str());
    if (p == nullptr) return false;
    out->clear();
    char chunk[4096];
    while (out->size() < max) {
        const size_t want = max - out->size() < sizeof chunk ? max - out->size() : sizeof chunk;
        const size_t n = shell_read(p, chunk, want);
        if (n == 0) break;
        out->append(chunk, n);
    }
    const int st = shell_close(p);
    *status = out->size() >= max ? 0 : st;
    return true;
}

// The first "%ld" number a counting pipe prints; 0 when there is none.
int32_t pipe_count(const std::string& cmd, size_t room) {
    std::string text;
    int status = 0;
    long n = 0;
    if (!read_pipe(cmd, room, 64, &text, &status) || std::sscanf(text.c_str(), "%ld", &n) != 1) return 0;
    return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// The vantel-hub command-line script: VANTEL_HUB_CLI, or bin/cli.js of the
// vantel-hub folder in the home folder. False when it cannot sit in a
// command line safely.
bool hub_path(std::string* out) {
    const char* env = std::getenv("VANTEL_HUB_CLI");
    if (env != nullptr && env[0] != '\0') {
        out->assign(env);
    } else {
        const char* home = std::getenv("HOME");
        out->assign(home != nullptr && home[0] != '\0' ? home : ".");
        out->append("/vantel-hub/bin/cli.js");
    }
    return shell_safe(out->c_str()) != 0;
}

// ---- build -------------------------------------------------------------------

void op_build_cc() {
    std::string out, src;
    const bool ok_out = safe_text(pop_int(), &out);
    const bool ok_src = safe_text(pop_int(), &src);
    if (!ok_out || !ok_src) {
        push_int(-1);
        return;
    }
    push_int(run_fitting("cc -O2 -o " + quoted(out) + " " + quoted(src) + " -lm 2>/dev/null", 1024));
}

// The compiler's output lands in /tmp/_.kelu, written by us: the fixed name
// is never followed through a link planted there and is private to the user.
void op_build_morun() {
    std::string src;
    if (!safe_text(pop_int(), &src)) {
        push_int(-1);
        return;
    }
    const std::string cmd = "./morunc_high " + quoted(src) + " 2>/dev/null";
    if (cmd.size() + std::char_traits<char>::length(" > /tmp/_.kelu") >= 1024) {  // room with the redirection
        push_int(-1);
        return;
    }
    FILE* f = safe_fopen_write(kKeluOut);
    if (f == nullptr) {
        push_int(-1);
        return;
    }
    ShellPipe* p = shell_open_read(cmd.c_str());
    bool written = p != nullptr;
    char chunk[4096];
    size_t n = 0;
    while (p != nullptr && (n = shell_read(p, chunk, sizeof chunk)) > 0)
        if (std::fwrite(chunk, 1, n, f) != n) written = false;
    const int status = p != nullptr ? shell_close(p) : -1;
    if (std::fclose(f) != 0) written = false;
    push_int(written && status == 0 ? 1 : -1);
}

void op_build_test() {
    std::string folder;
    if (!safe_text(pop_int(), &folder)) {
        push_int(0);
        return;
    }
    push_int(pipe_count("cd " + quoted(folder) + " && ls *.모룬 2>/dev/null | wc -l", 512));
}

void op_build_lint() {
    std::string path;
    if (!text_of(pop_int(), &path)) {
        push_int(0);
        return;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        push_int(-1);
        return;
    }
    push_int(st.st_size > 10000 ? 1 : 0);
}

// An empty folder is refused: "''/*.kelu" would clean the root folder.
void op_build_clean() {
    const int32_t h = pop_int();
    std::string folder;
    if (!text_of(h, &folder)) {
        push_int(1);
        return;
    }
    if (folder.empty() || !shell_safe(folder.c_str())) {
        push_int(-1);
        return;
    }
    const std::string cmd = "rm -f " + quoted(folder) + "/*.kelu 2>/dev/null";
    if (cmd.size() >= 512) {
        push_int(-1);
        return;
    }
    shell_run(cmd.c_str());
    push_int(1);
}

void op_build_deps() { push_int(pipe_count("ls libs/*.모룬 2>/dev/null | wc -l", 512) > 0 ? 1 : -1); }

void op_build_start() {
    Cube value;
    pop(&value);
    const int32_t name = pop_int();
    if (!str_valid(name) || heap_ptr <= kBuildCells) {
        push_int(-1);
        return;
    }
    const int32_t top = heap_take(kBuildCells + 1);
    if (top == 0) {
        push_int(-1);
        return;
    }
    const int32_t base = top - kBuildCells;
    store_int(base, name);
    cell_store(static_cast<int64_t>(base) + 1, value);
    store_int(static_cast<int64_t>(base) + 2, 1);
    push_int(1);
}

template <int Pops, int32_t Value>
void op_const() {
    drop(Pops);
    push_int(Value);
}

void op_build_artifact() {
    drop(1);
    push_text("/tmp/vantel_build_output");
}

// ---- version control ---------------------------------------------------------

void op_git_init() {
    std::string folder;
    if (!safe_text(pop_int(), &folder)) {
        push_int(-1);
        return;
    }
    push_int(run_fitting("git init " + quoted(folder) + " >/dev/null 2>&1", 256));
}

void op_git_commit() {
    std::string msg;
    if (!safe_text(pop_int(), &msg)) {
        push_int(-1);
        return;
    }
    push_int(run_fitting("git add -A && git commit -m " + quoted(msg) + " >/dev/null 2>&1", 512));
}

// A failing git (no repository, no git) answers -1: "clean" is only said of
// a work tree git looked at.
void op_git_status() {
    std::string text;
    int status = 0;
    if (!read_pipe("git status --short 2>/dev/null", 1024, 1000, &text, &status) || status != 0) {
        push_int(-1);
        return;
    }
    push_text(text.empty() ? "clean" : text);
}

void op_git_commit2() {
    const int32_t folder_h = pop_int();
    const int32_t msg_h = pop_int();
    std::string msg, folder, hub;
    if (!safe_text(msg_h, &msg) || !hub_path(&hub)) {
        push_int(-1);
        return;
    }
    if (!text_of(folder_h, &folder)) folder = ".";
    if (!shell_safe(folder.c_str())) {
        push_int(-1);
        return;
    }
    push_int(run_fitting(
        "cd " + quoted(folder) + " && node " + quoted(hub) + " commit-all " + quoted(msg) + " 2>/dev/null", 1024));
}

void op_git_status2() {
    std::string folder, hub;
    if (!text_of(pop_int(), &folder)) folder = ".";
    if (!shell_safe(folder.c_str()) || !hub_path(&hub)) {
        push_int(-1);
        return;
    }
    std::string text;
    int status = 0;
    if (!read_pipe("cd " + quoted(folder) + " && node " + quoted(hub) + " context 2>/dev/null | head -5", 512, 1023,
                   &text, &status))
        text.clear();
    push_text(text);
}

// The last k commits, one line each, into a block of heap cells read upward
// from its address. A line longer than 255 bytes keeps its first 255.
void op_git_log() {
    const int32_t n = pop_int();
    drop(1);
    const int32_t k = n > 0 ? (n < 20 ? n : 20) : 5;
    char cmd[128];
    std::snprintf(cmd, sizeof cmd, "git log --oneline -n %ld 2>/dev/null", static_cast<long>(k));
    ShellPipe* p = shell_open_read(cmd);
    if (p == nullptr) {
        push_int(heap_ptr - k);
        push_int(0);
        return;
    }
    const int32_t top = heap_take(k + 1);
    if (top == 0) {
        shell_close(p);
        push_int(0);
        push_int(0);
        return;
    }
    std::string text;
    char chunk[4096];
    size_t got = 0;
    while (text.size() < kLogReadMax && (got = shell_read(p, chunk, sizeof chunk)) > 0) text.append(chunk, got);
    shell_close(p);
    const int32_t base = top - k;
    int32_t lines = 0;
    size_t at = 0;
    while (lines < k && at < text.size()) {
        size_t end = text.find('\n', at);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        const size_t len = end - at < kLogLineMax ? end - at : kLogLineMax;
        store_int(static_cast<int64_t>(base) + lines, str_new(text.data() + at, len));
        ++lines;
        at = last ? end : end + 1;
    }
    push_int(base);
    push_int(lines);
}

void op_git_diff() {
    drop(1);
    push_text("");
}

void op_git_push() {
    drop(1);
    std::fputs("[경고] GIT_PUSH 호출됨 — vantel-hub 사용 권장\n", stderr);
    push_int(-1);
}

void op_git_pull() {
    std::string remote;
    if (!text_of(pop_int(), &remote)) remote = "origin";
    if (!shell_safe(remote.c_str())) {
        push_int(-1);
        return;
    }
    push_int(run_fitting("git pull " + quoted(remote) + " 2>/dev/null", 256));
}

}  // namespace

VANTEL_FAMILY_PART(app, build) {
    family.add(OP_BUILD_CC, op_build_cc);
    family.add(OP_BUILD_MORUN, op_build_morun);
    family.add(OP_BUILD_TEST, op_build_test);
    family.add(OP_BUILD_LINT, op_build_lint);
    family.add(OP_BUILD_CLEAN, op_build_clean);
    family.add(OP_BUILD_DEPS, op_build_deps);
    family.add(OP_GIT_INIT, op_git_init);
    family.add(OP_GIT_COMMIT, op_git_commit);
    family.add(OP_GIT_STATUS, op_git_status);
    family.add(OP_GIT_COMMIT2, op_git_commit2);
    family.add(OP_GIT_STATUS2, op_git_status2);
    family.add(OP_GIT_LOG, op_git_log);
    family.add(OP_BUILD_START, op_build_start);
    family.add(OP_BUILD_STATUS, op_const<1, 1>);
    family.add(OP_BUILD_ARTIFACT, op_build_artifact);
    family.add(OP_GIT_DIFF, op_git_diff);
    family.add(OP_GIT_PUSH, op_git_push);
    family.add(OP_GIT_PULL, op_git_pull);
}
