// A small tmpfs of the test's own, to run the program out of disk space and
// give the space back, and read-only folders.
//
// A test binary that includes this header enters a mount namespace of its own
// when it starts (SMALL_DISK_NAMESPACE below), so nothing it mounts covers
// the machine's folders, even as root; as a normal user the namespace comes
// with a user namespace keeping the user's own ids, so that it may mount
// there. Its child processes share the namespace and see the mounts. Where
// that fails mount() is refused and the test skips, saying why.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace small_disk_detail {

inline std::string& namespace_error() {
    static std::string error;
    return error;
}

inline bool write_proc(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Enters a mount namespace of the process's own (with a user namespace
// unless it runs as root). Must run before the process has a second thread
// (unshare refuses a process with threads), so it runs while static objects
// are made.
inline bool enter_namespace() {
    auto fail = [](const char* what) {
        namespace_error() = std::string(what) + ": " + std::strerror(errno);
        return false;
    };
    if (geteuid() == 0) {
        if (unshare(CLONE_NEWNS) != 0) return fail("unshare");
    } else {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return fail("unshare");
        // The same ids inside as outside: files look as they did, and the
        // namespace's capabilities are the process's until it runs another
        // program.
        if (!write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1"))
            return fail("uid_map");
        if (!write_proc("/proc/self/setgroups", "deny")) return fail("setgroups");
        if (!write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return fail("gid_map");
    }
    // Nothing mounted here reaches the namespace the test came from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return fail("private /");
    return true;
}

// Whether the namespace above was entered: mount() refuses otherwise, so a
// test can never cover a folder of the machine's.
inline bool& namespace_entered() {
    static bool entered = false;
    return entered;
}

}  // namespace small_disk_detail

// Put once in a test binary that mounts a SmallDisk, at namespace scope:
// enters the namespace before main().
#define SMALL_DISK_NAMESPACE()                       \
    static const bool small_disk_namespace_entered = \
        (small_disk_detail::namespace_entered() = small_disk_detail::enter_namespace())

class SmallDisk {
public:
    ~SmallDisk() { unmount(); }

    // Mounts a tmpfs of size bytes on dir (made if missing), read-only when
    // asked; false with the reason in error() when that cannot be done.
    bool mount(const std::string& dir, size_t size, bool read_only = false) {
        if (!small_disk_detail::namespace_entered()) {
            error_ = "no mount namespace of the test's own: " + small_disk_detail::namespace_error();
            return false;
        }
        std::string cmd = "mkdir -p '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) return fail("mkdir");
        std::string opts = "size=" + std::to_string(size) + ",mode=0700";
        unsigned long flags = MS_NOSUID | MS_NODEV | (read_only ? MS_RDONLY : 0);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", flags, opts.c_str()) != 0) {
            fail("mount");
            if (!small_disk_detail::namespace_error().empty())
                error_ += " (no mount namespace: " + small_disk_detail::namespace_error() + ")";
            return false;
        }
        dir_ = dir;
        mounts_.push_back(dir);
        return true;
    }
    // Takes every free byte (a file of the disk's own, beside the program's).
    bool fill() {
        int fd = open((dir_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return fail("open filler");
        std::vector<char> block(4096, 'f');
        for (;;) {
            ssize_t n = write(fd, block.data(), block.size());
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        // Smaller pieces, down to the last byte that fits.
        for (size_t piece = 2048; piece > 0; piece /= 2)
            while (write(fd, block.data(), piece) > 0) {}
        close(fd);
        return true;
    }
    void free_space() { unlink((dir_ + "/.filler").c_str()); }
    // Makes the folder dir (on this disk or not) read-only, as a read-only
    // file system would be, until unseal().
    bool seal(const std::string& dir) {
        if (::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return fail("bind");
        mounts_.push_back(dir);
        if (::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            return fail("remount read-only");
        sealed_.push_back(dir);
        return true;
    }
    void unseal() {
        for (; !sealed_.empty(); sealed_.pop_back()) {
            umount2(sealed_.back().c_str(), MNT_DETACH);
            mounts_.pop_back();
        }
    }
    void unmount() {
        for (; !mounts_.empty(); mounts_.pop_back()) umount2(mounts_.back().c_str(), MNT_DETACH);
        sealed_.clear();
        dir_.clear();
    }
    const std::string& error() const { return error_; }

private:
    bool fail(const char* what) {
        error_ = std::string(what) + ": " + std::strerror(errno);
        return false;
    }
    std::string dir_, error_;
    std::vector<std::string> mounts_, sealed_;
};
