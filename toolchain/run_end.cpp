#include "toolchain/run_end.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "vm/engine/file_table.h"

namespace {

enum class Stage { Idle, Running, Checked, CutOff };

// One run per process. The lock orders the program's own check (or the exit
// hook on its thread) against a cut-off from the window's thread.
std::mutex g_lock;
Stage g_stage = Stage::Idle;
bool g_kept = true;
std::thread::id g_runner;

// Whether standard output is a pipe or socket whose reader has gone (a
// `| head` that has read enough): that loss is what the user asked for.
bool reader_gone(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) return false;
    pollfd p{fd, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

// Flushes standard output and reads its error flag; says so on standard
// error when output was lost. The stream's own lock keeps this sound while
// another thread still writes to it.
bool stdout_kept() {
    errno = 0;
    const bool flushed = fflush(stdout) == 0;
    int err = flushed ? 0 : errno;
    if (flushed && !ferror(stdout)) return true;
    // An earlier write failed and its cause is gone with it: a write of
    // nothing still fails on some devices (a full one); a pipe tells by poll.
    if (err == 0 && write(STDOUT_FILENO, "", 0) < 0) err = errno;
    if (err == 0 && reader_gone(STDOUT_FILENO)) err = EPIPE;
    if (err == EPIPE) return true;
    fprintf(stderr, "출력 쓰기 실패 (output could not be written): %s\n",
            err != 0 ? strerror(err) : "원인 모름 (cause unknown)");
    fflush(stderr);
    return false;
}

// The whole check, on the program's thread with g_lock held.
bool check_locked() {
    if (g_stage == Stage::Running) {
        const bool files_kept = file_handles_close_all() == 0;
        g_kept = stdout_kept() && files_kept;
        g_stage = Stage::Checked;
    }
    return g_kept;
}

// Ending the process inside a run skips its end: the hook does it then. On
// any thread but the program's (an exit called from elsewhere while the
// program runs) the program may still be running: only standard output is
// checked there.
void at_exit() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_stage != Stage::Running) return;
    if (std::this_thread::get_id() == g_runner) {
        check_locked();
    } else {
        g_stage = Stage::CutOff;
        stdout_kept();
    }
}

}  // namespace

void run_end_arm() {
    std::lock_guard<std::mutex> hold(g_lock);
    static bool hooked = false;
    if (!hooked) {
        hooked = true;
        std::atexit(at_exit);
    }
    // A run already cut off stays so: the process is ending.
    if (g_stage == Stage::CutOff) return;
    g_stage = Stage::Running;
    g_runner = std::this_thread::get_id();
}

bool run_end_check() {
    std::lock_guard<std::mutex> hold(g_lock);
    return check_locked();
}

bool run_end_cut_off() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_stage == Stage::Checked) return g_kept;
    g_stage = Stage::CutOff;
    g_kept = stdout_kept();
    return g_kept;
}
