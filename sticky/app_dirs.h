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
// Failures are left to the open that follows.
void ensure_notes_dir();
// Creates the config folder (and missing parents), 0700.
void ensure_config_dir();

// mkdir -p with mode 0700 for the folders it makes; true when path is a
// directory afterwards.
bool sticky_make_dirs(const std::string &path);
