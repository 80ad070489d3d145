// The file family of the interpreter and the VM file table, on real files in a
// scratch folder; host tools are stubs on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/strpool.h"
#include "tests/support/file_size_limit.h"
#include "tests/toolchain/support/tool_test_support.h"
#include "vm/engine/file_table.h"
#include "vm/engine/interp.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/stacks.h"

namespace {

// Runs the interpreter's file opcodes one at a time against real files and checks both the answer
// and what is left on disk. A test pushes its operands in order, strings as pool handles, calls
// run(), and reads the result from the top of the stack. Stack, heap and environment belong to the
// whole process, so each test starts from a reset and PATH is put back afterwards, because some
// tests swap it to plant stub tools. The last test leaves the interpreter out and drives the table
// of open streams directly.
class FileFamily : public ::testing::Test {
protected:
    void SetUp() override {
        core_test_reset();
        mem_init();
        vm_reset();
        // Copied into a string because a later setenv may invalidate the pointer getenv returned.
        // An unset PATH is saved as empty, and so comes back set but empty.
        saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    }
    void TearDown() override {
        setenv("PATH", saved_path_.c_str(), 1);
        sp = 0;
    }

    static void push_int(int32_t v) {
        Cube c;
        int_to_cube(&c, v);
        push(&c);
    }
    static void push_str(const std::string& s) { push_int(str_new(s.data(), static_cast<int32_t>(s.size()))); }
    // An empty stack reads as INT32_MIN, so an opcode that left nothing behind cannot pass for one
    // that answered -1, 0 or 1.
    static int32_t top() { return sp > 0 ? cube_to_int(&stack[sp - 1]) : INT32_MIN; }
    static std::string top_string() {
        int32_t h = top();
        // A non-void function cannot use ASSERT_*, so a dead handle is recorded as a failure and
        // the function goes on to return an empty string. The length comes from the pool, which
        // keeps embedded NUL bytes in the result.
        EXPECT_TRUE(str_valid(h)) << h;
        return str_valid(h) ? std::string(str_ptr(h), static_cast<size_t>(str_len(h))) : std::string();
    }
    // Runs op and returns what it printed on standard error.
    static std::string run(int32_t op) {
        // gtest allows one stderr capture at a time, so run() must not be called while another
        // capture is open.
        testing::internal::CaptureStderr();
        exec_opcode(op);
        return testing::internal::GetCapturedStderr();
    }
    // Only the stub folder on PATH, so missing tools stay missing.
    void stubs_only() { setenv("PATH", stubs_.path().c_str(), 1); }

    ScratchDir dir_;
    // Kept apart from dir_ so that stubs and their marker files do not show up when a test lists
    // dir_.
    ScratchDir stubs_;
    std::string saved_path_;
};

TEST_F(FileFamily, AllOpcodesAreBuilt) {
    for (int32_t op :
         {OP_FREADALL,  OP_FBIN,       OP_FENC,        OP_MKDIR,       OP_PATH,   OP_MV,         OP_LS,
          OP_CREATE,    OP_RM,         OP_RENAME,      OP_CP,          OP_PASTE,  OP_DISK_USAGE, OP_DISK_FREE,
          OP_MOUNT,     OP_UMOUNT,     OP_FLOCK,       OP_FSYNC,       OP_FTRUNC, OP_FTELL,      OP_FSEEK,
          OP_FILE_READ, OP_FILE_WRITE, OP_FILE_EXISTS, OP_FILE_APPEND, OP_GETCWD})
        EXPECT_TRUE(opcode_is_built(op)) << op;
}

// Every path operand that is not a live string gives -1 and touches nothing.
class NonStringOperand : public FileFamily, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NonStringOperand, GivesMinusOne) {
    int32_t op = GetParam();
    // 2147400000 still fits in int32_t, whose maximum is 2147483647. Three copies mean that
    // opcodes taking two operands, such as OP_MV, meet a bad handle in both.
    for (int k = 0; k < 3; ++k) push_int(2147000000 + 400000);  // in the handle range, not live
    int32_t depth = sp;
    run(op);
    EXPECT_EQ(top(), -1) << op;
    // The answer has to take the place of an operand: the stack may shrink but not grow.
    EXPECT_LT(sp, depth + 1);
}

// The opcode name becomes the test's suffix, so names here have to be unique and made of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(PathOpcodes, NonStringOperand,
                         ::testing::Values(OP_FREADALL, OP_FBIN, OP_MKDIR, OP_PATH, OP_MV, OP_LS, OP_CREATE, OP_RM,
                                           OP_RENAME, OP_CP, OP_DISK_USAGE, OP_FILE_READ, OP_FILE_WRITE, OP_FILE_EXISTS,
                                           OP_FILE_APPEND),
                         [](const auto& info) { return std::string(opcode_name(info.param)); });

TEST_F(FileFamily, FreadallOfUnknownHandle) {
    push_int(40);
    std::string err = run(OP_FREADALL);
    EXPECT_EQ(top(), -1);
    // The printed index is the operand less the handle base 2147000000: 40 - 2147000000 =
    // -2146999960.
    EXPECT_EQ(err, "[DBG249] va=40 idx=-2146999960 cnt=" + std::to_string(str_count) + " len=0 ptr=?\n");
    push_int(5);  // inside the table but empty
    run(OP_FREADALL);
    EXPECT_EQ(top(), -1);
}

TEST_F(FileFamily, FreadallOfPathAndOfStream) {
    std::string path = dir_ / "a.txt";
    // The explicit length of 5 keeps the NUL and the "cd" after it; built from the literal alone,
    // the string would end at "ab".
    write_text(path, std::string("ab\0cd", 5));
    push_str(path);
    std::string err = run(OP_FREADALL);
    EXPECT_EQ(top_string(), std::string("ab\0cd", 5));
    // The len field is the length of the path operand, not of the content that was read.
    EXPECT_NE(err.find(" len=" + std::to_string(path.size()) + " ptr=" + path + "\n"), std::string::npos) << err;

    // Entry 0 is standard input: read to its end, and left open.
    ASSERT_NE(freopen(path.c_str(), "r", stdin), nullptr);
    file_handles_init();
    push_int(0);
    run(OP_FREADALL);
    EXPECT_EQ(top_string(), std::string("ab\0cd", 5));
    EXPECT_EQ(file_handles[0], stdin);
}

TEST_F(FileFamily, FreadallCapsAt64MiB) {
    std::string path = dir_ / "big.bin";
    int fd = open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Extending the file by ftruncate leaves a hole that reads as zeros, so 70 MiB costs next to
    // no disk space.
    ASSERT_EQ(ftruncate(fd, 73400320), 0);  // 70 MiB, sparse
    close(fd);
    push_str(path);
    std::string err = run(OP_FREADALL);
    ASSERT_TRUE(str_valid(top()));
    // 64 * 1024 * 1024: the file is cut at the cap and still gives a live string, not -1.
    EXPECT_EQ(str_len(top()), 67108864);
    EXPECT_NE(err.find("[FREADALL] 파일이 안전상한(64MB) 초과(73400320B) — 앞부분만 읽음: " + path + "\n"),
              std::string::npos)
        << err;
}

TEST_F(FileFamily, FbinStoresAtMost65536Bytes) {
    std::string bytes;
    // Byte i holds i * 7 modulo 256, so neighbouring cells differ and a shift by one cell would
    // show in the checks below.
    for (int i = 0; i < 100000; ++i) bytes += static_cast<char>(i * 7);
    write_text(dir_ / "b.bin", bytes);
    int32_t heap_before = heap_ptr;
    push_str(dir_ / "b.bin");
    run(OP_FBIN);
    int32_t t = top();
    EXPECT_EQ(t, heap_before);
    // The table grows downwards: one cell for the count and 65536 for the bytes. The count sits at
    // t and byte i at t - 1 - i, so byte 1, which is 7, is at t - 2, and the last byte kept,
    // number 65535, is at t - 65536 with the value 249.
    EXPECT_EQ(heap_ptr, heap_before - 65537);
    EXPECT_EQ(cube_to_int(mem_at(t)), 65536);
    EXPECT_EQ(cube_to_int(mem_at(t - 1)), 0);
    EXPECT_EQ(cube_to_int(mem_at(t - 2)), 7);
    EXPECT_EQ(cube_to_int(mem_at(t - 65536)), static_cast<uint8_t>(65535 * 7));
}

TEST_F(FileFamily, FbinOfMissingFileChangesNothing) {
    int32_t heap_before = heap_ptr;
    push_str(dir_ / "none");
    run(OP_FBIN);
    EXPECT_EQ(top(), -1);
    EXPECT_EQ(heap_ptr, heap_before);
}

TEST_F(FileFamily, FbinRefusedByAFullHeap) {
    write_text(dir_ / "s.bin", std::string(100, 'z'));
    // The heap moves down towards mem_count, so this leaves about 50 cells, while 100 bytes and
    // their count need 101. The refusal must leave heap_ptr where it was.
    heap_ptr = mem_count + 50;  // room for fewer than the 101 cells needed
    int32_t heap_before = heap_ptr;
    push_str(dir_ / "s.bin");
    std::string err = run(OP_FBIN);
    EXPECT_EQ(top(), -1);
    EXPECT_EQ(heap_ptr, heap_before);
    EXPECT_NE(err.find("[MAP]"), std::string::npos) << err;
}

TEST_F(FileFamily, WriteAppendReadExistsRemove) {
    std::string path = dir_ / "w.txt";
    push_str(path);
    push_str("hello");
    run(OP_FILE_WRITE);
    EXPECT_EQ(top(), 1);
    push_str(path);
    push_str(" world");
    run(OP_FILE_APPEND);
    EXPECT_EQ(top(), 1);
    EXPECT_EQ(read_text(path), "hello world");
    push_str(path);
    run(OP_FILE_READ);
    EXPECT_EQ(top_string(), "hello world");
    push_str(path);
    run(OP_FILE_EXISTS);
    EXPECT_EQ(top(), 1);
    push_str(path);
    // Creating over an existing file succeeds and empties it.
    run(OP_CREATE);
    EXPECT_EQ(top(), 1);
    EXPECT_EQ(read_text(path), "");
    push_str(path);
    run(OP_RM);
    EXPECT_EQ(top(), 1);
    push_str(path);
    run(OP_FILE_EXISTS);
    EXPECT_EQ(top(), -1);
    push_str(path);
    run(OP_RM);
    EXPECT_EQ(top(), -1);
}

struct FailedWriteCase {
    const char* name;
    int32_t op;
};

class FailedWrites : public FileFamily, public ::testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedWrites, ToAFullDeviceGiveMinusOne) {
    // Opening /dev/full works and writing to it fails with ENOSPC, so the opcode has to notice an
    // error that comes only with the write or the flush.
    push_str("/dev/full");
    push_str(std::string(10000, 'x'));
    run(GetParam().op);
    EXPECT_EQ(top(), -1);
}

INSTANTIATE_TEST_SUITE_P(Writes, FailedWrites,
                         ::testing::Values(FailedWriteCase{"FileWrite", OP_FILE_WRITE},
                                           FailedWriteCase{"FileAppend", OP_FILE_APPEND}),
                         [](const ::testing::TestParamInfo<FailedWriteCase>& i) { return std::string(i.param.name); });

// FILE_WRITE that runs out of room gives -1 and the file keeps its old
// content; one that succeeds keeps the file's permissions.
TEST_F(FileFamily, FileWriteKeepsTheOldFileWhenTheDiskFills) {
    const std::string path = dir_ / "keep.txt";
    write_text(path, "old content");
    // A mode unlike the usual 0644 or 0600, so that a new file put in the old one's place would
    // give itself away if its mode were not carried over.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    {
        // The inner braces end the limit before the file is read back and before the second write,
        // which has to succeed.
        FileSizeLimit limit(2048);
        ASSERT_TRUE(limit.ok());
        push_str(path);
        push_str(std::string(10000, 'z'));
        run(OP_FILE_WRITE);
    }
    EXPECT_EQ(top(), -1);
    EXPECT_EQ(read_text(path), "old content");
    push_str(path);
    push_str("new");
    run(OP_FILE_WRITE);
    EXPECT_EQ(top(), 1);
    EXPECT_EQ(read_text(path), "new");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// FILE_APPEND that runs out of room gives -1 and takes its part back: the
// file ends where it ended before.
TEST_F(FileFamily, FailedAppendLeavesNoPieceBehind) {
    const std::string path = dir_ / "log.txt";
    const std::string before(1000, 'a');
    write_text(path, before);
    {
        // With 1000 bytes present, 1048 more fit below the limit, so part of the 10000 can reach
        // the file before the failure and must then be removed.
        FileSizeLimit limit(2048);
        ASSERT_TRUE(limit.ok());
        push_str(path);
        push_str(std::string(10000, 'z'));
        run(OP_FILE_APPEND);
    }
    EXPECT_EQ(top(), -1);
    EXPECT_EQ(read_text(path), before);
}

// POSIX rename() silently replaces an existing target, so the refusal has to come from the opcodes
// themselves. Removing dst at the end of each round gives the second opcode the same start.
TEST_F(FileFamily, MoveNeverReplaces) {
    for (int32_t op : {OP_MV, OP_RENAME}) {
        std::string src = dir_ / "src", dst = dir_ / "dst";
        write_text(src, "new");
        write_text(dst, "old");
        push_str(src);
        push_str(dst);
        run(op);
        EXPECT_EQ(top(), -1) << op;
        EXPECT_EQ(read_text(src), "new");
        EXPECT_EQ(read_text(dst), "old");
        unlink(dst.c_str());
        push_str(src);
        push_str(dst);
        run(op);
        EXPECT_EQ(top(), 1) << op;
        EXPECT_FALSE(path_exists(src));
        EXPECT_EQ(read_text(dst), "new");
        unlink(dst.c_str());
    }
}

struct CopyCase {
    const char* name;
    std::string dst;  // "" = a fresh file in the scratch folder
    int32_t result;
};

class Copy : public FileFamily, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(Copy, CopiesOrFails) {
    std::string src = dir_ / "src";
    std::string data(10000, 'q');
    write_text(src, data);
    // The parameters are built before any fixture exists, so they cannot name the scratch folder;
    // the empty string is resolved here instead.
    std::string dst = GetParam().dst.empty() ? dir_ / "copy" : GetParam().dst;
    push_str(src);
    push_str(dst);
    run(OP_CP);
    EXPECT_EQ(top(), GetParam().result);
    if (GetParam().result == 1) {
        EXPECT_EQ(read_text(dst), data);
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, Copy,
                         ::testing::Values(CopyCase{"Fresh", "", 1},
                                           CopyCase{"MissingFolder", "/nonexistent_vantel_dir/x", -1},
                                           CopyCase{"FullDevice", "/dev/full", -1}),
                         [](const ::testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

// A copy onto its own source (by its name, another spelling of it or a
// second hard link) is a failure, and the source keeps its bytes.
TEST_F(FileFamily, CopyOntoItselfKeepsTheFile) {
    const std::string src = dir_ / "src", alias = dir_ / "alias";
    const std::string data(10000, 'q');
    write_text(src, data);
    // The alias shares the inode but not the name, so comparing paths would miss it. Opening such
    // a destination with truncation would empty the source before a byte was read.
    ASSERT_EQ(link(src.c_str(), alias.c_str()), 0);
    for (const std::string& dst : {src, dir_ / "./src", alias}) {
        SCOPED_TRACE(dst);
        push_str(src);
        push_str(dst);
        run(OP_CP);
        EXPECT_EQ(top(), -1);
        EXPECT_EQ(read_text(src), data);
    }
}

TEST_F(FileFamily, DescriptorOpcodes) {
    std::string path = dir_ / "fd.txt";
    write_text(path, "abcdefgh");
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Starting at 5 tells the readings of whence apart: offset 2 from the start gives 2, from the
    // current position 7, from the end of the 8 bytes 10.
    ASSERT_EQ(lseek(fd, 5, SEEK_SET), 5);
    // whence 7 counts from the start
    push_int(fd);
    push_int(2);
    push_int(7);
    run(OP_FSEEK);
    EXPECT_EQ(top(), 1);
    push_int(fd);
    run(OP_FTELL);
    EXPECT_EQ(top(), 2);
    push_int(fd);
    push_int(-1);
    // Whence 2 is SEEK_END, so offset -1 lands on 8 - 1 = 7.
    push_int(2);
    run(OP_FSEEK);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 7);
    push_int(fd);
    push_int(3);
    run(OP_FTRUNC);
    EXPECT_EQ(top(), 1);
    EXPECT_EQ(read_text(path), "abc");
    push_int(fd);
    run(OP_FSYNC);
    EXPECT_EQ(top(), 1);
    push_int(fd);
    push_int(0);
    run(OP_FLOCK);
    EXPECT_EQ(top(), 1);
    close(fd);
    // A negative descriptor is refused; operands below it are what each opcode pops after fd.
    struct Negative {
        int32_t op;
        // Operands pushed above the descriptor. All of them must be popped even on refusal:
        // OP_FSEEK takes three and pushes one, which leaves sp at 1.
        int after_fd;
    };
    for (Negative n : {Negative{OP_FTELL, 0}, Negative{OP_FSEEK, 2}, Negative{OP_FTRUNC, 1}, Negative{OP_FLOCK, 1}}) {
        sp = 0;
        push_int(-1);
        for (int k = 0; k < n.after_fd; ++k) push_int(0);
        run(n.op);
        EXPECT_EQ(top(), -1) << n.op;
        EXPECT_EQ(sp, 1) << n.op;
    }
}

TEST_F(FileFamily, FixedAnswers) {
    push_int(9);
    run(OP_FENC);
    EXPECT_EQ(top(), 0);
    push_int(1);
    push_int(2);
    run(OP_MOUNT);
    EXPECT_EQ(top(), -1);
    // OP_MOUNT pops two and pushes one, taking the depth from 3 to 2; OP_UMOUNT pops one and
    // pushes one, so it stays at 2.
    EXPECT_EQ(sp, 2);
    run(OP_UMOUNT);
    EXPECT_EQ(top(), -1);
    EXPECT_EQ(sp, 2);
}

TEST_F(FileFamily, PathsAndDirectories) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The path is resolved by its text alone, so its folders need not exist. In the next case the
    // second ".." is already at the root and has no effect, and the trailing slash is dropped.
    push_str("a/./b/../c");
    run(OP_PATH);
    EXPECT_EQ(top_string(), std::string(cwd) + "/a/c");
    push_str("/x/../../y/");
    run(OP_PATH);
    EXPECT_EQ(top_string(), "/y");
    std::string too_long = "/" + std::string(300, 'p');
    push_str(too_long);
    int32_t h = top();
    run(OP_PATH);
    EXPECT_EQ(top(), h);  // the operand comes back unchanged

    run(OP_GETCWD);
    EXPECT_EQ(top_string(), cwd);

    std::string d = dir_ / "made";
    push_str(d);
    run(OP_MKDIR);
    EXPECT_EQ(top(), 1);
    push_str(d);
    run(OP_MKDIR);
    EXPECT_EQ(top(), -1);
    // A path beyond the 255-byte room is refused, never cut to another folder.
    push_str(dir_ / std::string(300, 'm'));
    run(OP_MKDIR);
    EXPECT_EQ(top(), -1);
}

TEST_F(FileFamily, DiskUsage) {
    std::string path = dir_ / "u.bin";
    write_text(path, std::string(1234, 'u'));
    push_str(path);
    run(OP_DISK_USAGE);
    EXPECT_EQ(top(), 1234);
    push_str(dir_ / "none");
    run(OP_DISK_USAGE);
    EXPECT_EQ(top(), 0);
    // 3LL << 30 is 3221225472, above the int32 maximum. Such a size answers 0, the same as a
    // missing file, so 0 does not tell the two apart. The LL keeps the shift itself from
    // overflowing int.
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_EQ(ftruncate(fd, 3LL << 30), 0);  // sparse, beyond int32
    close(fd);
    push_str(path);
    run(OP_DISK_USAGE);
    EXPECT_EQ(top(), 0);
}

TEST_F(FileFamily, ListRefusesUnsafePathsWithoutRunningAnything) {
    std::string marker = stubs_ / "ran";
    write_stub(stubs_.path(), "ls", "touch '" + marker + "'\nexec /bin/ls \"$@\"");
    // The stub comes first but the saved PATH stays behind it, because the stub calls touch.
    setenv("PATH", (stubs_.path() + ":" + saved_path_).c_str(), 1);
    for (const char* bad : {"a;b", "-l", "x'y", "$HOME", "a\nb"}) {
        push_str(bad);
        run(OP_LS);
        EXPECT_EQ(top(), -1) << bad;
    }
    EXPECT_FALSE(path_exists(marker));

    push_str(dir_ / "missing_folder");
    run(OP_LS);
    EXPECT_EQ(top_string(), "");
    // Shows that OP_LS really reaches the stub, without which the missing marker above would prove
    // nothing. A missing folder gives an empty string, not -1.
    EXPECT_TRUE(path_exists(marker));

    write_text(dir_ / "one.txt", "");
    push_str(dir_.path());
    run(OP_LS);
    EXPECT_EQ(top_string(), "one.txt\n");
}

TEST_F(FileFamily, PasteReadsTheClipboardTool) {
    stubs_only();
    push_int(0);
    run(OP_PASTE);
    EXPECT_EQ(top(), -1);  // no xclip at all
    // Prints only when the arguments match exactly; otherwise the test fails and the stub exits
    // non-zero with no output.
    write_stub(stubs_.path(), "xclip", "[ \"$*\" = '-selection clipboard -o' ] && printf 'clip text'");
    run(OP_PASTE);
    EXPECT_EQ(top_string(), "clip text");
}

TEST_F(FileFamily, DiskFreeInMiB) {
    stubs_only();
    write_stub(stubs_.path(), "df",
               "printf 'Filesystem 1K-blocks Used Available Use%% Mounted on\\n/dev/x 100 10 2048000 1%% /\\n'");
    push_int(0);
    run(OP_DISK_FREE);
    // The Available column counts 1K blocks: 2048000 / 1024 = 2000.
    EXPECT_EQ(top(), 2000);
    EXPECT_EQ(sp, 1);
    // A failing df answers 0, unlike the -1 that OP_PASTE gives without its tool.
    write_stub(stubs_.path(), "df", "exit 1");
    run(OP_DISK_FREE);
    EXPECT_EQ(top(), 0);
}

TEST(VmFileTable, OpenerAndCloserRules) {
    file_handles_init();
    EXPECT_EQ(file_handle_get(0), stdin);
    EXPECT_EQ(file_handle_get(1), stdout);
    EXPECT_EQ(file_handle_get(32), nullptr);
    std::vector<int> got;
    // Entries 2 to 15 make 14 free places, so the fifteenth file is turned away.
    for (int i = 0; i < 15; ++i) {
        FILE* f = tmpfile();
        int idx = file_handle_put(f);
        // A refused stream still belongs to the caller, which has to close it.
        if (idx < 0) fclose(f);
        got.push_back(idx);
    }
    EXPECT_EQ(got.front(), 2);
    EXPECT_EQ(got[13], 15);
    EXPECT_EQ(got[14], -1);  // entries 16..31 are never handed out
    EXPECT_EQ(file_handle_close(1), -1);
    EXPECT_EQ(file_handle_close(32), -1);
    for (int i = 2; i < 16; ++i) EXPECT_EQ(file_handle_close(i), 1);
    // A closed entry is empty, so closing it a second time is refused.
    EXPECT_EQ(file_handle_close(2), -1);
}

}  // namespace
