/*
 * Runs command lines through /bin/sh, either with their output read from a pipe or with it
 * inherited. shell_open_read, shell_read and shell_close are the separate steps, and shell_capture
 * does the three in a row. Each ShellPipe must go to shell_close once, which reaps the child and
 * frees the handle.
 */
#include "platform/shell_run/shell_run.h"

#include "platform/process/child_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

extern char** environ;

struct ShellPipe {
    FILE* out;  // read end of the command's standard output
    pid_t pid;
};

namespace {

// With null actions the child keeps our standard streams. -1 means the shell itself did not start;
// a command the shell cannot find still yields a pid, and status 127 later.
pid_t spawn_shell(const char* cmd, const posix_spawn_file_actions_t* actions) {
    ChildSignals attr;
    if (!attr.ok() || cmd == nullptr) return -1;
    char sh[] = "/bin/sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, const_cast<char*>(cmd), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, "/bin/sh", actions, attr.get(), argv, environ) != 0) return -1;
    return pid;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // SIGKILL (9) gives 137, which a command exiting with 137 gives as well.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ShellPipe* shell_open_read(const char* cmd) {
    int fds[2];
    // Close-on-exec on both ends: only the dup2 copy reaches the child, and
    // other commands started meanwhile never hold our pipe open.
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(fds[0]);
        close(fds[1]);
        return nullptr;
    }
    pid_t pid = -1;
    if (posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO) == 0) pid = spawn_shell(cmd, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // Our copy of the write end has to go, or reads would never see the end of the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return nullptr;
    }
    FILE* out = fdopen(fds[0], "r");
    ShellPipe* p = out ? new (std::nothrow) ShellPipe{out, pid} : nullptr;
    if (p == nullptr) {
        if (out) std::fclose(out);
        else close(fds[0]);
        wait_status(pid);
    }
    return p;
}

size_t shell_read(ShellPipe* p, char* buf, size_t cap) {
    if (p == nullptr || buf == nullptr || cap == 0) return 0;
    return std::fread(buf, 1, cap, p->out);
}

int shell_close(ShellPipe* p) {
    if (p == nullptr) return -1;
    // Closed before waiting: a command blocked on a full pipe then gets SIGPIPE and ends, where
    // waiting first could hang for ever.
    std::fclose(p->out);
    const int status = wait_status(p->pid);
    delete p;
    return status;
}

int shell_run(const char* cmd) {
    const pid_t pid = spawn_shell(cmd, nullptr);
    return pid < 0 ? -1 : wait_status(pid);
}

long shell_capture(const char* cmd, char* buf, size_t cap, int* status) {
    ShellPipe* p = shell_open_read(cmd);
    if (p == nullptr) {
        if (status) *status = -1;
        return -1;
    }
    const size_t n = shell_read(p, buf, cap);
    const int st = shell_close(p);
    if (status) *status = st;
    return static_cast<long>(n);
}
