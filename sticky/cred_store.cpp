#include "sticky/cred_store.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/fs/durable_file.h"
#include "platform/seal/data_protect.h"
#include "sticky/app_dirs.h"

namespace {

constexpr size_t kPlainMax = 512;  // owner, LF, password and the NUL
constexpr size_t kFileMax = 4096;  // more than this is never ours

// Wipes a key or plaintext when it goes out of scope.
template <size_t N>
struct Secret {
    uint8_t bytes[N] = {};
    ~Secret() { OPENSSL_cleanse(bytes, N); }
};

}  // namespace

std::string cred_file_path() { return sticky_data_dir() + "/cred.bin"; }
std::string cred_key_path() { return sticky_config_dir() + "/cred.key"; }

void cred_save(const char* owner, const char* password) {
    Secret<kPlainMax> plain;
    int n = std::snprintf(reinterpret_cast<char*>(plain.bytes), kPlainMax, "%s\n%s", owner ? owner : "",
                          password ? password : "");
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < kPlainMax ? static_cast<size_t>(n) : kPlainMax - 1;

    ensure_notes_dir();
    ensure_config_dir();
    Secret<kSealKeyBytes> key;
    if (seal_key_load_or_create(cred_key_path(), key.bytes) != SealKeyStatus::ok) return;
    std::vector<uint8_t> sealed;
    if (!seal_block(key.bytes, plain.bytes, len + 1, &sealed)) return;
    // Flushed before the rename, like the notes: a crash never leaves a
    // half-written credentials file in place of the old one.
    DurableOptions how;
    how.mode = 0600;
    durable_write_file(cred_file_path(), std::string_view(reinterpret_cast<const char*>(sealed.data()), sealed.size()),
                       how);
}

int cred_load(char* owner, char* password) {
    owner[0] = '\0';
    password[0] = '\0';
    Secret<kSealKeyBytes> key;
    if (seal_key_load(cred_key_path(), key.bytes) != SealKeyStatus::ok) return 0;

    // Non-blocking so that a FIFO in its place cannot hang the program; only a
    // regular file is read.
    int fd = open(cred_file_path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return 0;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return 0;
    }
    std::vector<uint8_t> block(kFileMax + 1);
    size_t got = 0;
    while (got < block.size()) {
        ssize_t r = read(fd, block.data() + got, block.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    close(fd);
    // An oversized file is refused outright rather than half read.
    if (got == 0 || got > kFileMax) return 0;

    std::vector<uint8_t> opened;
    if (!unseal_block(key.bytes, block.data(), got, &opened)) return 0;
    Secret<kPlainMax> text;
    std::memcpy(text.bytes, opened.data(), opened.size() < kPlainMax - 1 ? opened.size() : kPlainMax - 1);
    OPENSSL_cleanse(opened.data(), opened.size());

    const char* s = reinterpret_cast<const char*>(text.bytes);
    const char* lf = std::strchr(s, '\n');
    if (!lf) return 0;
    size_t owner_len = static_cast<size_t>(lf - s);
    if (owner_len > 127) owner_len = 127;
    std::memcpy(owner, s, owner_len);
    owner[owner_len] = '\0';
    size_t pw_len = strnlen(lf + 1, 255);
    std::memcpy(password, lf + 1, pw_len);
    password[pw_len] = '\0';
    return owner[0] && password[0] ? 1 : 0;
}
