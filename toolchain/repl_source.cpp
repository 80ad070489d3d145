// Lines of 모룬 source typed at the REPL: each one is written to a temporary
// file, compiled by the external `morunc_high` and the program it makes is run
// by a second vantelc process. Nothing of one line's program is kept for the
// next.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/process/process.h"
#include "platform/process/scratch_dir.h"
#include "platform/shell_run/shell_run.h"
#include "toolchain/repl.h"

namespace {

constexpr int kErrPiece = 512;  // one piece of the compiler's error file

// ---- the folder of this REPL's files ------------------------------------------
// Each REPL keeps its files in a private folder of its own, made on the first
// source line and removed when the REPL ends. With fixed names in the shared
// /tmp, two REPLs running at once (one user's or several users') compiled
// into each other's files, so that one ran the other's program or showed its
// errors, and links or files other users left at those names were written
// through, read, or stopped the REPL.

enum FileKind { kSource, kProgram, kErrors, kFileKinds };
constexpr const char* kFileNames[kFileKinds] = {"_vantel_repl.모룬", "_vantel_repl.kelu", "_vantel_repl_err.txt"};

std::string g_files[kFileKinds];

// The folder, made on first use and anew when it is gone. False when it
// cannot be made (then the next source line tries again).
bool files_ready() {
    const std::string dir = scratch_dir("vantel_repl");
    if (dir.empty()) return false;
    for (int k = 0; k < kFileKinds; ++k) g_files[k] = dir + "/" + kFileNames[k];
    return true;
}

// Writes one of our files anew (mode 0600, no link followed); text null
// leaves it empty.
bool write_file(FileKind kind, const char* text) {
    FILE* f = safe_fopen_write(g_files[kind].c_str());
    if (!f) return false;
    const bool wrote = text == nullptr || (fputs(text, f) >= 0 && fputc('\n', f) != EOF);
    const bool closed = fclose(f) == 0;
    return wrote && closed;
}

// While a line compiles and runs, Ctrl+C and Ctrl+\ belong to that program:
// they end it (its signals start at their defaults) and the REPL, with its
// history and stack, goes on at the next prompt, as under the C library's
// system().
class InterruptsToChild {
public:
    InterruptsToChild() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &int_);
        sigaction(SIGQUIT, &ign, &quit_);
    }
    ~InterruptsToChild() {
        sigaction(SIGINT, &int_, nullptr);
        sigaction(SIGQUIT, &quit_, nullptr);
    }
    InterruptsToChild(const InterruptsToChild&) = delete;
    InterruptsToChild& operator=(const InterruptsToChild&) = delete;

private:
    struct sigaction int_ {};
    struct sigaction quit_ {};
};

bool is_executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// A folder name that cannot be taken for an option of `cd`.
std::string as_operand(const std::string& dir) { return dir[0] == '-' ? "./" + dir : dir; }

// The vantelc that runs compiled lines: the tool folder's own, else this one.
std::string runner_path(const std::string& tool) {
    if (!tool.empty() && is_executable(tool + "/vantelc")) return tool + "/vantelc";
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) return std::string(self, static_cast<size_t>(n));
    return "vantelc";
}

// The compiler of the tool folder runs there (it may look for imported files
// beside itself); without one, `morunc_high` is taken from PATH and runs in
// the current folder. A missing compiler leaves the shell's "not found" in
// the error file, shown like any compiler message.
std::string compile_command(const std::string& tool) {
    const std::string redirect = " " + shell_quote(g_files[kSource]) + " > " + shell_quote(g_files[kProgram]) + " 2>" +
                                 shell_quote(g_files[kErrors]);
    if (!tool.empty() && is_executable(tool + "/morunc_high"))
        return "cd " + shell_quote(as_operand(tool)) + " && ./morunc_high" + redirect;
    return "morunc_high" + redirect;
}

void show_compiler_errors() {
    FILE* f = fopen(g_files[kErrors].c_str(), "r");
    if (!f) return;
    char piece[kErrPiece];
    while (fgets(piece, sizeof piece, f)) {
        if (strstr(piece, "[morunc]") || strstr(piece, "[가져오기]")) continue;
        fprintf(stderr, "%s%s%s", C_RED, piece, C_RESET);
    }
    fclose(f);
}

}  // namespace

std::string repl_tool_dir() {
    const char* env = getenv("VANTEL_TOOL_DIR");
    if (env && env[0]) return env;
    const char* home = getenv("HOME");
    if (home && home[0]) return std::string(home) + "/VantelOS/vantelc";
    return "";
}

bool repl_compiler_found(const std::string& tool) {
    if (!tool.empty() && is_executable(tool + "/morunc_high")) return true;
    const char* path = getenv("PATH");
    if (path == nullptr) return false;
    const std::string dirs = path;
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry is the current folder, as the shell reads it.
        const std::string dir = end > start ? dirs.substr(start, end - start) : ".";
        if (is_executable(dir + "/morunc_high")) return true;
        start = end + 1;
    }
    return false;
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

void repl_run_source(const char* line) {
    // Our own empty output files: a failed compile never shows the messages
    // or runs the program of an earlier line.
    if (!files_ready() || !write_file(kSource, line) || !write_file(kProgram, nullptr) ||
        !write_file(kErrors, nullptr)) {
        fprintf(stderr, "%s파일 생성 실패%s\n", C_RED, C_RESET);
        return;
    }
    const std::string tool = repl_tool_dir();
    fflush(stdout);
    InterruptsToChild interrupts;
    if (shell_run(compile_command(tool).c_str()) == 0) {
        const std::string run = shell_quote(runner_path(tool)) + " run " + shell_quote(g_files[kProgram]) +
                                " 2>&1 | grep -v '^로드\\|^스택'";
        shell_run(run.c_str());
        return;
    }
    show_compiler_errors();
}
