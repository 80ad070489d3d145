// Running the audio commands (and sox) as child processes, and the files
// they read and write.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct CliRun {
    int status = -1;  // exit status, or -1 when the child did not exit normally
    std::string out, err;
    pid_t pid = -1;
};

struct CliOptions {
    std::string cwd;                   // empty: the test's own
    std::vector<std::string> env;      // NAME=value entries added or replacing
    uint64_t address_space_limit = 0;  // RLIMIT_AS for the child, 0: none
};

// Runs exe (looked up on PATH when it has no '/') with args.
CliRun run_cli(const std::string& exe, const std::vector<std::string>& args, const CliOptions& opt = {});

// Executables under test: the stand-in always, and vantelc when the build
// defines it. Building only these tests does not build vantelc: its cases
// are then skipped (cli_missing), while a full build always runs them.
std::vector<std::string> audio_cli_binaries();
bool cli_missing(const std::string& exe);

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
bool file_exists(const std::string& path);

// The bytes of a WAV file's "data" chunk (empty when there is none).
std::vector<uint8_t> wav_data(const std::vector<uint8_t>& wav);

// A fresh directory under the temporary folder, removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Hand-made WAV bytes: a list of chunks after "RIFF" size "WAVE".
struct Chunk {
    std::string id;
    std::vector<uint8_t> body;
    int64_t size = -1;  // size field; -1: the body's length
    bool pad = true;    // add the pad byte after an odd body
};
std::vector<uint8_t> riff(const std::vector<Chunk>& chunks, const char* magic = "RIFF", const char* form = "WAVE");
std::vector<uint8_t> fmt_body(int channels, int rate, int bits);
std::vector<uint8_t> pcm16(const std::vector<int16_t>& x);
