/*
 * Gives each test a throwaway home and a local memo server, and steers the program to both through
 * environment variables. SetUp builds this and resets the global state; TearDown resets that again
 * and deletes the folder. The variables stay set afterwards, so the next SetUp overwrites or
 * unsets them. The free functions read, write and inspect files and find an unused port.
 */
#include "tests/sticky/sticky_fixture.h"

#include <arpa/inet.h>
#include <ftw.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sticky/accounts.h"
#include "sticky/clock.h"
#include "sticky/cloud_sync.h"
#include "sticky/notes.h"

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

}  // namespace

void StickyTest::SetUp() {
    char tmpl[] = "/tmp/vantel-sticky-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("HOME", root_.c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    // The instance lock lives in the runtime folder: a private one here.
    mkdir((root_ + "/run").c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", (root_ + "/run").c_str(), 1);
    // Proxy settings inherited from the shell, or left by an earlier test, could divert requests
    // meant for the fake server.
    for (const char* v : {"https_proxy", "http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy", "no_proxy"})
        unsetenv(v);
    ASSERT_TRUE(server_.start());
    setenv("VANTEL_MEMO_HOST", "127.0.0.1", 1);
    setenv("VANTEL_MEMO_PORT", std::to_string(server_.port()).c_str(), 1);
    setenv("VANTEL_MEMO_PLAIN", "1", 1);
    notes_reset();
    accounts_reset();
    sync_reset();
    sticky_clock_reset();
    note_host_install(&host_);
}

void StickyTest::TearDown() {
    // host_ dies with the fixture, so the global pointer to it must go first.
    note_host_install(nullptr);
    server_.stop();
    sticky_clock_reset();
    notes_reset();
    accounts_reset();
    sync_reset();
    // FTW_DEPTH visits a folder's contents before the folder, which must be empty to be removed;
    // FTW_PHYS keeps the walk from following symlinks out of root_.
    if (!root_.empty()) nftw(root_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string StickyTest::data_dir() const { return root_ + "/data/VantelSticky"; }
std::string StickyTest::config_dir() const { return root_ + "/config/VantelSticky"; }

void StickyTest::point_at_closed_port() { setenv("VANTEL_MEMO_PORT", std::to_string(closed_port()).c_str(), 1); }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

int file_mode(const std::string& path) {
    struct stat st;
    // lstat reports a symlink itself, not its target.
    if (lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the kernel choose a free port, which getsockname then reads back.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}
