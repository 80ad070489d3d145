/*
 * Runs a command as a child process and collects its exit status and output, and builds, stores
 * and takes apart the small WAV files such commands work on. run_cli sends stdout and stderr to
 * files in a TempDir of its own, waits for the child, then reads both files back before that
 * directory goes away. On the input side, fmt_body and pcm16 make chunk bodies, riff wraps them
 * into a file image and write_file stores it; read_file and wav_data go the other way.
 */
#include "tests/toolchain/audio/cli_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

std::string slurp_fd(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

CliRun run_cli(const std::string& exe, const std::vector<std::string>& args, const CliOptions& opt) {
    TempDir io;
    const std::string out_path = io / "stdout", err_path = io / "stderr";
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        const std::string name = kv.substr(0, kv.find('='));
        bool replaced = false;
        // An inherited entry gives way to one of the same name in opt.env: LANG=C there drops the
        // parent's LANG.
        for (const std::string& o : opt.env) replaced |= o.substr(0, o.find('=')) == name;
        if (!replaced) env_strings.push_back(kv);
    }
    for (const std::string& o : opt.env) env_strings.push_back(o);
    std::vector<char*> argv, envp;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // envp points into these strings, so env_strings must not change from here until the exec.
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    CliRun run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int n = open("/dev/null", O_RDONLY);
        // 126 marks a failed setup and 127 a failed exec. _exit leaves alone the atexit handlers
        // and unflushed output that fork copied from the parent.
        if (o < 0 || e < 0 || n < 0) _exit(126);
        dup2(n, 0);
        dup2(o, 1);
        dup2(e, 2);
        if (!opt.cwd.empty() && chdir(opt.cwd.c_str()) != 0) _exit(126);
        if (opt.address_space_limit != 0) {
            const rlimit lim{opt.address_space_limit, opt.address_space_limit};
            setrlimit(RLIMIT_AS, &lim);
        }
        environ = envp.data();
        execvp(exe.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) return run;
    run.pid = pid;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    // A child ended by a signal has no exit status and is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp_fd(out_path);
    run.err = slurp_fd(err_path);
    return run;
}

std::vector<std::string> audio_cli_binaries() {
    std::vector<std::string> b = {AUDIO_CLI_STANDIN};
#ifdef VANTELC_PATH
    b.push_back(VANTELC_PATH);
#endif
    return b;
}

bool cli_missing(const std::string& exe) {
    // A bare name such as sox is left to execvp's PATH lookup, so it is not called missing here.
    return exe.find('/') != std::string::npos && access(exe.c_str(), X_OK) != 0;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool file_exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

std::vector<uint8_t> wav_data(const std::vector<uint8_t>& w) {
    auto u32 = [&](size_t at) {
        // The top byte is widened before the shift, since 0x80 << 24 does not fit an int.
        return static_cast<uint32_t>(w[at] | w[at + 1] << 8 | w[at + 2] << 16 | static_cast<uint32_t>(w[at + 3]) << 24);
    };
    size_t at = 12;
    while (at + 8 <= w.size()) {
        const uint32_t size = u32(at + 4);
        if (std::memcmp(&w[at], "data", 4) == 0) {
            // The announced size may run past the end of the file: 10 announced with 4 present
            // gives those 4 bytes.
            const size_t end = std::min(w.size(), at + 8 + static_cast<size_t>(size));
            return {w.begin() + static_cast<std::ptrdiff_t>(at + 8), w.begin() + static_cast<std::ptrdiff_t>(end)};
        }
        // An odd body is followed by a pad byte, so a size of 3 moves on by 8 + 3 + 1 = 12.
        at += 8 + size + (size & 1);
    }
    return {};
}

TempDir::TempDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/vantel_audio_XXXXXX";
    // mkdtemp fills in the X's in place. On failure path_ stays empty and the destructor removes
    // nothing.
    if (mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

namespace {
void put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

std::vector<uint8_t> riff(const std::vector<Chunk>& chunks, const char* magic, const char* form) {
    std::vector<uint8_t> body(form, form + 4);
    for (const Chunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.end());
        // An explicit size is written even when it disagrees with the body, which lets a test
        // announce data that is not there.
        put32(body, static_cast<uint32_t>(c.size >= 0 ? c.size : static_cast<int64_t>(c.body.size())));
        body.insert(body.end(), c.body.begin(), c.body.end());
        // The pad follows the real body length, not the announced size, and is not counted in the
        // size field.
        if (c.pad && (c.body.size() & 1)) body.push_back(0);
    }
    std::vector<uint8_t> out(magic, magic + 4);
    put32(out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<uint8_t> fmt_body(int channels, int rate, int bits) {
    std::vector<uint8_t> b;
    put16(b, 1);
    put16(b, static_cast<uint32_t>(channels));
    put32(b, static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame: 8000 Hz mono 16-bit gives 16000 and 2.
    put32(b, static_cast<uint32_t>(rate * channels * bits / 8));
    put16(b, static_cast<uint32_t>(channels * bits / 8));
    put16(b, static_cast<uint32_t>(bits));
    return b;
}

std::vector<uint8_t> pcm16(const std::vector<int16_t>& x) {
    std::vector<uint8_t> b;
    for (int16_t s : x) put16(b, static_cast<uint16_t>(s));
    return b;
}
