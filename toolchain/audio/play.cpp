// `vantelc play FILE`: hands a WAV file to the host player; a .caf file is
// first decoded by a child `vantelc caf2wav` into a temporary WAV.
//
// Everything is started with an argument vector, never through a shell, so a
// file name with quotes, `$(...)` or backquotes stays one plain argument.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process/scratch_dir.h"
#include "toolchain/audio/converters.h"

extern char** environ;

namespace {

constexpr const char* kPlayFolder = "vantelc_play";

// Starts argv (looked up on PATH when `search`) and waits for it. Returns the
// wait status, or -1 when it could not be started.
int spawn_and_wait(const char* file, char* const argv[], bool search) {
    pid_t pid;
    const int err = search ? posix_spawnp(&pid, file, nullptr, nullptr, argv, environ)
                           : posix_spawn(&pid, file, nullptr, nullptr, argv, environ);
    if (err != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// Whether `name` would be found on PATH as posix_spawnp looks for it (an
// empty PATH entry is the current folder; no PATH at all means /bin:/usr/bin).
bool on_path(const char* name) {
    const char* path = std::getenv("PATH");
    const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
    size_t from = 0;
    for (;;) {
        const size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        const std::string file = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st {};
        if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) return false;
        from = colon + 1;
    }
}

// The host player: afplay where there is one, else aplay (the player the
// audio opcodes use); null with neither.
const char* host_player() {
    if (on_path("afplay")) return "afplay";
    if (on_path("aplay")) return "aplay";
    return nullptr;
}

void say_no_player() {
    std::fputs("[vantelc] 재생 불가: no audio player (aplay, from alsa-utils, or afplay) found on PATH\n", stderr);
}

// Its result does not matter.
void play_with(const char* player, const char* wav_path) {
    char* afplay[] = {const_cast<char*>("afplay"), const_cast<char*>(wav_path), nullptr};
    char* aplay[] = {const_cast<char*>("aplay"), const_cast<char*>("-q"), const_cast<char*>(wav_path), nullptr};
    if (spawn_and_wait(player, std::strcmp(player, "afplay") == 0 ? afplay : aplay, true) == -1) say_no_player();
}

bool has_caf_extension(const char* path) {
    const char* dot = std::strrchr(path, '.');
    return dot != nullptr && strcasecmp(dot, ".caf") == 0;
}

// The child is this very executable, so it decodes exactly as `caf2wav` does.
bool decode_in_child(const char* caf_path, const char* wav_path) {
    char* argv[] = {program_invocation_name, const_cast<char*>("caf2wav"), const_cast<char*>(caf_path),
                    const_cast<char*>(wav_path), nullptr};
    const int status = spawn_and_wait("/proc/self/exe", argv, false);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int run_play(const char* caf_path) {
    // Without a player there is nothing to decode for: one line says so at
    // once, before a long file has been decoded in vain.
    const char* player = host_player();
    if (player == nullptr) {
        say_no_player();
        return 0;
    }
    if (!has_caf_extension(caf_path)) {
        play_with(player, caf_path);
        return 0;
    }
    // The decoded WAV goes into a private folder of this run, removed when it
    // ends: a name in the shared /tmp could be a file another user left
    // there, which stopped the decoding.
    const std::string tmp = scratch_file(kPlayFolder, "vantelc_play.wav");
    // Created here, before the child writes it: readable by this user only.
    const int fd = tmp.empty() ? -1 : open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    const bool decoded = fd >= 0 && close(fd) == 0 && decode_in_child(caf_path, tmp.c_str());
    if (decoded) play_with(player, tmp.c_str());
    scratch_dir_remove(kPlayFolder);
    if (!decoded) {
        std::fputs("디코딩 실패\n", stderr);
        return 1;
    }
    return 0;
}
