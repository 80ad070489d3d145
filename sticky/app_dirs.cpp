/*
 * Works out the program's folders from the environment on each call and creates them on demand.
 * The path functions build on base_dir, and the functions that make folders go through
 * sticky_make_dirs, which leaves the cause of a failure in errno for its callers to turn into
 * text.
 */
#include "sticky/app_dirs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// $var when it is an absolute path, else $HOME/fallback.
std::string base_dir(const char* var, const char* fallback) {
    // A relative value is ignored like an unset one. Without a usable HOME the fallback goes under
    // /tmp.
    const char* v = std::getenv(var);
    if (v && v[0] == '/') return v;
    const char* home = std::getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + "/" + fallback;
}

}  // namespace

std::string sticky_data_dir() { return base_dir("XDG_DATA_HOME", ".local/share") + "/VantelSticky"; }

std::string sticky_notes_dir() { return sticky_data_dir() + "/notes"; }

std::string sticky_config_dir() { return base_dir("XDG_CONFIG_HOME", ".config") + "/VantelSticky"; }

bool sticky_make_dirs(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        // The stat succeeded and set no errno, yet callers report one.
        errno = ENOTDIR;
        return false;
    }
    size_t slash = path.find_last_of('/');
    // Parents come first: for "/a/b/c" with only "/a" there, the inner call makes "/a/b". The
    // recursion ends at an existing folder, the root or a bare name.
    if (slash != std::string::npos && slash > 0 && !sticky_make_dirs(path.substr(0, slash))) return false;
    if (mkdir(path.c_str(), 0700) == 0) {
        chmod(path.c_str(), 0700);  // exactly 0700 whatever the umask
    } else if (errno != EEXIST) {
        return false;
    }
    // EEXIST may mean another process made the folder meanwhile, or that a file or dangling link
    // holds the name; this second look tells them apart.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ensure_notes_dir(std::string* err) {
    for (const std::string& dir : {sticky_data_dir(), sticky_notes_dir()}) {
        if (sticky_make_dirs(dir)) continue;
        if (err) *err = "cannot make the folder " + dir + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool notes_dir_usable(std::string* folder, std::string* reason) {
    for (const std::string& dir : {sticky_data_dir(), sticky_notes_dir()}) {
        if (sticky_make_dirs(dir)) continue;
        *folder = dir;
        *reason = std::strerror(errno);
        return false;
    }
    *folder = sticky_notes_dir();
    std::string probe = *folder + "/.write-test-" + std::to_string(getpid());
    // O_EXCL refuses a name already taken, so the probe never overwrites an existing file.
    int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    bool ok = write(fd, "x", 1) == 1;
    // Kept now, because close and unlink can change errno.
    int e = errno;
    if (close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    unlink(probe.c_str());
    if (!ok) *reason = std::strerror(e);
    return ok;
}

void ensure_config_dir() { sticky_make_dirs(sticky_config_dir()); }
