// Private folders for the scratch files a process writes and reads back.
//
// Fixed names in the shared /tmp belong to whoever made them first, and two
// processes using them at once (of one user or of several) write into each
// other's files between writing and reading them. Instead each process makes
// a folder of its own with mkdtemp (a fresh name, mode 0700) and keeps its
// scratch files there under their usual names.
#pragma once
#include <string>

// The folder for `prefix` (a file-name part such as "vantel_repl"), made on
// first use as <base>/<prefix>.XXXXXX, base being $TMPDIR when it is a full
// path and /tmp otherwise. A folder found gone (a cleaner of /tmp) or whose
// name is no longer our private folder is made anew. The folders of a process
// are removed with all they hold when it exits, and when SIGHUP, SIGINT,
// SIGQUIT or SIGTERM ends it (those the process had at their default action
// when the first folder was made), which then ends it as before. Returns the
// full path, or "" with errno set when no folder can be made. At most four
// prefixes per process.
std::string scratch_dir(const char* prefix);

// <folder>/<name> in the folder for prefix, or "" when it cannot be made.
std::string scratch_file(const char* prefix, const char* name);

// Removes the folder for prefix and everything in it now (the next
// scratch_dir makes a new one). Nothing happens when it was never made.
void scratch_dir_remove(const char* prefix);

// Removes every folder of this process now, with all it holds, for code that
// ends the process on one of the signals above itself and so takes the place
// of the handler that would have. Safe in a signal handler (system calls
// only); nothing happens in a process that made no folder.
void scratch_dir_remove_all();

// $TMPDIR when it names a folder by its full path, else "/tmp". A relative
// TMPDIR would mean another folder to each child started elsewhere.
const char* scratch_base();
