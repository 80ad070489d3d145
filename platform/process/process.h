// Host processes and the few file-system calls that need care on a shared /tmp.
// Programs are started with an argv we build ourselves (no shell), so text
// from a VM program never reaches a shell parser.
#pragma once
#include <cstddef>
#include <cstdio>

// Starts argv[0] (searched on PATH) with argv (NULL-terminated), standard input
// from /dev/null, and waits. Returns the exit status (0..255), or -1 when the
// program could not be started or ended by a signal.
int proc_run(const char* const argv[]);

// Starts argv like proc_run, reads at most cap bytes of its standard output
// (the rest is drained), its standard error goes to /dev/null, and waits.
// Returns the number of bytes stored in buf, or -1 when the program could not
// be started. *status (may be null) gets the exit status, -1 for a signal or
// a failed start.
long proc_read(const char* const argv[], char* buf, size_t cap, int* status);

// Opens a fixed-name file (e.g. under /tmp) for writing: never follows a
// symbolic link in the last component, creates it with mode 0600, empties it.
// Returns a stream, or null with errno set.
FILE* safe_fopen_write(const char* path);

// Opens a file for writing its whole content anew, without emptying it first:
// write everything, then fclose_cut(). Emptying a file at open makes ext4
// push it to disk when it is closed (its guard for files replaced by
// truncation), which costs a small write milliseconds. private_file: as
// safe_fopen_write (no link followed, created with mode 0600); else created
// with mode 0666 less the umask. Returns a stream, or null with errno set.
FILE* fopen_overwrite(const char* path, bool private_file);

// Flushes f, cuts a regular file at the current position (anything beyond is
// an earlier, longer content) and closes f. Returns 0, or -1 when a step failed.
int fclose_cut(FILE* f);

// Renames src to dst only when dst does not exist. Returns 0, or -1 with
// errno set (EEXIST when dst is there); both files are then left as they were.
int rename_noreplace(const char* src, const char* dst);
