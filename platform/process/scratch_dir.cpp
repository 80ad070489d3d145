#include "platform/process/scratch_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

constexpr int kMaxFolders = 4;
constexpr size_t kPrefixMax = 32;

// Kept in fixed arrays: the signal handler below may only use memory that is
// already there.
struct Folder {
    char prefix[kPrefixMax];
    char path[PATH_MAX];
    volatile sig_atomic_t made;
};
Folder g_folders[kMaxFolders];
// The process that made the folders. A child forked from us that calls exit
// or meets a signal before it execs must not remove them under us.
volatile pid_t g_owner = 0;
std::mutex g_lock;

// Signals that end a process at their default action; a folder must not be
// left behind by them (Ctrl+C is the usual way out of a console program).
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

bool dot_entry(const char* n) { return n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0')); }

// A folder that is ours alone: a long-lived process may find its folder
// removed by a cleaner of /tmp, and the name since taken by someone else.
bool private_folder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool still_ours(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && private_folder(st);
}

// Deepest folder inside ours that is emptied: the bound keeps the stack of
// a signal handler small whatever a program we started left behind.
constexpr int kMaxDepth = 16;

// Opens the folder `name` inside the folder open on dir without following a
// link. A folder we may not read or write (a program we started made it so)
// is ours all the same, inside our private folder: it is made ours to empty.
int open_inner_folder(int dir, const char* name) {
    int fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        struct stat st;
        if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            fchmodat(dir, name, 0700, 0) == 0)
            fd = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd >= 0) fchmod(fd, 0700);
    return fd;
}

// Removes everything in the folder open on fd, folders inside included; a
// link is removed, never followed. What cannot be removed is stepped over and
// the rest still goes, so as little as possible is left behind. Entries a
// removal made the listing skip are found by another pass. Safe in a signal
// handler: system calls only.
void empty_folder(int fd, int depth) {
    alignas(struct dirent64) char buf[1024];
    for (int pass = 0; pass < 4; ++pass) {
        bool removed = false, left = false;
        if (lseek(fd, 0, SEEK_SET) != 0) return;
        ssize_t n;
        while ((n = getdents64(fd, buf, sizeof buf)) > 0) {
            for (ssize_t at = 0; at < n;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buf + at);
                at += d->d_reclen;
                if (dot_entry(d->d_name)) continue;
                if (unlinkat(fd, d->d_name, 0) == 0) {
                    removed = true;
                    continue;
                }
                // unlinkat refuses a folder with EISDIR.
                if (errno == EISDIR && depth < kMaxDepth) {
                    const int inner = open_inner_folder(fd, d->d_name);
                    if (inner >= 0) {
                        empty_folder(inner, depth + 1);
                        close(inner);
                    }
                    if (unlinkat(fd, d->d_name, AT_REMOVEDIR) == 0) {
                        removed = true;
                        continue;
                    }
                }
                left = true;
            }
        }
        if (!left || !removed) return;
    }
}

// Empties our folder and removes it. Safe in a signal handler.
void empty_and_remove(const char* path) {
    const int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) != 0 || !private_folder(st)) {
        close(fd);
        return;
    }
    empty_folder(fd, 0);
    close(fd);
    rmdir(path);
}

extern "C" void remove_all_and_end(int sig) {
    scratch_dir_remove_all();
    // Installed with SA_RESETHAND: raised again, the signal ends the process
    // as it would have without us.
    raise(sig);
}

void catch_ending_signals() {
    for (int sig : kEndingSignals) {
        struct sigaction old;
        // A signal the process was started with ignored (nohup, a background
        // job), or one it handles itself, is left as it is.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_all_and_end;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

Folder* slot_for(const char* prefix) {
    Folder* free_slot = nullptr;
    for (Folder& f : g_folders) {
        if (f.prefix[0] != '\0' && strcmp(f.prefix, prefix) == 0) return &f;
        if (f.prefix[0] == '\0' && free_slot == nullptr) free_slot = &f;
    }
    if (free_slot) snprintf(free_slot->prefix, sizeof free_slot->prefix, "%s", prefix);
    return free_slot;
}

}  // namespace

const char* scratch_base() {
    const char* env = getenv("TMPDIR");
    return env && env[0] == '/' ? env : "/tmp";
}

std::string scratch_dir(const char* prefix) {
    if (prefix == nullptr || prefix[0] == '\0' || strlen(prefix) >= kPrefixMax || strchr(prefix, '/')) {
        errno = EINVAL;
        return "";
    }
    std::lock_guard<std::mutex> hold(g_lock);
    // A child forked from us keeps a copy of our table: those folders are
    // ours, not its own to reuse or remove.
    if (g_owner != getpid()) {
        for (Folder& f : g_folders) {
            f.made = 0;
            f.prefix[0] = '\0';
        }
    }
    Folder* f = slot_for(prefix);
    if (f == nullptr) {
        errno = EMFILE;
        return "";
    }
    if (f->made && still_ours(f->path)) return f->path;
    // What is at the old name now is not ours to remove.
    f->made = 0;
    const std::string tmpl = std::string(scratch_base()) + "/" + prefix + ".XXXXXX";
    // Room left for the names of the files inside.
    if (tmpl.size() + NAME_MAX + 1 >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return "";
    }
    char path[PATH_MAX];
    memcpy(path, tmpl.c_str(), tmpl.size() + 1);
    if (mkdtemp(path) == nullptr) return "";
    if (g_owner != getpid()) {
        g_owner = getpid();
        static bool hooked = false;
        if (!hooked) {
            hooked = true;
            atexit(scratch_dir_remove_all);
        }
        catch_ending_signals();
    }
    memcpy(f->path, path, sizeof path);
    f->made = 1;
    return f->path;
}

void scratch_dir_remove_all() {
    if (getpid() != g_owner) return;
    for (Folder& f : g_folders) {
        if (!f.made) continue;
        f.made = 0;
        // A program we started may have left folders of its own in ours.
        empty_and_remove(f.path);
    }
}

std::string scratch_file(const char* prefix, const char* name) {
    const std::string dir = scratch_dir(prefix);
    return dir.empty() ? dir : dir + "/" + name;
}

void scratch_dir_remove(const char* prefix) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_owner != getpid()) return;
    for (Folder& f : g_folders) {
        if (f.prefix[0] == '\0' || strcmp(f.prefix, prefix) != 0 || !f.made) continue;
        f.made = 0;
        empty_and_remove(f.path);
    }
}
