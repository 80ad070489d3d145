// A small tmpfs of the test's own, to run the program out of disk space and
// give the space back. Mounting needs root (the tests run as root in CI);
// without it mount() fails and the test skips.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

class SmallDisk {
 public:
  ~SmallDisk() { unmount(); }

  // Mounts a tmpfs of size bytes on dir (made if missing); false with the
  // reason in error() when that cannot be done.
  bool mount(const std::string &dir, size_t size) {
    std::string cmd = "mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return fail("mkdir");
    std::string opts = "size=" + std::to_string(size) + ",mode=0700";
    if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0)
      return fail("mount");
    dir_ = dir;
    return true;
  }
  // Takes every free byte (a file of the disk's own, beside the program's).
  bool fill() {
    int fd = open((dir_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail("open filler");
    std::vector<char> block(4096, 'f');
    for (;;) {
      ssize_t n = write(fd, block.data(), block.size());
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    // Smaller pieces, down to the last byte that fits.
    for (size_t piece = 2048; piece > 0; piece /= 2)
      while (write(fd, block.data(), piece) > 0) {
      }
    close(fd);
    return true;
  }
  void free_space() { unlink((dir_ + "/.filler").c_str()); }
  void unmount() {
    if (dir_.empty()) return;
    umount2(dir_.c_str(), MNT_DETACH);
    dir_.clear();
  }
  const std::string &error() const { return error_; }

 private:
  bool fail(const char *what) {
    error_ = std::string(what) + ": " + std::strerror(errno);
    return false;
  }
  std::string dir_, error_;
};
