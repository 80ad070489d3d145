#include "platform/process/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

// Spawns argv with stdin from /dev/null, stdout to out_fd (-1: inherited) and
// stderr to /dev/null when quiet_err. Returns the pid, or -1.
pid_t spawn(const char* const argv[], int out_fd, bool quiet_err) {
    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0) return -1;
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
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

FILE* open_stream(const char* path, int flags, mode_t mode) {
    int fd = open(path, flags | O_WRONLY | O_CREAT | O_CLOEXEC, mode);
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

FILE* safe_fopen_write(const char* path) { return open_stream(path, O_TRUNC | O_NOFOLLOW, 0600); }

FILE* fopen_overwrite(const char* path, bool private_file) {
    return private_file ? open_stream(path, O_NOFOLLOW, 0600) : open_stream(path, 0, 0666);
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
