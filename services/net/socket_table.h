// The socket table: VM programs name their sockets by the bare index 0..127
// of sock_fds; an entry holds the host descriptor, -1 when free. The table,
// the file-control shim and the socket-library clean-up live here; what each
// socket opcode does with a socket is the interpreter's.
//
// Programs were written against Windows sockets, so the numbers they pass
// (socket-level option names, the non-blocking flag, address families) are
// the Windows ones; the translate helpers below map them to this host.
#pragma once
#include <cstdint>

inline constexpr int32_t SOCK_SLOTS = 128;

extern int32_t sock_fds[SOCK_SLOTS];  // host descriptor of handle h; -1 = free
extern int32_t sock_init_done;        // 1 once every entry has been set to -1

// Sets every entry free the first time it runs; later calls do nothing.
void sock_table_init();

// Closes every descriptor the table holds and leaves it as at process start
// (never initialised). For tests; not thread-safe.
void socket_table_reset();

// Stores descriptor s in the lowest free entry and returns its index, or -1
// (table unchanged; the caller still owns s) when all 128 are in use.
int32_t sock_alloc(int32_t s);

// The descriptor of handle h: the table is set up first, and anything but
// 0..127 with a non-negative entry gives -1.
int32_t sock_lookup(int32_t h);

// File control with the POSIX shape over the Windows numbering: only command
// 4 (set flags) acts, switching the descriptor to non-blocking mode when flag
// bit 0x4000 is set and back to blocking mode when it is clear (the other
// host flags are kept). Every command returns 0; command 3 (get flags) does
// nothing, so it always reports no flags.
inline constexpr int32_t VANTEL_F_GETFL = 3;
inline constexpr int32_t VANTEL_F_SETFL = 4;
inline constexpr int32_t VANTEL_O_NONBLOCK = 0x4000;
int32_t vantel_fcntl(int32_t fd, int32_t cmd, int32_t flags = 0);

// Ends the program's use of the socket library; the launcher registers it to
// run at exit. The host needs no start-up or clean-up for sockets, so this
// does nothing.
void vantel_wsacleanup_atexit();

// ---- Windows numbers seen by VM programs ---------------------------------
inline constexpr int32_t WIN_SOL_SOCKET = 0xFFFF;
inline constexpr int32_t WIN_SO_REUSEADDR = 0x0004;
inline constexpr int32_t WIN_SO_BROADCAST = 0x0020;
inline constexpr int32_t WIN_SO_SNDTIMEO = 0x1005;
inline constexpr int32_t WIN_SO_RCVTIMEO = 0x1006;
inline constexpr int32_t WIN_AF_INET6 = 23;

// Sets the socket-level option named by its Windows number to an int value.
// Time-outs take milliseconds (as on Windows) and become a timeval here.
// Returns setsockopt's result, -1 for an option this host cannot express.
int sock_set_win_option(int fd, int32_t win_option, int32_t value);

// The host address family for a Windows family number (2 and 23 mapped,
// anything else passed through).
int sock_host_family(int32_t win_family);
