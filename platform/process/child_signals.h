// Spawn attributes every child of ours starts with. The launcher ignores
// SIGPIPE, and an ignored signal stays ignored across exec, so a writer such
// as `yes` would never end once we stop reading: SIGPIPE, SIGINT and the
// other signals a child may rely on go back to their default action, and the
// child starts with nothing blocked. A child may also be put into a process
// group of its own, so one signal reaches everything it starts.
#pragma once
#include <signal.h>
#include <spawn.h>

#include <initializer_list>

class ChildSignals {
public:
    explicit ChildSignals(bool own_group = false) {
        ok_ = posix_spawnattr_init(&attr_) == 0;
        if (!ok_) return;
        sigset_t defaults, mask;
        sigemptyset(&defaults);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD}) sigaddset(&defaults, sig);
        sigemptyset(&mask);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (own_group) flags |= POSIX_SPAWN_SETPGROUP;
        ok_ = posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 && posix_spawnattr_setsigmask(&attr_, &mask) == 0 &&
              (!own_group || posix_spawnattr_setpgroup(&attr_, 0) == 0) && posix_spawnattr_setflags(&attr_, flags) == 0;
    }
    ~ChildSignals() { posix_spawnattr_destroy(&attr_); }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;
    bool ok() const { return ok_; }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
    bool ok_ = false;
};
