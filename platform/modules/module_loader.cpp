#include "platform/modules/module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace host_module {
namespace {

std::string exe_dir() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Beside the executable (the build tree), in the installed tree's module
// folder relative to it, then in the folder VANTEL_MODULE_DIR names (how the
// tests, which live elsewhere in the build tree, reach the build's modules).
// Never a folder fixed at build time: a copied or installed program must not
// open files of the tree it was built in.
std::string find_module(const char* file) {
    const std::string here = exe_dir();
    const char* named = secure_getenv("VANTEL_MODULE_DIR");
    const std::string dirs[] = {here, here.empty() ? here : here + "/" + VANTEL_MODULE_FROM_BIN,
                                named != nullptr ? named : ""};
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        std::string path = dir + "/" + file;
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    return {};
}

// Someone other than root or this user could put code into the file, or swap
// it: by owning it or its folder, or through write permission for group or
// others on the file (others on the folder, so a user's own group may share a
// build folder). Opening a module runs its constructors, so such a file is not
// opened at all. Empty when the file may be opened, else why not.
std::string unsafe_reason(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "cannot be examined";
    if (!S_ISREG(st.st_mode)) return "is not a regular file";
    const uid_t me = geteuid();
    if (st.st_uid != 0 && st.st_uid != me) return "belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "is writable by group or others";
    const std::string dir = path.substr(0, path.rfind('/'));
    struct stat ds {};
    if (stat(dir.empty() ? "/" : dir.c_str(), &ds) != 0) return "its folder cannot be examined";
    if (ds.st_uid != 0 && ds.st_uid != me) return "its folder belongs to another user";
    if ((ds.st_mode & S_IWOTH) != 0) return "its folder is writable by others";
    return {};
}

}  // namespace

const void* load(const char* file, const char* entry, uint32_t table_size, const char* what) {
    const std::string found = find_module(file);
    if (found.empty()) {
        std::fprintf(stderr, "[vantelc] %s 사용 불가: %s not found\n", what, file);
        return nullptr;
    }
    // The checks and the opening name the file itself, not a link to it.
    char* resolved = realpath(found.c_str(), nullptr);
    const std::string path = resolved != nullptr ? resolved : found;
    std::free(resolved);
    if (const std::string why = unsafe_reason(path); !why.empty()) {
        std::fprintf(stderr, "[vantelc] %s 사용 불가: %s %s; not opened\n", what, path.c_str(), why.c_str());
        return nullptr;
    }
    // Never closed: the layers keep threads and per-thread state alive.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "[vantelc] %s 사용 불가: %s\n", what, why ? why : path.c_str());
        return nullptr;
    }
    auto fn = reinterpret_cast<const void* (*)()>(dlsym(handle, entry));
    const void* table = fn != nullptr ? fn() : nullptr;
    if (table == nullptr || *static_cast<const uint32_t*>(table) != table_size) {
        std::fprintf(stderr, "[vantelc] %s 사용 불가: %s is not a module of this build\n", what, path.c_str());
        return nullptr;
    }
    return table;
}

}  // namespace host_module
