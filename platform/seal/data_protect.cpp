/*
 * Keeps a 32-byte key in a file of the user and seals byte blocks under it with AES-256-GCM. A
 * caller fills its key array through one of the two load functions and goes on only when the
 * status is ok. That key then goes to seal_block, whose output unseal_block takes apart by the
 * same fixed offsets and hands back only once the tag matches. The key file is the only state kept
 * here, so wiping the key array after use is up to the caller.
 */
#include "platform/seal/data_protect.h"

#include "platform/fs/durable_file.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'V', 'S', 'C', '1'};
// Used with sizeof - 1, so the closing zero byte is not part of the authenticated data. A change
// to this text makes blocks sealed earlier fail to unseal.
constexpr char kAad[] = "VantelSticky";
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// End of file before n bytes counts as failure, so a file that shrinks after its size was checked
// is not taken for a whole key.
bool read_all(int fd, uint8_t* buf, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = read(fd, buf + got, n - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool write_all(int fd, const uint8_t* buf, size_t n) {
    size_t put = 0;
    while (put < n) {
        ssize_t w = write(fd, buf + put, n - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        put += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

SealKeyStatus seal_key_load(const std::string& path, uint8_t key[kSealKeyBytes]) {
    // O_NONBLOCK keeps the open from hanging when the name is a FIFO without a writer; the
    // regular-file test below then refuses it. A symbolic link fails here with ELOOP and so counts
    // as unusable, not missing.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? SealKeyStatus::missing : SealKeyStatus::unusable;
    struct stat st;
    bool good = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
                st.st_size == static_cast<off_t>(kSealKeyBytes) && read_all(fd, key, kSealKeyBytes);
    close(fd);
    if (!good) {
        // A read that failed halfway may have left part of the key in the caller's array.
        OPENSSL_cleanse(key, kSealKeyBytes);
        return SealKeyStatus::unusable;
    }
    return SealKeyStatus::ok;
}

SealKeyStatus seal_key_load_or_create(const std::string& path, uint8_t key[kSealKeyBytes]) {
    SealKeyStatus st = seal_key_load(path, key);
    if (st != SealKeyStatus::missing) return st;
    // The key is written and flushed under a temporary name, then linked into
    // place: the key file is either absent or whole, never a short file that a
    // crash mid-write would leave behind and that every later save would refuse
    // as unusable. link() fails when the name exists, as O_EXCL did.
    std::string tmp = path + ".XXXXXX";
    // The temporary file is in the key file's own folder, because link() cannot cross file
    // systems.
    int fd = mkostemp(tmp.data(), O_CLOEXEC);  // 0600
    if (fd < 0) return SealKeyStatus::unusable;
    bool good =
        RAND_bytes(key, static_cast<int>(kSealKeyBytes)) == 1 && write_all(fd, key, kSealKeyBytes) && fsync(fd) == 0;
    // close() stands first so that the descriptor is closed also when an earlier step failed.
    good = close(fd) == 0 && good;
    int linked = good ? link(tmp.c_str(), path.c_str()) : -1;
    // Saved before unlink(), which may overwrite errno.
    int link_errno = errno;
    unlink(tmp.c_str());
    if (linked != 0) {
        OPENSSL_cleanse(key, kSealKeyBytes);
        // Someone made it in between: take theirs if it is usable.
        return good && link_errno == EEXIST ? seal_key_load(path, key) : SealKeyStatus::unusable;
    }
    // The name must be on disk before anything is sealed under this key.
    if (!durable_sync_parent(path)) {
        unlink(path.c_str());
        OPENSSL_cleanse(key, kSealKeyBytes);
        return SealKeyStatus::unusable;
    }
    return SealKeyStatus::ok;
}

bool seal_block(const uint8_t key[kSealKeyBytes], const void* plain, size_t n, std::vector<uint8_t>* sealed) {
    // Keeps n within the int length that the EVP calls take.
    if (n > 1u << 30) return false;
    std::vector<uint8_t> out(kSealOverhead + n);
    std::memcpy(out.data(), kMagic, 4);
    // For n = 100 the block is 132 bytes: nonce at 4, ciphertext at 16, tag at 116.
    uint8_t* nonce = out.data() + 4;
    uint8_t* ct = nonce + kNonce;
    uint8_t* tag = ct + n;
    if (RAND_bytes(nonce, kNonce) != 1) return false;
    CipherCtx c;
    int len = 0;
    bool ok =
        c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key, nonce) == 1 &&
        EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(kAad), sizeof kAad - 1) == 1 &&
        (n == 0 || EVP_EncryptUpdate(c.ctx, ct, &len, static_cast<const uint8_t*>(plain), static_cast<int>(n)) == 1) &&
        EVP_EncryptFinal_ex(c.ctx, ct + n, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTag, tag) == 1;
    if (!ok) return false;
    sealed->swap(out);
    return true;
}

bool unseal_block(const uint8_t key[kSealKeyBytes], const void* sealed, size_t n, std::vector<uint8_t>* plain) {
    const uint8_t* in = static_cast<const uint8_t*>(sealed);
    if (n < kSealOverhead || n > (1u << 30) || std::memcmp(in, kMagic, 4) != 0) return false;
    const uint8_t* nonce = in + 4;
    const uint8_t* ct = nonce + kNonce;
    size_t ct_len = n - kSealOverhead;
    uint8_t tag[kTag];
    std::memcpy(tag, ct + ct_len, kTag);
    // The spare byte keeps data() a real pointer when the ciphertext is empty; resize() drops it
    // at the end.
    std::vector<uint8_t> out(ct_len + 1);
    CipherCtx c;
    int len = 0;
    // GCM writes out plaintext before the tag is checked, so only the success of
    // EVP_DecryptFinal_ex makes out valid.
    bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonce, nullptr) == 1 &&
              EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key, nonce) == 1 &&
              EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const uint8_t*>(kAad), sizeof kAad - 1) == 1 &&
              (ct_len == 0 || EVP_DecryptUpdate(c.ctx, out.data(), &len, ct, static_cast<int>(ct_len)) == 1) &&
              EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTag, tag) == 1 &&
              EVP_DecryptFinal_ex(c.ctx, out.data() + ct_len, &len) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    out.resize(ct_len);
    plain->swap(out);
    return true;
}
