#include "platform/modules/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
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
// folder, then where this build placed them.
std::string find_module(const char* file) {
    const std::string here = exe_dir();
    const std::string dirs[] = {here, here.empty() ? here : here + "/" + VANTEL_MODULE_FROM_BIN, VANTEL_MODULE_DIR};
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        std::string path = dir + "/" + file;
        if (access(path.c_str(), F_OK) == 0) return path;
    }
    return {};
}

}  // namespace

const void* load(const char* file, const char* entry, uint32_t table_size, const char* what) {
    const std::string path = find_module(file);
    if (path.empty()) {
        std::fprintf(stderr, "[vantelc] %s 사용 불가: %s not found\n", what, file);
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
