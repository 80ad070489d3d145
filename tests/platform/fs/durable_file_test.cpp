#include "platform/fs/durable_file.h"

#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/vantel_fs_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    int entries() const {
        int n = 0;
        DIR* d = opendir(path.c_str());
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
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

TEST(DurableFile, ModeIsTheOneAskedFor) {
    TempDir d;
    std::string p = d.path + "/secret";
    mode_t old = umask(077);
    ASSERT_TRUE(durable_write_file(p, "x", DurableOptions{0644, true}));
    umask(old);
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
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

TEST(DurableFile, MissingFolderFails) {
    std::string err;
    EXPECT_FALSE(durable_write_file("/nonexistent_vantel_dir/f", "x", {}, &err));
    EXPECT_FALSE(err.empty());
}

}  // namespace
