// Where the program keeps its files, after the XDG base-directory rules:
//   data:   $XDG_DATA_HOME/VantelSticky (default ~/.local/share/VantelSticky)
//           with the notes folder "notes" and the credentials "cred.bin"
//   config: $XDG_CONFIG_HOME/VantelSticky (default ~/.config/VantelSticky)
//           with the sealing key "cred.key"
// Folders this program makes are created 0700.
#pragma once

#include <string>

std::string sticky_data_dir();    // .../VantelSticky (no trailing slash)
std::string sticky_notes_dir();   // .../VantelSticky/notes
std::string sticky_config_dir();  // config folder of the program

// Creates the data folder and its notes folder (and missing parents), 0700.
// False when one cannot be made, with *err (when given) naming the folder
// and the system's reason; callers that write there report that instead of
// the failed open that would follow.
bool ensure_notes_dir(std::string* err = nullptr);
// Whether the notes folder can take the program's files: it can be made,
// and a file can be created and written in it (a probe file, removed
// again). When not, *folder is the folder that failed and *reason the
// system's reason ("Read-only file system").
bool notes_dir_usable(std::string* folder, std::string* reason);
// Creates the config folder (and missing parents), 0700.
void ensure_config_dir();

// mkdir -p with mode 0700 for the folders it makes; true when path is a
// directory afterwards.
bool sticky_make_dirs(const std::string& path);
