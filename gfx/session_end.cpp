#include "gfx/session_end.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/process/scratch_dir.h"

namespace session_end {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kCount = sizeof kSignals / sizeof kSignals[0];

std::atomic<int> g_cause{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
// What arm() found, given back by disarm(); written before the handler is
// installed and read after it is gone.
struct sigaction g_before[kCount];
bool g_taken[kCount];

// Safe in a signal handler: system calls only.
[[noreturn]] void end_by_signal(int sig) {
    scratch_dir_remove_all();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    // Raised on this thread, unblocked here (inside the handler the signal
    // is blocked): the default action ends the whole process.
    raise(sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    _exit(128 + sig);
}

extern "C" void on_ending_signal(int sig) {
    int none = 0;
    // The first one is the window loop's to finish; a second one, or one
    // after the display went away, does not wait for it.
    if (g_cause.compare_exchange_strong(none, sig)) return;
    end_by_signal(sig);
}

}  // namespace

void arm() {
    for (int i = 0; i < kCount; ++i) {
        g_taken[i] = false;
        if (sigaction(kSignals[i], nullptr, &g_before[i]) != 0 || g_before[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_ending_signal;
        sigemptyset(&sa.sa_mask);
        // The other threads' system calls go on as if nothing came: the loop
        // looks at the mark within a frame (its wait is one frame at most).
        sa.sa_flags = SA_RESTART;
        g_taken[i] = sigaction(kSignals[i], &sa, nullptr) == 0;
    }
}

void disarm() {
    for (int i = 0; i < kCount; ++i)
        if (g_taken[i]) {
            sigaction(kSignals[i], &g_before[i], nullptr);
            g_taken[i] = false;
        }
}

int cause() { return g_cause.load(); }

bool mark(int c) {
    int none = 0;
    return g_cause.compare_exchange_strong(none, c);
}

void finish(int c) {
    if (c > 0) end_by_signal(c);
    // Not exit: its leak check and static destructors would run while the
    // clipboard's thread may still be ending inside Xlib (under the
    // sanitizers the check itself then crashed, status 134).
    scratch_dir_remove_all();
    _exit(1);
}

}  // namespace session_end
