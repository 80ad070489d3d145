// Lines of 모룬 source typed at the REPL: each one is written to a fixed
// temporary file, compiled by the external `morunc_high` and the program it
// makes is run by a second vantelc process. Nothing of one line's program is
// kept for the next.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/process/process.h"
#include "platform/shell_run/shell_run.h"
#include "toolchain/repl.h"

namespace {

constexpr int kErrPiece = 512;  // one piece of the compiler's error file

// The fixed names live in a shared /tmp: we create them ourselves (no link
// followed, mode 0600) and refuse a file another user planted, so the shell
// redirections that later reopen them write into our own files only.
FILE* create_private(const char* path) {
    FILE* f = safe_fopen_write(path);
    if (!f) return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        fclose(f);
        return nullptr;
    }
    return f;
}

bool prepare_private(const char* path) {
    FILE* f = create_private(path);
    return f != nullptr && fclose(f) == 0;
}

bool write_source(const char* line) {
    FILE* f = create_private(REPL_SRC_PATH);
    if (!f) return false;
    const bool wrote = fputs(line, f) >= 0 && fputc('\n', f) != EOF;
    const bool closed = fclose(f) == 0;
    return wrote && closed;
}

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
    std::string redirect = std::string(" ") + REPL_SRC_PATH + " > " + REPL_KELU_PATH + " 2>" + REPL_ERR_PATH;
    if (!tool.empty() && is_executable(tool + "/morunc_high"))
        return "cd " + shell_quote(as_operand(tool)) + " && ./morunc_high" + redirect;
    return "morunc_high" + redirect;
}

void show_compiler_errors() {
    FILE* f = fopen(REPL_ERR_PATH, "r");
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
    if (!write_source(line)) {
        fprintf(stderr, "%s파일 생성 실패%s\n", C_RED, C_RESET);
        return;
    }
    // Our own empty output files: a failed compile never shows the messages
    // or runs the program of an earlier line.
    if (!prepare_private(REPL_KELU_PATH) || !prepare_private(REPL_ERR_PATH)) {
        fprintf(stderr, "%s파일 생성 실패%s\n", C_RED, C_RESET);
        return;
    }
    const std::string tool = repl_tool_dir();
    fflush(stdout);
    if (shell_run(compile_command(tool).c_str()) == 0) {
        const std::string run =
            shell_quote(runner_path(tool)) + " run " + REPL_KELU_PATH + " 2>&1 | grep -v '^로드\\|^스택'";
        shell_run(run.c_str());
        return;
    }
    show_compiler_errors();
}
