#include "sticky/app_dirs.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// $var when it is an absolute path, else $HOME/fallback.
std::string base_dir(const char *var, const char *fallback) {
  const char *v = std::getenv(var);
  if (v && v[0] == '/') return v;
  const char *home = std::getenv("HOME");
  return std::string(home && home[0] ? home : "/tmp") + "/" + fallback;
}

}  // namespace

std::string sticky_data_dir() {
  return base_dir("XDG_DATA_HOME", ".local/share") + "/VantelSticky";
}

std::string sticky_notes_dir() { return sticky_data_dir() + "/notes"; }

std::string sticky_config_dir() {
  return base_dir("XDG_CONFIG_HOME", ".config") + "/VantelSticky";
}

bool sticky_make_dirs(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !sticky_make_dirs(path.substr(0, slash)))
    return false;
  if (mkdir(path.c_str(), 0700) == 0) {
    chmod(path.c_str(), 0700);  // exactly 0700 whatever the umask
  } else if (errno != EEXIST) {
    return false;
  }
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ensure_notes_dir() {
  sticky_make_dirs(sticky_data_dir());
  sticky_make_dirs(sticky_notes_dir());
}

void ensure_config_dir() { sticky_make_dirs(sticky_config_dir()); }
