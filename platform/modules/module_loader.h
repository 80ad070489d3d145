// The heavy host layers (X11 window, input and clipboard; FreeType/fontconfig
// text; the OpenSSL TLS client) live in shared modules that vantelc opens the
// first time a program uses them, so a program that only computes never maps
// those libraries. Each module hands back one table of function pointers at
// the level of our own layer interfaces; the forwarders in this folder define
// those interfaces for the rest of the program.
#pragma once
#include <cstdint>

namespace host_module {

// Opens `file` (a module name such as "vantel-tls.so") and returns the table
// its `entry` function hands back. The module is looked for beside the running
// executable, then in the installed tree's module folder relative to it, then
// in the folder the environment's VANTEL_MODULE_DIR names; the first one that
// exists is used. Null when there is none, when the file or its folder could
// be changed by someone other than root or this user (it is then not opened),
// when it cannot be opened (a library it needs is missing, for instance), when
// it has no entry or when its table is not `table_size` bytes (a module from
// another build): one line on stderr then says so, naming `what` and the
// reason. Call it once per module and keep the result.
const void* load(const char* file, const char* entry, uint32_t table_size, const char* what);

}  // namespace host_module
