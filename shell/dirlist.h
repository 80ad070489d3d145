// The shell's own directory stream: the Finder, the desktop icons and the
// Terminal's "ls" list folders through it. Entries come in the order the file
// system gives them, "." and ".." and hidden names included; callers skip
// what they do not want.
//
// The names carry a prefix so they never meet the C library's DIR, dirent,
// opendir, readdir and closedir, which this layer is built on.
#pragma once
#include <cstdint>

enum : int32_t { VOS_DT_DIR = 4, VOS_DT_FILE = 8 };

struct VosDirent {
    char d_name[260];  // the name without its folder, at most 259 bytes
    int32_t d_type;    // VOS_DT_DIR for a folder, VOS_DT_FILE for anything else
};

struct VosDir;

// Null when path cannot be listed (missing, not a folder, no access).
VosDir* vos_opendir(const char* path);
// The next entry, or null at the end of the listing or on a read error. The
// entry lives in the stream until the next vos_readdir or vos_closedir.
VosDirent* vos_readdir(VosDir* d);
// Ends the listing and frees the stream (never null).
void vos_closedir(VosDir* d);
