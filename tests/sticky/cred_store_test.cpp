/*
 * Checks how the login pair is kept on disk: cred_save joins owner and password with a newline,
 * seals them with a key from the config folder and writes the result to the data folder, and
 * cred_load reverses this. Saving makes the folders and the key when they are missing, whereas
 * loading only reads and gives 1 or 0. Most tests save a good pair first, then damage a file,
 * limit the file size or kill the writer, and check what a later load or save makes of it. The
 * last test calls the seal functions directly.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "platform/seal/data_protect.h"
#include "sticky/cred_store.h"
#include "tests/sticky/sticky_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

class StickyCred : public StickyTest {
protected:
    // The buffers are filled with '#' and hold no NUL, so cred_load must terminate both even when
    // it gives 0; otherwise the copies into strings would run past the end. Their sizes are the
    // limits that the length tests rely on: 127 and 255 characters plus the NUL.
    int load(std::string* owner, std::string* password) {
        char o[128], p[256];
        std::memset(o, '#', sizeof o);
        std::memset(p, '#', sizeof p);
        int r = cred_load(o, p);
        *owner = o;
        *password = p;
        return r;
    }
    // Seals plain with the stored key and writes it as cred.bin.
    void store_sealed(const std::string& plain) {
        // Needs a key already on disk, so cred_save has to run first. The size is passed along, so
        // plain may contain NUL bytes.
        uint8_t key[kSealKeyBytes];
        ASSERT_EQ(seal_key_load(cred_key_path(), key), SealKeyStatus::ok);
        std::vector<uint8_t> sealed;
        ASSERT_TRUE(seal_block(key, plain.data(), plain.size(), &sealed));
        write_file(cred_file_path(), std::string(sealed.begin(), sealed.end()));
    }
};

TEST_F(StickyCred, RoundTripWithPrivateModes) {
    cred_save("qzt", "pw58204736");
    std::string owner, password;
    EXPECT_EQ(load(&owner, &password), 1);
    EXPECT_EQ(owner, "qzt");
    EXPECT_EQ(password, "pw58204736");
    EXPECT_EQ(cred_file_path(), data_dir() + "/cred.bin");
    EXPECT_EQ(cred_key_path(), config_dir() + "/cred.key");
    EXPECT_EQ(file_mode(data_dir()), 0700);
    EXPECT_EQ(file_mode(config_dir()), 0700);
    EXPECT_EQ(file_mode(data_dir() + "/notes"), 0700);
    EXPECT_EQ(file_mode(cred_file_path()), 0600);
    EXPECT_EQ(file_mode(cred_key_path()), 0600);
    std::string blob = read_file(cred_file_path());
    EXPECT_EQ(blob.substr(0, 4), "VSC1");
    // The NUL is sealed with the text: 3 + 1 + 10 characters and the NUL make 15 bytes on top of
    // the overhead.
    EXPECT_EQ(blob.size(), kSealOverhead + std::strlen("qzt\npw58204736") + 1);
    EXPECT_EQ(blob.find("pw58204736"), std::string::npos);
    EXPECT_EQ(read_file(cred_key_path()).size(), kSealKeyBytes);
}

TEST_F(StickyCred, SecondSaveReplacesAndKeepsKey) {
    cred_save("qzt", "first-password");
    std::string key = read_file(cred_key_path());
    cred_save("other", "second-password");
    EXPECT_EQ(read_file(cred_key_path()), key);
    std::string owner, password;
    EXPECT_EQ(load(&owner, &password), 1);
    EXPECT_EQ(owner, "other");
    EXPECT_EQ(password, "second-password");
}

TEST_F(StickyCred, DamagedOrForeignFilesGiveZero) {
    enum Damage {
        kNameOnly,
        kTruncated,
        kFlippedByte,
        kOtherKey,
        kHugeFile,
        kMissingKey,
        kMissingFile,
        kEmptyFile,
        kPlainText,
        kFifo
    };
    for (Damage d : {kNameOnly, kTruncated, kFlippedByte, kOtherKey, kHugeFile, kMissingKey, kMissingFile, kEmptyFile,
                     kPlainText, kFifo}) {
        // Both files go first, so each round starts from a fresh key and pair whatever the last
        // one left, even a FIFO.
        unlink(cred_file_path().c_str());
        unlink(cred_key_path().c_str());
        cred_save("qzt", "pw58204736");
        std::string blob = read_file(cred_file_path());
        switch (d) {
            // Sealed with the right key, so it opens properly; the 0 has to come from the empty
            // password after the newline.
            case kNameOnly: store_sealed(std::string("name\n", 6)); break;
            case kTruncated: write_file(cred_file_path(), blob.substr(0, blob.size() - 1)); break;
            case kFlippedByte:
                blob[20] = static_cast<char>(blob[20] ^ 0x01);
                write_file(cred_file_path(), blob);
                break;
            case kOtherKey:
                unlink(cred_key_path().c_str());
                // Length and mode are right for a key, which leaves the unsealing as the step that
                // has to fail.
                write_file(cred_key_path(), std::string(kSealKeyBytes, 'k'));
                chmod(cred_key_path().c_str(), 0600);
                break;
            case kHugeFile: write_file(cred_file_path(), blob + std::string(5000 - blob.size(), 'z')); break;
            case kMissingKey: unlink(cred_key_path().c_str()); break;
            case kMissingFile: unlink(cred_file_path().c_str()); break;
            case kEmptyFile: write_file(cred_file_path(), ""); break;
            case kPlainText: write_file(cred_file_path(), std::string("qzt\npw58204736", 15)); break;
            case kFifo:
                unlink(cred_file_path().c_str());
                // A plain blocking open of a FIFO waits for a writer, so a load that opened it
                // that way would hang here instead of giving 0.
                ASSERT_EQ(mkfifo(cred_file_path().c_str(), 0600), 0);
                break;
        }
        std::string owner, password;
        EXPECT_EQ(load(&owner, &password), 0) << d;
        // A load never makes a key.
        if (d == kMissingKey) {
            EXPECT_EQ(file_mode(cred_key_path()), -1);
        }
    }
}

// The joined text would be 100 + 1 + 600 = 701 bytes and is cut to 511, which leaves 410 of the
// password. Loading then cuts those to the 255 that fit its buffer.
TEST_F(StickyCred, LongPairIsCutTo511Bytes) {
    std::string owner(100, 'o');
    std::string password(600, 'p');
    cred_save(owner.c_str(), password.c_str());
    // 511 bytes of text and the NUL are sealed.
    EXPECT_EQ(read_file(cred_file_path()).size(), kSealOverhead + 512);
    std::string o, p;
    EXPECT_EQ(load(&o, &p), 1);
    EXPECT_EQ(o, owner);
    EXPECT_EQ(p, std::string(255, 'p'));
}

// The cut applies to the owner alone: the password is still found after the newline, beyond the
// 200 characters that were stored.
TEST_F(StickyCred, LoadCutsOwnerTo127) {
    cred_save(std::string(200, 'o').c_str(), "pw");
    std::string o, p;
    EXPECT_EQ(load(&o, &p), 1);
    EXPECT_EQ(o, std::string(127, 'o'));
    EXPECT_EQ(p, "pw");
}

TEST_F(StickyCred, UnusableKeyIsNeverReplaced) {
    enum Kind { kShortKey, kLongKey, kDirectory, kSymlink };
    for (Kind k : {kShortKey, kLongKey, kDirectory, kSymlink}) {
        std::string key = cred_key_path();
        unlink(cred_file_path().c_str());
        // The last round may have left a directory or a file at this path, and rmdir and unlink
        // each remove only one of these.
        rmdir(key.c_str());
        unlink(key.c_str());
        cred_save("qzt", "pw58204736");  // makes the folders and a good key
        std::string old_blob = read_file(cred_file_path());
        unlink(key.c_str());
        std::string target = root_ + "/elsewhere.key";
        switch (k) {
            case kShortKey: write_file(key, std::string(31, 'k')); break;
            case kLongKey: write_file(key, std::string(33, 'k')); break;
            case kDirectory: mkdir(key.c_str(), 0700); break;
            case kSymlink:
                // The target is a key of the right length, so the refusal must come from the link
                // itself.
                write_file(target, std::string(kSealKeyBytes, 'k'));
                ASSERT_EQ(symlink(target.c_str(), key.c_str()), 0);
                break;
        }
        struct stat before;
        // lstat looks at the link and not its target, so a link swapped for a real file would show
        // as a new inode or size.
        ASSERT_EQ(lstat(key.c_str(), &before), 0);
        cred_save("qzt", "another-password");
        struct stat after;
        ASSERT_EQ(lstat(key.c_str(), &after), 0) << k;
        EXPECT_EQ(before.st_ino, after.st_ino) << k;
        EXPECT_EQ(before.st_size, after.st_size) << k;
        // Without a usable key the save stops before it touches cred.bin, so the old blob stays as
        // it was.
        EXPECT_EQ(read_file(cred_file_path()), old_blob) << k;
        std::string o, p;
        EXPECT_EQ(load(&o, &p), 0) << k;
    }
}

TEST_F(StickyCred, FailedWriteKeepsOldFile) {
    cred_save("qzt", "pw58204736");
    std::string old_blob = read_file(cred_file_path());
    ASSERT_LT(old_blob.size(), 100u);

    {
        // The old blob fits under 100 bytes but the new one, with a 300-byte password, does not,
        // so the write breaks off partway.
        FileSizeLimit limit(100);
        ASSERT_TRUE(limit.ok());
        cred_save("qzt", std::string(300, 'p').c_str());
    }

    EXPECT_EQ(read_file(cred_file_path()), old_blob);
    std::string o, p;
    EXPECT_EQ(load(&o, &p), 1);
    EXPECT_EQ(p, "pw58204736");
    // No temporary file is left beside it.
    DIR* dir = opendir(data_dir().c_str());
    ASSERT_NE(dir, nullptr);
    int entries = 0;
    // Compares the 12 characters of the prefix only, so a temporary file with any ending is
    // counted.
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, "cred.bin.tmp", 12) == 0) ++entries;
    closedir(dir);
    EXPECT_EQ(entries, 0);
}

// A process killed while it writes a new key (here by the file size limit,
// whose signal ends it like a crash) must not leave a short key file behind:
// every later save would refuse such a file, so no login would be kept again.
TEST_F(StickyCred, KeyCutByACrashIsNeverLeftInPlace) {
    unlink(cred_key_path().c_str());
    // The limit and the signal setting belong to a process, and a lowered hard limit cannot
    // normally be raised again, so the save runs in a child.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // With the signal ignored, the write would merely fail with an error; the default action
        // kills the process in the middle of the save.
        signal(SIGXFSZ, SIG_DFL);
        // 16 bytes is less than a key, so the child is stopped by the key file, before any sealed
        // pair is written.
        struct rlimit tiny = {16, 16};
        setrlimit(RLIMIT_FSIZE, &tiny);
        cred_save("qzt", "pw58204736");
        // Reached only if the save survived the limit; the parent's WIFSIGNALED check then fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the key write was expected to be cut";
    EXPECT_EQ(file_mode(cred_key_path()), -1);

    cred_save("qzt", "pw58204736");
    std::string o, p;
    EXPECT_EQ(load(&o, &p), 1);
    EXPECT_EQ(p, "pw58204736");
    EXPECT_EQ(read_file(cred_key_path()).size(), kSealKeyBytes);
}

TEST(StickySeal, RejectsWrongMagicAndShortBlocks) {
    uint8_t key[kSealKeyBytes] = {1, 2, 3};
    std::vector<uint8_t> sealed, plain;
    ASSERT_TRUE(seal_block(key, "abc", 3, &sealed));
    ASSERT_TRUE(unseal_block(key, sealed.data(), sealed.size(), &plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), "abc");
    std::vector<uint8_t> bad = sealed;
    // Turns the leading VSC1 into VSC2 and leaves the rest intact.
    bad[3] = '2';
    EXPECT_FALSE(unseal_block(key, bad.data(), bad.size(), &plain));
    // One byte less than the overhead is too short even for a block with no text, so it must be
    // refused on length.
    EXPECT_FALSE(unseal_block(key, sealed.data(), kSealOverhead - 1, &plain));
    // Two seals of the same text differ (fresh nonce each time).
    std::vector<uint8_t> again;
    ASSERT_TRUE(seal_block(key, "abc", 3, &again));
    EXPECT_NE(again, sealed);
}

}  // namespace
