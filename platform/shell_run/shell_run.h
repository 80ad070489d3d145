// Host shell commands with their standard output read through a pipe: our own
// popen on posix_spawn. The command text goes to "/bin/sh -c" as it stands;
// callers that put untrusted text into a command line filter it first.
//
// The child starts with SIGPIPE back at its default action and an empty
// signal mask: the launcher ignores SIGPIPE, and an ignored signal would stay
// ignored across exec, so a writer such as `yes` would never end once we stop
// reading. Closing the pipe early therefore ends such a command.
#pragma once
#include <cstddef>

// A running command whose standard output is readable. Standard input and
// standard error are the caller's.
struct ShellPipe;

// Starts cmd. Null when no pipe or no process could be made.
ShellPipe* shell_open_read(const char* cmd);

// One read of at most cap bytes: blocks until cap bytes came or the output
// ended (not on pipe timing). Returns the count stored in buf.
size_t shell_read(ShellPipe* p, char* buf, size_t cap);

// Closes the read end, waits for the command (EINTR resumed) and frees p.
// Returns the exit status 0..255, 128 + n for a command ended by signal n,
// or -1 when p is null or waiting failed.
int shell_close(ShellPipe* p);

// Runs cmd with its standard output inherited and waits; the same status as
// shell_close, -1 when it could not start.
int shell_run(const char* cmd);

// Starts cmd, does one shell_read of at most cap bytes, then shell_close.
// Returns the byte count, or -1 when the command could not start. *status
// (may be null) gets shell_close's result.
long shell_capture(const char* cmd, char* buf, size_t cap, int* status);
