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

// proc_run with fd handed to the program as its descriptor 3 (it may open
// it as /dev/fd/3, also when the file has no name any more).
int proc_run_passing(const char* const argv[], int fd);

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

// ---- children that run while we go on -------------------------------------------

// A child started without waiting for it. It leads a process group of its own
// (a signal to the group reaches whatever it started), reads /dev/null as its
// standard input, and writes its standard output and error either into a pipe
// we read without blocking or into descriptors the caller opened.
struct ProcChild;

struct ProcStart {
    const char* const* argv = nullptr;  // NULL-terminated; argv[0] is the program's path
    int dir_fd = -1;                    // working folder as an open descriptor; -1: ours
    int out_fd = -1;                    // standard output; -1: the pipe
    int err_fd = -1;                    // standard error; -1: the pipe
};

// Starts the child. Null (errno set) when no pipe or process could be made,
// for instance when the program does not exist.
ProcChild* proc_start(const ProcStart& how);

// What the pipe holds right now, at most cap bytes; never blocks. Returns the
// byte count, 0 when nothing is waiting, -1 once every writer has closed it
// (or when the child has no pipe).
long proc_poll_output(ProcChild* c, char* buf, size_t cap);

// True once the child has ended; *status (may be null) gets its exit status
// 0..255, or 128 + n when signal n ended it. Never blocks.
bool proc_ended(ProcChild* c, int* status);

// Sends sig to the child's whole process group. Safe until proc_release,
// also after the child ended: its number stays reserved until then.
void proc_signal_group(ProcChild* c, int sig);

// Closes our end of the pipe, waits for the ended child (or kills and waits
// for one still running) and frees c. With end_group every process left in
// the child's group is killed too; without it, processes the child left in
// the background go on (they lose their output).
void proc_release(ProcChild* c, bool end_group);

// ---- files and folders a child is trusted with -----------------------------------

// Opens a fixed name in a shared folder (such as /tmp) for reading and
// writing, creating it with mode 0600. It is refused, and nothing is written,
// when the name is a symbolic link (ELOOP), or an existing entry that is no
// regular file of ours with that one name (EPERM: another user's file, or a
// hard link to some other file); otherwise it is emptied. Returns a
// close-on-exec descriptor, or -1 with errno set.
int proc_open_private(const char* path);

// The user's home folder: $HOME when set and not empty, else the home of the
// password entry of our user. False (out empty) when neither gives one.
bool proc_home_folder(char* out, size_t cap);

// Opens a folder whose programs we run. Refused (-1, errno EPERM) when it is
// owned by anyone but us or root, or writable by its group or by others;
// ENOTDIR or the open's own errno for what is no folder. The descriptor pins
// the folder that was checked, so a later rename of a parent changes nothing.
int proc_open_trusted_dir(const char* path);

// Checks the program `name` in a folder opened with proc_open_trusted_dir:
// 0 when it is a regular, executable file owned by us or root and writable by
// no one else (a link is judged by what it points at); -1 with errno ENOENT,
// EPERM or EACCES otherwise.
int proc_check_trusted_program(int dir_fd, const char* name);
