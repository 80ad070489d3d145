// Buffer files and file copies as programs, in a temporary folder of their
// own: round trips, replacement through a temporary file, refused paths, a
// full disk (simulated with a file-size limit) and copies through the shell
// that never run a path which could break out of its quotes.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "platform/fs/durable_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/vm/buffers/buffer_rows.h"

namespace {

namespace fs = std::filesystem;

class VmBufFiles : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vm_buffers_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::string at(const std::string& name) const { return dir_ + "/" + name; }

    static void put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::optional<std::string> get(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::set<std::string> names() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }

    std::string dir_;
};

std::string all_bytes() {
    std::string s;
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

// Written, read back whole, and nothing but the target left in the folder.
TEST_F(VmBufFiles, WriteThenReadBack) {
    const std::vector<std::string> contents = {"", "hello", all_bytes(), std::string(100000, 'q')};
    for (const std::string& content : contents) {
        SCOPED_TRACE(content.size());
        const std::string path = at("out.bin");
        const ProgramResult r =
            run_program(ProgramSpec({Str(path), Str(content), "BUF_FROMSTR", "BUF_FILE_WRITE", Str(path),
                                     "BUF_FILE_READ", "DUP", "BUF_LEN", "SWAP", "BUF_TOSTR"}));
        const std::string n = std::to_string(content.size());
        EXPECT_EQ(r.shown, (std::vector<std::string>{n, n, quoted(content)}));
        EXPECT_EQ(get(path), content);
        EXPECT_EQ(names(), (std::set<std::string>{"out.bin"}));
    }
}

TEST_F(VmBufFiles, WriteReplacesALongerFileWhole) {
    const std::string path = at("f.txt");
    put(path, "old contents that are longer");
    const ProgramResult r = run_program(ProgramSpec({Str(path), Str("new"), "BUF_FROMSTR", "BUF_FILE_WRITE"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"3"}));
    EXPECT_EQ(get(path), "new");
    EXPECT_EQ(names(), (std::set<std::string>{"f.txt"}));
}

// Refused writes: -1, no file created under any name, no temporary file left.
TEST_F(VmBufFiles, RefusedWritesLeaveNothingBehind) {
    fs::create_directory(at("sub"));
    // A path one byte over the room: cut short it would name "a" in the folder.
    const std::string slashes(1022 - (dir_.size() + 1), '/');
    const std::string too_long = dir_ + "/" + slashes + "ab";
    ASSERT_EQ(too_long.size(), 1024u);
    struct Case {
        const char* name;
        std::vector<ProgItem> items;
    };
    const std::vector<Case> cases = {
        {"MissingFolder", {Str(at("no/such/file")), Str("x"), "BUF_FROMSTR", "BUF_FILE_WRITE"}},
        {"PathIsAFolder", {Str(at("sub")), Str("x"), "BUF_FROMSTR", "BUF_FILE_WRITE"}},
        {"PathTooLong", {Str(too_long), Str("x"), "BUF_FROMSTR", "BUF_FILE_WRITE"}},
        {"NulInPath", {Str(at("a") + std::string(1, '\0') + "b"), Str("x"), "BUF_FROMSTR", "BUF_FILE_WRITE"}},
        {"PathNotAString", {1234, Str("x"), "BUF_FROMSTR", "BUF_FILE_WRITE"}},
        {"BufferInvalid", {Str(at("never")), kAboveBuffers, "BUF_FILE_WRITE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_program(ProgramSpec(c.items)).shown, (std::vector<std::string>{"-1"}));
        EXPECT_EQ(names(), (std::set<std::string>{"sub"}));
        EXPECT_TRUE(fs::is_empty(at("sub")));
    }
    // One byte shorter fits the room and is written under its full name.
    const std::string fits = dir_ + "/" + slashes.substr(1) + "ab";
    EXPECT_EQ(run_program(ProgramSpec({Str(fits), Str("x"), "BUF_FROMSTR", "BUF_FILE_WRITE"})).shown,
              (std::vector<std::string>{"1"}));
    EXPECT_EQ(get(at("ab")), "x");
}

// In a folder others may write to, a link can be planted where the file or
// its temporary goes: the file it names is never written through, and the
// bytes land under the file's own name. The longest name a folder takes is
// written too.
TEST_F(VmBufFiles, PlantedLinksAreNotFollowed) {
    const std::string path = at("shared.bin"), victim = at("victim");
    struct Case {
        const char* name;
        std::string planted;
    };
    durable_seed_temp_names(7);
    const std::string next_temporary = durable_temp_name(path);
    const std::vector<Case> cases = {
        {"AtTheFile", path},
        {"AtATemporaryNamedAfterTheFile", path + ".tmp" + std::to_string(getpid())},
        {"AtTheWritersNextTemporary", next_temporary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(victim, "keep me");
        ASSERT_EQ(symlink(victim.c_str(), c.planted.c_str()), 0);
        durable_seed_temp_names(7);
        const ProgramResult r = run_program(ProgramSpec({Str(path), Str("new"), "BUF_FROMSTR", "BUF_FILE_WRITE"}));
        EXPECT_EQ(r.shown, (std::vector<std::string>{"3"}));
        EXPECT_EQ(get(victim), "keep me");
        EXPECT_EQ(get(path), "new");
        EXPECT_FALSE(fs::is_symlink(path));
        fs::remove(c.planted);
        fs::remove(path);
    }
    const std::string longest = at(std::string(255, 'n'));
    EXPECT_EQ(run_program(ProgramSpec({Str(longest), Str("x"), "BUF_FROMSTR", "BUF_FILE_WRITE"})).shown,
              (std::vector<std::string>{"1"}));
    EXPECT_EQ(get(longest), "x");
    EXPECT_EQ(names(), (std::set<std::string>{"victim", std::string(255, 'n')}));
}

// A file-size limit makes the disk "full" partway: the write is reported as
// failed, the old file stays as it was and no temporary file remains. The
// small size fails only when the stream is flushed, the large one in fwrite.
TEST_F(VmBufFiles, FullDiskIsAFailure) {
    for (const size_t size : {size_t{3000}, size_t{200000}}) {
        SCOPED_TRACE(size);
        const std::string path = at("keep.txt");
        put(path, "old");
        ProgramResult r;
        {
            FileSizeLimit limit(2048);
            ASSERT_TRUE(limit.ok());
            r = run_program(ProgramSpec({Str(path), Str(std::string(size, 'z')), "BUF_FROMSTR", "BUF_FILE_WRITE"}));
        }
        EXPECT_EQ(r.shown, (std::vector<std::string>{"-1"}));
        EXPECT_EQ(get(path), "old");
        EXPECT_EQ(names(), (std::set<std::string>{"keep.txt"}));
    }
}

TEST_F(VmBufFiles, ReadEdgeCases) {
    put(at("empty"), "");
    fs::create_directory(at("sub"));
    struct Case {
        const char* name;
        std::vector<ProgItem> items;
        std::vector<std::string> stack;
    };
    const std::vector<Case> cases = {
        {"EmptyFileIsAnEmptyBuffer", {Str(at("empty")), "BUF_FILE_READ", "DUP", "BUF_LEN"}, {"30000", "0"}},
        {"MissingFile", {Str(at("missing")), "BUF_FILE_READ"}, {"-1"}},
        {"Folder", {Str(at("sub")), "BUF_FILE_READ"}, {"-1"}},
        {"NotAString", {77, "BUF_FILE_READ"}, {"-1"}},
        {"NulCutsNoPath", {Str(at("empty") + std::string(1, '\0') + "x"), "BUF_FILE_READ"}, {"-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_program(ProgramSpec(c.items)).shown, c.stack);
    }
}

TEST_F(VmBufFiles, ReadWithEveryBufferTakenFails) {
    put(at("f"), "abc");
    std::vector<ProgItem> items;
    for (int i = 0; i < BUF_SLOTS; ++i) items.insert(items.end(), {0, "BUF_NEW", "POP"});
    items.insert(items.end(), {Str(at("f")), "BUF_FILE_READ"});
    EXPECT_EQ(run_program(ProgramSpec(items)).shown, (std::vector<std::string>{"-1"}));
}

// ---- copies through the shell --------------------------------------------------

TEST_F(VmBufFiles, BackupAndRestoreCopySourceToDestination) {
    const std::string content = "data" + std::string(1, '\0') + "\xff bytes";
    put(at("src"), content);
    const ProgramResult r = run_program(
        ProgramSpec({Str(at("src")), Str(at("copy")), "BACKUP", Str(at("copy")), Str(at("back")), "RESTORE"}));
    EXPECT_EQ(r.shown, (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(get(at("copy")), content);
    EXPECT_EQ(get(at("back")), content);
}

TEST_F(VmBufFiles, RefusedOrFailedCopies) {
    put(at("src"), "x");
    // A destination cp could reach, whose command line passes the room.
    std::string deep = at("deep");
    for (int i = 0; i < 10; ++i) deep += "/" + std::string(200, 'n');
    fs::create_directories(deep);
    const std::string long_name = deep + "/copy";
    struct Case {
        const char* name;
        std::string source, destination;
    };
    const std::vector<Case> cases = {
        {"MissingSource", at("missing"), at("d1")},
        {"Quote", at("src"), at("d'2")},
        {"Semicolon", at("src"), at("d3;touch ") + at("injected")},
        {"QuoteBreakout", at("src") + "';touch " + at("injected") + ";'", at("d4")},
        {"LeadingDash", "-r", at("d5")},
        {"NulInPath", at("src"), at("d6") + std::string(1, '\0') + "x"},
        {"CommandTooLong", at("src"), long_name},
    };
    for (const Case& c : cases) {
        for (const char* op : {"BACKUP", "RESTORE"}) {
            SCOPED_TRACE(std::string(c.name) + " " + op);
            EXPECT_EQ(run_program(ProgramSpec({Str(c.source), Str(c.destination), op})).shown,
                      (std::vector<std::string>{"-1"}));
            EXPECT_EQ(names(), (std::set<std::string>{"src", "deep"}));
        }
    }
    EXPECT_FALSE(fs::exists(long_name));
    EXPECT_EQ(run_program(ProgramSpec({Str(at("src")), 5, "BACKUP", 5, Str(at("d")), "RESTORE"})).shown,
              (std::vector<std::string>{"-1", "-1"}));
}

TEST_F(VmBufFiles, CopyOntoAFullDeviceFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    put(at("src"), "some bytes");
    EXPECT_EQ(run_program(ProgramSpec({Str(at("src")), Str("/dev/full"), "BACKUP"})).shown,
              (std::vector<std::string>{"-1"}));
}

}  // namespace
