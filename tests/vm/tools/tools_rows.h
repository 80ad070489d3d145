// Rows for the application-tool opcodes: programs run through the shared
// fixture, temporary folders, and stub programs standing in for the host's
// interpreters and tools (each records the argv it was given).
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "tests/vm/program_fixture.h"

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vm_tools_XXXXXX";
        const char* p = mkdtemp(tmpl);
        path_ = p != nullptr ? p : "";
    }
    ~TempDir() {
        if (!path_.empty()) std::system(("rm -rf '" + path_ + "'").c_str());
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A stub program `name` in dir: appends its arguments, each as [arg], and a
// line feed to dir/name.args, then runs `body` (sh text; $D is the folder).
inline void write_stub(const TempDir& dir, const std::string& name, const std::string& body) {
    const std::string path = dir / name;
    write_file(path, "#!/bin/sh\nD='" + dir.path() + "'\nprintf '[%s]' \"$@\" >> \"$D/" + name +
                         ".args\"\necho >> \"$D/" + name + ".args\"\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

// PATH with the stubs first and the basic tools (ls, wc, head, rm) after.
inline std::string stub_path(const TempDir& dir) { return dir.path() + ":/usr/bin:/bin"; }

// A row: program items and the stack as ProgramResult::shown prints it.
struct ShownRow {
    std::string name;
    std::vector<ProgItem> items;
    std::vector<std::string> shown;
};
inline void PrintTo(const ShownRow& row, std::ostream* os) { *os << row.name; }
inline std::string shown_row_name(const testing::TestParamInfo<ShownRow>& info) { return info.param.name; }

inline void expect_shown_row(const ShownRow& row) {
    const ProgramResult r = run_program(ProgramSpec(row.items));
    EXPECT_EQ(r.shown, row.shown) << "stderr:\n" << r.err;
}

// Contents of cells after a run, as integers.
inline std::vector<int32_t> cell_ints(const ProgramResult& r) {
    std::vector<int32_t> out;
    for (const Cube& c : r.cells) out.push_back(cube_to_int(&c));
    return out;
}

inline std::vector<std::string> cell_shown(const ProgramResult& r) {
    std::vector<std::string> out;
    for (const Cube& c : r.cells) out.push_back(show_cube(c));
    return out;
}
