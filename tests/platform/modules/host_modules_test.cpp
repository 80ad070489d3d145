// vantelc maps the window, text and TLS libraries only for programs that use
// them, and a program whose library is missing gets the opcode's failure
// value and one line saying which library it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/cube.h"
#include "tests/services/net/net_test_support.h"
#include "tests/toolchain/support/tool_test_support.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

namespace {

namespace fs = std::filesystem;

const std::string kVantelc = VANTELC_PATH;

// Libraries only window, text and TLS work needs, and the modules behind them.
const char* const kHostObjects[] = {"libX11.so",        "libxcb.so",    "libXext.so",   "libfreetype.so",
                                    "libfontconfig.so", "libssl.so",    "libcrypto.so", "vantel-window.so",
                                    "vantel-text.so",   "vantel-tls.so"};

constexpr int32_t kScratchCell = 100;

// A program as KELU text, cube by cube.
class Program {
public:
    Program& num(int32_t v) {
        Cube c;
        return put(*int_to_cube(&c, v));
    }
    Program& op(int32_t opcode) {
        Cube c;
        if (opcode < CUBE_OPCODE_LIMIT) return put(*opcode_to_cube(&c, opcode));
        num(opcode);
        return put(*opcode_to_cube(&c, OP_MACRO));
    }
    // Leaves a string on the stack, built in cells from kScratchCell up.
    Program& str(const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i)
            num(static_cast<unsigned char>(s[i])).num(kScratchCell + static_cast<int32_t>(i)).op(OP_STORE);
        return num(static_cast<int32_t>(s.size())).num(kScratchCell).op(OP_STR_NEW);
    }
    void save(const std::string& path) const { write_text(path, text_); }

private:
    Program& put(const Cube& c) {
        char letters[28];
        kelu_cube_letters(&c, letters);
        text_.append(letters, sizeof letters).push_back('\n');
        return *this;
    }
    std::string text_;
};

// Objects the dynamic loader opened, from its LD_DEBUG=files trace.
std::vector<std::string> opened(const std::string& trace) {
    std::vector<std::string> out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find("file=");
        if (at == std::string::npos) continue;
        const size_t end = line.find_first_of(" \t[", at);
        out.push_back(line.substr(at + 5, end - at - 5));
    }
    return out;
}

std::vector<std::string> host_objects_in(const std::vector<std::string>& objects) {
    std::vector<std::string> found;
    for (const std::string& o : objects)
        for (const char* lib : kHostObjects)
            if (o.find(lib) != std::string::npos) found.push_back(o);
    return found;
}

class HostModules : public ::testing::Test {
protected:
    ChildRun vantelc(const std::vector<std::string>& args, std::vector<std::string> env = {},
                     const std::string& exe = kVantelc) {
        ChildOptions opt;
        opt.cwd = dir_.path();
        opt.env = std::move(env);
        opt.env.push_back("VANTEL_SEED=5");
        return run_child(exe, args, opt);
    }
    // A TLS server on 127.0.0.1 for "localhost", trusted through SSL_CERT_FILE.
    std::string trust() const { return "SSL_CERT_FILE=" + pki_.ca_file(); }
    // Connects to the port and leaves the slot (or -1) on the stack.
    void write_connect_program(int port) {
        Program().str("localhost").num(port).op(OP_TLS_CONNECT).op(OP_HALT).save(dir_ / "tls.kelu");
    }

    ScratchDir dir_;
    nettest::TestPki pki_;
};

TEST_F(HostModules, ComputingProgramsOpenNoHostLibrary) {
    write_text(dir_ / "sum.asm", "1 2 ADD\nHALT\n");
    Program().num(1).num(2).op(OP_ADD).op(OP_HALT).save(dir_ / "sum.kelu");
    const std::vector<std::vector<std::string>> commands = {
        {"run", "sum.kelu"}, {"compile", "sum.asm", "out.kelu"}, {"exec", "sum.asm"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const ChildRun r = vantelc(args, {"LD_DEBUG=files"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> objects = opened(r.err);
        // The trace is there at all: the C library is always opened.
        ASSERT_FALSE(objects.empty()) << r.err;
        EXPECT_EQ(host_objects_in(objects), std::vector<std::string>{});
        if (args[0] == "run") {
            EXPECT_EQ(count_of(r.err, "스택: [3]"), 1) << r.err;
        }
    }
}

TEST_F(HostModules, ComputingProgramsMapOnlyTheCLibraries) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtimes are mapped too";
#else
    // The dynamic loader itself is not in the trace; with it these make the
    // four objects of a start-up. LAPACK, its BLAS and Fortran runtime, and
    // the shared C++ runtime are none of them.
    const std::vector<std::string> want = {"libc.so.6", "libgcc_s.so.1", "libm.so.6"};
    write_text(dir_ / "sum.asm", "1 2 ADD\nHALT\n");
    Program().num(1).num(2).op(OP_ADD).op(OP_HALT).save(dir_ / "sum.kelu");
    const std::vector<std::vector<std::string>> commands = {
        {"run", "sum.kelu"}, {"compile", "sum.asm", "out.kelu"}, {"exec", "sum.asm"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        const ChildRun r = vantelc(args, {"LD_DEBUG=files"});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> objects = opened(r.err);
        for (std::string& o : objects) o = fs::path(o).filename().string();
        std::sort(objects.begin(), objects.end());
        objects.erase(std::unique(objects.begin(), objects.end()), objects.end());
        EXPECT_EQ(objects, want) << r.err;
    }
#endif
}

TEST_F(HostModules, TlsProgramOpensOpenSslOnUseAndConnects) {
    X509* cert = pki_.issue("localhost", false);
    nettest::TlsServer server(cert, pki_.server_key(), [](SSL*) {});
    write_connect_program(server.port());
    const ChildRun r = vantelc({"run", "tls.kelu"}, {"LD_DEBUG=files", trust()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(count_of(r.err, "스택: [0]"), 1) << r.err;
    // The client can finish before the server's thread has counted the
    // handshake it completed: wait for the count (the bound guards a hang).
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (server.handshakes() == 0 && std::chrono::steady_clock::now() < bound)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(server.handshakes(), 1);
    const std::vector<std::string> found = host_objects_in(opened(r.err));
    const auto has = [&](const char* lib) {
        return std::any_of(found.begin(), found.end(),
                           [&](const std::string& o) { return o.find(lib) != std::string::npos; });
    };
    for (const char* lib : {"vantel-tls.so", "libssl.so", "libcrypto.so"}) EXPECT_TRUE(has(lib)) << lib;
    for (const char* lib : {"vantel-window.so", "libX11.so", "vantel-text.so", "libfreetype.so"})
        EXPECT_FALSE(has(lib)) << lib;
    X509_free(cert);
}

// A copy of vantelc next to a copy of a module whose needed library name is
// changed to one that no system has: the library is "missing".
struct MissingCase {
    const char* module;
    const char* library;  // as the module names it
    const char* absent;   // the same length, not installed anywhere
    std::vector<std::string> args;
    int status;
    const char* result;  // expected on stderr, besides the one line
};

TEST_F(HostModules, MissingLibraryFailsTheOpcodeWithOneLineNamingIt) {
    X509* cert = pki_.issue("localhost", false);
    nettest::TlsServer server(cert, pki_.server_key(), [](SSL*) {});
    write_connect_program(server.port());
    Program().op(OP_HALT).save(dir_ / "empty.kelu");
    const MissingCase cases[] = {
        {"vantel-tls.so", "libssl.so.3", "libssl.so.0", {"run", "tls.kelu"}, 0, "스택: [-1]"},
        {"vantel-window.so", "libX11.so.6", "libX11.so.0", {"--window", "run", "empty.kelu"}, 1, "[Win32]"},
    };
    const std::string exe_dir = fs::path(kVantelc).parent_path();
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.module);
        const std::string bin = dir_ / (std::string("bin-") + c.module);
        fs::create_directory(bin);
        fs::copy_file(kVantelc, bin + "/vantelc");
        std::ifstream in(exe_dir + "/" + c.module, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t renamed = 0;
        for (size_t at = bytes.find(c.library); at != std::string::npos; at = bytes.find(c.library, at)) {
            bytes.replace(at, std::string(c.absent).size(), c.absent);
            ++renamed;
        }
        ASSERT_GT(renamed, 0u);
        write_text(bin + "/" + c.module, bytes);

        const ChildRun r = vantelc(c.args, {trust(), "DISPLAY=:0"}, bin + "/vantelc");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(count_of(r.err, c.result), 1) << r.err;
        EXPECT_EQ(count_of(r.err, c.absent), 1) << r.err;
        EXPECT_EQ(count_of(r.err, "사용 불가"), 1) << r.err;
    }
    EXPECT_EQ(server.handshakes(), 0);
    X509_free(cert);
}

// A copied vantelc opens modules only from beside itself: never one of the
// build folder it came from, whatever the program needs.
TEST_F(HostModules, CopiedProgramOpensNothingOfItsBuildFolder) {
    Program().op(OP_HALT).save(dir_ / "empty.kelu");
    const std::string bin = dir_ / "bin";
    fs::create_directory(bin);
    fs::copy_file(kVantelc, bin + "/vantelc");
    const std::string build_dir = fs::path(kVantelc).parent_path().parent_path();
    const ChildRun r = vantelc({"--window", "run", "empty.kelu"}, {"LD_DEBUG=files", "DISPLAY=:0", "VANTEL_MODULE_DIR"},
                               bin + "/vantelc");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(count_of(r.err, "vantel-window.so not found"), 1) << r.err;
    for (const std::string& o : opened(r.err)) EXPECT_EQ(o.rfind(build_dir, 0), std::string::npos) << o;
}

// A module that someone other than root or the user could have written is
// refused before it is opened: its constructors never run.
struct UnsafeCase {
    const char* name;
    fs::perms file_perms;
    fs::perms dir_perms;
    bool other_owner;  // the module belongs to another user (needs root to arrange)
    const char* reason;
};

TEST_F(HostModules, ModuleOthersCouldWriteIsNeverOpened) {
    Program().op(OP_HALT).save(dir_ / "empty.kelu");
    const std::string exe_dir = fs::path(kVantelc).parent_path();
    using P = fs::perms;
    const P rx = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec;
    const UnsafeCase cases[] = {
        {"group-writable", rx | P::group_write, rx, false, "is writable by group or others"},
        {"world-writable", rx | P::others_write, rx, false, "is writable by group or others"},
        {"folder world-writable", rx, rx | P::others_write, false, "its folder is writable by others"},
        {"another user's", rx, rx, true, "belongs to another user"},
        {"safe", rx, rx, false, nullptr},
    };
    for (const UnsafeCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.other_owner && geteuid() != 0) {
            std::printf("skipped the case of %s module: giving a file away needs root\n", c.name);
            continue;
        }
        const std::string bin = dir_ / (std::string("bin-") + c.name);
        fs::create_directory(bin);
        fs::copy_file(kVantelc, bin + "/vantelc");
        const std::string module = bin + "/vantel-window.so";
        fs::copy_file(exe_dir + "/vantel-window.so", module);
        fs::permissions(module, c.file_perms);
        if (c.other_owner) {
            ASSERT_EQ(chown(module.c_str(), 65534, 65534), 0);
        }
        fs::permissions(bin, c.dir_perms);

        const ChildRun r = vantelc({"--window", "run", "empty.kelu"},
                                   {"LD_DEBUG=files", "DISPLAY", "VANTEL_MODULE_DIR"}, bin + "/vantelc");
        fs::permissions(bin, P::owner_all);
        EXPECT_EQ(r.status, 1) << r.err;
        const std::vector<std::string> objects = opened(r.err);
        const bool was_opened = std::any_of(objects.begin(), objects.end(), [](const std::string& o) {
            return o.find("vantel-window.so") != std::string::npos;
        });
        if (c.reason == nullptr) {
            EXPECT_TRUE(was_opened) << r.err;
            EXPECT_EQ(count_of(r.err, "DISPLAY is not set"), 1) << r.err;
        } else {
            EXPECT_FALSE(was_opened) << r.err;
            EXPECT_EQ(count_of(r.err, c.reason), 1) << r.err;
            EXPECT_EQ(count_of(r.err, "사용 불가"), 1) << r.err;
        }
    }
}

}  // namespace
