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

std::string find_module(const char* file) {
    std::string fallback;
    for (const std::string& dir : {exe_dir(), std::string(VANTEL_MODULE_DIR)}) {
        if (dir.empty()) continue;
        std::string path = dir + "/" + file;
        if (access(path.c_str(), F_OK) == 0) return path;
        if (fallback.empty()) fallback = path;
    }
    // Neither exists: the loader's message then names the path next to us.
    return fallback.empty() ? std::string(file) : fallback;
}

}  // namespace

const void* load(const char* file, const char* entry, uint32_t table_size, const char* what) {
    const std::string path = find_module(file);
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
