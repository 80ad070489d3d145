#include "platform/process/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/process/child_signals.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

extern char** environ;

namespace {

int wait_status(pid_t pid) {
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Spawns argv with stdin from /dev/null, stdout to out_fd (-1: inherited),
// stderr to /dev/null when quiet_err and pass_fd (when not -1) as descriptor
// 3. Returns the pid, or -1.
pid_t spawn(const char* const argv[], int out_fd, bool quiet_err, int pass_fd = -1) {
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return -1;
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    // dup2 onto itself would keep close-on-exec: the descriptor is moved
    // through a free one first.
    if (pass_fd == 3) {
        posix_spawn_file_actions_adddup2(&fa, 3, 9);
        posix_spawn_file_actions_adddup2(&fa, 9, 3);
        posix_spawn_file_actions_addclose(&fa, 9);
    } else if (pass_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, pass_fd, 3);
    }
    if (quiet_err) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

}  // namespace

int proc_run(const char* const argv[]) {
    pid_t pid = spawn(argv, -1, false);
    return pid < 0 ? -1 : wait_status(pid);
}

int proc_run_passing(const char* const argv[], int fd) {
    pid_t pid = spawn(argv, -1, false, fd);
    return pid < 0 ? -1 : wait_status(pid);
}

long proc_read(const char* const argv[], char* buf, size_t cap, int* status) {
    if (status) *status = -1;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = spawn(argv, fds[1], true);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    size_t got = 0;
    char sink[4096];
    for (;;) {
        // Past the caller's room the output is drained so the child never blocks.
        char* dst = got < cap ? buf + got : sink;
        size_t room = got < cap ? cap - got : sizeof sink;
        ssize_t r = read(fds[0], dst, room);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        if (dst != sink) got += static_cast<size_t>(r);
    }
    close(fds[0]);
    int st = wait_status(pid);
    if (status) *status = st;
    return static_cast<long>(got);
}

namespace {

// A fixed name in a shared folder, opened for reading and writing without
// following a link; refused unless it is a regular file of ours with that one
// name. Emptied only when asked: emptying at open makes ext4 push the file to
// disk when it is closed, which callers that rewrite in place avoid.
int open_private(const char* path, bool empty) {
    const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) err = EPERM;
    else if (fchmod(fd, 0600) != 0 || (empty && ftruncate(fd, 0) != 0)) err = errno;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// A write stream over fd (closed when no stream can be made).
FILE* stream_over(int fd) {
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int e = errno;
        close(fd);
        errno = e;
    }
    return f;
}

}  // namespace

FILE* safe_fopen_write(const char* path) { return stream_over(open_private(path, true)); }

FILE* fopen_overwrite(const char* path, bool private_file) {
    return stream_over(private_file ? open_private(path, false) : open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
}

int fclose_cut(FILE* f) {
    const int fd = fileno(f);
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool ok = fflush(f) == 0 && !ferror(f);
    if (regular) {
        // After a failed write nothing is kept: no earlier content mixed with a
        // part of the new one.
        off_t end = ok ? ftello(f) : 0;
        if (end < 0) {
            ok = false;
            end = 0;
        }
        if (ftruncate(fd, end) != 0) ok = false;
    }
    if (fclose(f) != 0) ok = false;
    return ok ? 0 : -1;
}

int rename_noreplace(const char* src, const char* dst) {
    if (syscall(SYS_renameat2, AT_FDCWD, src, AT_FDCWD, dst, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
    // The file system refuses the flag: a hard link fails when dst exists,
    // then the old name goes. Directories cannot be linked and stay refused.
    if (link(src, dst) != 0) return -1;
    if (unlink(src) != 0) {
        int e = errno;
        unlink(dst);
        errno = e;
        return -1;
    }
    return 0;
}

// ---- children that run while we go on -------------------------------------------

struct ProcChild {
    pid_t pid;
    int out;  // read end of the pipe, -1 when closed or never made
    bool ended;
    bool reaped;
    int status;
};

namespace {

class FileActions {
public:
    FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
    ~FileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&fa_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    void open(int fd, const char* path, int flags) {
        ok_ = ok_ && posix_spawn_file_actions_addopen(&fa_, fd, path, flags, 0) == 0;
    }
    void dup2(int from, int to) { ok_ = ok_ && posix_spawn_file_actions_adddup2(&fa_, from, to) == 0; }
    void fchdir(int fd) { ok_ = ok_ && posix_spawn_file_actions_addfchdir_np(&fa_, fd) == 0; }
    bool ok() const { return ok_; }
    const posix_spawn_file_actions_t* get() const { return &fa_; }

private:
    posix_spawn_file_actions_t fa_;
    bool ok_ = false;
};

// Owned by us or root and writable by no one else.
bool trusted(const struct stat& st) {
    return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

ProcChild* proc_start(const ProcStart& how) {
    if (how.argv == nullptr || how.argv[0] == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    const bool wants_pipe = how.out_fd < 0 || how.err_fd < 0;
    int fds[2] = {-1, -1};
    // Close-on-exec on both ends: only the dup2 copies reach the child, and
    // children started meanwhile never hold our pipe open. Only our end is
    // non-blocking; the child's writes block as usual.
    if (wants_pipe) {
        if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    }
    ChildSignals attr(/*own_group=*/true);
    FileActions fa;
    fa.open(0, "/dev/null", O_RDONLY);
    fa.dup2(how.out_fd >= 0 ? how.out_fd : fds[1], 1);
    fa.dup2(how.err_fd >= 0 ? how.err_fd : fds[1], 2);
    if (how.dir_fd >= 0) fa.fchdir(how.dir_fd);
    pid_t pid = -1;
    int rc = EINVAL;
    if (attr.ok() && fa.ok())
        rc = posix_spawn(&pid, how.argv[0], fa.get(), attr.get(), const_cast<char* const*>(how.argv), environ);
    if (fds[1] >= 0) close(fds[1]);
    ProcChild* c = rc == 0 ? new (std::nothrow) ProcChild{pid, fds[0], false, false, -1} : nullptr;
    if (c == nullptr) {
        if (fds[0] >= 0) close(fds[0]);
        if (rc == 0) {
            kill(-pid, SIGKILL);
            wait_status(pid);
        }
        errno = rc == 0 ? ENOMEM : rc;
    }
    return c;
}

long proc_poll_output(ProcChild* c, char* buf, size_t cap) {
    if (c == nullptr || c->out < 0) return -1;
    for (;;) {
        const ssize_t r = read(c->out, buf, cap);
        if (r > 0) return static_cast<long>(r);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        close(c->out);
        c->out = -1;
        return -1;
    }
}

bool proc_ended(ProcChild* c, int* status) {
    if (c == nullptr) return true;
    if (!c->ended) {
        // Seen but not reaped: until proc_release the ended leader keeps its
        // process group number reserved, so the group can still be signalled
        // without any risk of reaching a stranger.
        siginfo_t info{};
        int r;
        do r = waitid(P_PID, static_cast<id_t>(c->pid), &info, WEXITED | WNOHANG | WNOWAIT);
        while (r < 0 && errno == EINTR);
        if (r == 0 && info.si_pid == c->pid) {
            c->ended = true;
            c->status = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
        } else if (r < 0) {
            c->ended = true;  // somebody else reaped it: nothing left to wait for
            c->reaped = true;
        }
    }
    if (status) *status = c->status;
    return c->ended;
}

void proc_signal_group(ProcChild* c, int sig) {
    if (c != nullptr && !c->reaped) kill(-c->pid, sig);
}

void proc_release(ProcChild* c, bool end_group) {
    if (c == nullptr) return;
    if (!c->reaped) {
        if (end_group || !proc_ended(c, nullptr)) kill(-c->pid, SIGKILL);
        wait_status(c->pid);
    }
    if (c->out >= 0) close(c->out);
    delete c;
}

// ---- files and folders a child is trusted with -----------------------------------

int proc_open_private(const char* path) { return open_private(path, true); }

bool proc_home_folder(char* out, size_t cap) {
    if (cap == 0) return false;
    out[0] = '\0';
    const char* home = getenv("HOME");
    struct passwd pw, *found = nullptr;
    char buf[4096];  // holds the entry's strings, so lives as long as home
    if (home == nullptr || home[0] == '\0') {
        if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found) home = found->pw_dir;
    }
    if (home == nullptr || home[0] == '\0' || strlen(home) >= cap) return false;
    memcpy(out, home, strlen(home) + 1);
    return true;
}

int proc_open_trusted_dir(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0) err = errno;
    else if (!trusted(st)) err = EPERM;
    if (err) {
        close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

int proc_check_trusted_program(int dir_fd, const char* name) {
    struct stat st;
    if (fstatat(dir_fd, name, &st, 0) != 0) return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return -1;
    }
    if (!trusted(st)) {
        errno = EPERM;
        return -1;
    }
    if (faccessat(dir_fd, name, X_OK, AT_EACCESS) != 0) return -1;
    return 0;
}
