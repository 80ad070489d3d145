#include "platform/fs/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/vantel_fs_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Every name in the folder, hidden ones included (temporary files are).
    int entries() const {
        int n = 0;
        DIR* d = opendir(path.c_str());
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
        closedir(d);
        return n;
    }
};

std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(DurableFile, ReplacesWholeContentAndLeavesNoTemporaryFile) {
    TempDir d;
    std::string p = d.path + "/note.txt";
    ASSERT_TRUE(durable_write_file(p, "a much longer first content\n"));
    ASSERT_TRUE(durable_write_file(p, "short"));
    EXPECT_EQ(slurp(p), "short");
    EXPECT_EQ(d.entries(), 1);
}

// The mode asked for, or, when the caller wants it (as fopen would), that
// mode less the umask.
TEST(DurableFile, ModeIsTheOneAskedFor) {
    struct Row {
        mode_t mode;
        bool umask;
        mode_t want;
    };
    for (const Row& r : {Row{0644, false, 0644}, Row{0666, true, 0600}}) {
        TempDir d;
        std::string p = d.path + "/secret";
        DurableOptions how;
        how.mode = r.mode;
        how.umask = r.umask;
        mode_t old = umask(077);
        ASSERT_TRUE(durable_write_file(p, "x", how));
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, r.want) << r.umask;
    }
}

// keep_mode: a file being replaced keeps its own permissions (a private
// file stays private); a file made anew gets the mode asked for.
TEST(DurableFile, KeepModeKeepsAnExistingFilesPermissions) {
    struct Row {
        mode_t before;  // 0: no file there yet
        mode_t want;
    };
    for (const Row& r : {Row{0600, 0600}, Row{0750, 0750}, Row{0, 0644}}) {
        TempDir d;
        std::string p = d.path + "/kept";
        if (r.before != 0) {
            ASSERT_TRUE(durable_write_file(p, "old"));
            ASSERT_EQ(chmod(p.c_str(), r.before), 0);
        }
        DurableOptions how;
        how.mode = 0666;
        how.umask = true;
        how.keep_mode = true;
        mode_t old = umask(022);
        ASSERT_TRUE(durable_write_file(p, "new", how));
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, r.want) << std::oct << r.before;
        EXPECT_EQ(slurp(p), "new");
    }
}

// Whether a path names the regular file open on a descriptor: by its own
// name, another spelling, a hard link or a symbolic link; never a different
// file, a missing one or a device.
TEST(DurableFile, SameFileIsFoundUnderAnyName) {
    TempDir d;
    const std::string a = d.path + "/a", b = d.path + "/b";
    ASSERT_TRUE(durable_write_file(a, "x"));
    ASSERT_TRUE(durable_write_file(b, "x"));
    ASSERT_EQ(link(a.c_str(), (d.path + "/hard").c_str()), 0);
    ASSERT_EQ(symlink(a.c_str(), (d.path + "/soft").c_str()), 0);
    const int fd = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Row {
        std::string path;
        bool same;
    };
    for (const Row& r : {Row{a, true}, Row{d.path + "/./a", true}, Row{d.path + "/hard", true},
                         Row{d.path + "/soft", true}, Row{b, false}, Row{d.path + "/missing", false}}) {
        EXPECT_EQ(durable_same_file(r.path, fd), r.same) << r.path;
    }
    close(fd);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    EXPECT_FALSE(durable_same_file("/dev/null", null_fd));
    close(null_fd);
}

TEST(DurableFile, FailedWriterLeavesTargetAsItWas) {
    TempDir d;
    std::string p = d.path + "/keep.txt";
    ASSERT_TRUE(durable_write_file(p, "kept"));
    {
        DurableWriter w(p);
        ASSERT_TRUE(w.write("half of a new"));
        // destroyed without commit, as when the encoder stops on an error
    }
    EXPECT_EQ(slurp(p), "kept");
    EXPECT_EQ(d.entries(), 1);
}

TEST(DurableFile, HeaderPatchedAfterTheBody) {
    TempDir d;
    std::string p = d.path + "/out.bin";
    DurableWriter w(p);
    ASSERT_TRUE(w.write("....body"));
    ASSERT_TRUE(w.write_at(0, "head", 4));
    ASSERT_TRUE(w.write("+tail"));
    ASSERT_TRUE(w.commit());
    EXPECT_EQ(slurp(p), "headbody+tail");
    EXPECT_EQ(d.entries(), 1);
}

// Outputs past the first MiB are flushed by a helper thread while they grow:
// the whole content still lands (header patch included), and a writer given
// up half-way stops its helper and leaves the old target alone.
TEST(DurableFile, LargeOutputsFlushedAheadLandWholeOrNotAtAll) {
    struct Case {
        size_t pieces;
        bool commit;
    };
    const Case cases[] = {{15, true}, {16, true}, {17, true}, {83, true}, {40, false}, {83, false}};
    for (const Case& c : cases) {
        TempDir d;
        const std::string p = d.path + "/out.bin";
        ASSERT_TRUE(durable_write_file(p, "old"));
        std::string want;
        {
            DurableWriter w(p);
            for (size_t k = 0; k < c.pieces; ++k) {
                const std::string piece(65536 + k, static_cast<char>('a' + k % 26));
                ASSERT_TRUE(w.write(piece));
                want += piece;
            }
            ASSERT_TRUE(w.write_at(0, "HEAD", 4));
            want.replace(0, 4, "HEAD");
            if (c.commit) {
                ASSERT_TRUE(w.commit()) << w.error();
            }
        }
        EXPECT_EQ(slurp(p), c.commit ? want : "old") << c.pieces << " pieces";
        EXPECT_EQ(d.entries(), 1);
    }
}

TEST(DurableFile, DeviceTargetsAreWrittenInPlaceNeverReplaced) {
    struct Row {
        const char* path;
        bool commits;
    };
    // /dev/full refuses the bytes; a rename would have put a plain file
    // where the device was.
    for (const Row& r : {Row{"/dev/null", true}, Row{"/dev/full", false}}) {
        SCOPED_TRACE(r.path);
        struct stat before {};
        ASSERT_EQ(stat(r.path, &before), 0);
        {
            DurableWriter w(r.path);
            EXPECT_EQ(w.write("some bytes") && w.commit(), r.commits);
        }
        struct stat after {};
        ASSERT_EQ(stat(r.path, &after), 0);
        EXPECT_TRUE(S_ISCHR(after.st_mode));
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        EXPECT_EQ(after.st_ino, before.st_ino);
    }
}

// The temporary name has a fixed length beside any target: a name of 229 to
// 255 bytes (the most a file system allows) is replaced like a short one.
TEST(DurableFile, NamesUpToTheFileSystemLimitAreReplaced) {
    for (const size_t length : {size_t{5}, size_t{228}, size_t{229}, size_t{255}}) {
        SCOPED_TRACE(length);
        TempDir d;
        const std::string p = d.path + "/" + std::string(length - 4, 'n') + ".txt";
        std::string err;
        ASSERT_TRUE(durable_write_file(p, "first", {}, &err)) << err;
        ASSERT_TRUE(durable_write_file(p, "second", {}, &err)) << err;
        EXPECT_EQ(slurp(p), "second");
        EXPECT_EQ(d.entries(), 1);
        const std::string tmp = durable_temp_name(p);
        EXPECT_EQ(tmp.substr(0, d.path.size() + 1), d.path + "/");
        EXPECT_EQ(tmp.size() - d.path.size() - 1, sizeof kDurableTempPrefix - 1 + 16);
    }
}

// In a folder others can write to, a link may be planted where the writer
// puts its temporary file or where the target goes: the file it names is
// never written, and the new content still lands under the target's name.
TEST(DurableFile, PlantedLinksAreNeverFollowed) {
    enum Where { kTemporary, kTarget, kTargetForeignToPipe };
    struct Row {
        const char* name;
        Where where;
    };
    const Row rows[] = {{"link at the temporary name", kTemporary},
                        {"link at the target", kTarget},
                        {"someone else's link at the target, to a pipe", kTargetForeignToPipe}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TempDir d;
        const std::string target = d.path + "/shared.out", victim = d.path + "/victim";
        std::string planted = target;
        if (r.where == kTargetForeignToPipe) {
            // Only root can leave a link that belongs to another user.
            if (geteuid() != 0) continue;
            ASSERT_EQ(mkfifo(victim.c_str(), 0666), 0);
        } else {
            std::ofstream(victim) << "keep me";
        }
        if (r.where == kTemporary) {
            durable_seed_temp_names(41);
            planted = durable_temp_name(target);
            durable_seed_temp_names(41);
        }
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        if (r.where == kTargetForeignToPipe) {
            ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
        }
        std::string err;
        // A pipe followed would block here for want of a reader.
        ASSERT_TRUE(durable_write_file(target, "new", {}, &err)) << err;
        EXPECT_EQ(slurp(target), "new");
        struct stat st {};
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        ASSERT_EQ(lstat(victim.c_str(), &st), 0);
        if (r.where == kTargetForeignToPipe) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else {
            EXPECT_EQ(slurp(victim), "keep me");
        }
        if (r.where == kTemporary) {
            ASSERT_EQ(lstat(planted.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the planted link was left as it was";
        }
    }
}

// A link of one's own to a device still reaches the device (as /dev/stdout
// does): written in place, the link kept.
TEST(DurableFile, OwnLinkToADeviceIsWrittenThrough) {
    TempDir d;
    const std::string link = d.path + "/out";
    ASSERT_EQ(symlink("/dev/null", link.c_str()), 0);
    std::string err;
    ASSERT_TRUE(durable_write_file(link, "bytes", {}, &err)) << err;
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(d.entries(), 1);
}

TEST(DurableFile, MissingFolderFails) {
    std::string err;
    EXPECT_FALSE(durable_write_file("/nonexistent_vantel_dir/f", "x", {}, &err));
    EXPECT_FALSE(err.empty());
}

}  // namespace
