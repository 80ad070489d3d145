// The sealed credentials file and its key file. The first byte chooses what
// the rest is: the sealed file itself (under a fixed key), the plain text
// sealed properly (so the reading behind the seal is reached), or the key
// file (with a sealed file made under the fixed key).
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/seal/data_protect.h"
#include "sticky/app_dirs.h"
#include "sticky/cred_store.h"

namespace {

constexpr uint8_t kKey[kSealKeyBytes] = {7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0, 4, 5, 2,
                                         3, 5, 3, 6, 0, 2, 8, 7, 4, 7, 1, 3, 5, 2, 6, 6};

void put(const std::string& path, const uint8_t* data, size_t size) {
    fuzz_write("staged", data, size);
    const std::string staged = fuzz_dir() + "/staged";
    chmod(staged.c_str(), 0600);
    std::rename(staged.c_str(), path.c_str());
}

void put_sealed(const uint8_t* plain, size_t size) {
    std::vector<uint8_t> sealed;
    if (seal_block(kKey, plain, size, &sealed)) put(cred_file_path(), sealed.data(), sealed.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return -1;
    fuzz_dir();
    ensure_notes_dir();
    ensure_config_dir();
    std::remove(cred_file_path().c_str());
    std::remove(cred_key_path().c_str());
    const uint8_t* rest = data + 1;
    const size_t n = size - 1;
    static constexpr uint8_t kPlain[] = "owner\npassword";
    switch (data[0] % 3) {
        case 0:
            put(cred_key_path(), kKey, sizeof kKey);
            put(cred_file_path(), rest, n);
            break;
        case 1:
            put(cred_key_path(), kKey, sizeof kKey);
            put_sealed(rest, n);
            break;
        default:
            put(cred_key_path(), rest, n);
            put_sealed(kPlain, sizeof kPlain);
            break;
    }
    char owner[128], password[256];
    cred_load(owner, password);
    return 0;
}
