#include "shell/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <new>

struct VosDir {
    DIR* sys;
    VosDirent entry;
};

VosDir* vos_opendir(const char* path) {
    DIR* sys = opendir(path);
    if (!sys) return nullptr;
    VosDir* d = new (std::nothrow) VosDir{};
    if (!d) {
        closedir(sys);
        return nullptr;
    }
    d->sys = sys;
    return d;
}

// A folder entry is a real folder only: a link to a folder counts as a file,
// as do devices and sockets.
static int32_t entry_type(DIR* sys, const dirent* e) {
    if (e->d_type == DT_DIR) return VOS_DT_DIR;
    if (e->d_type != DT_UNKNOWN) return VOS_DT_FILE;
    struct stat st;
    if (fstatat(dirfd(sys), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) return VOS_DT_DIR;
    return VOS_DT_FILE;
}

VosDirent* vos_readdir(VosDir* d) {
    const dirent* e = readdir(d->sys);
    if (!e) return nullptr;
    size_t n = strnlen(e->d_name, sizeof d->entry.d_name - 1);
    memcpy(d->entry.d_name, e->d_name, n);
    d->entry.d_name[n] = '\0';
    d->entry.d_type = entry_type(d->sys, e);
    return &d->entry;
}

void vos_closedir(VosDir* d) {
    closedir(d->sys);
    delete d;
}
