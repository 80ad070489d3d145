// Shared by the program-road tests: temporary folders, files, stub programs on
// PATH, and running the built vantelc as a child process.
#pragma once
#include <string>
#include <vector>

// A fresh folder under /tmp, removed with everything in it by the destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_text(const std::string& path);
void write_text(const std::string& path, const std::string& text);
bool path_exists(const std::string& path);

// Writes an executable /bin/sh script `name` into dir.
void write_stub(const std::string& dir, const std::string& name, const std::string& body);

struct ChildRun {
    int status = -1;  // exit status, -1 when the child did not exit normally
    std::string out, err;
};

struct ChildOptions {
    std::string cwd;               // empty: inherited
    std::string input;             // written to the child's standard input
    std::vector<std::string> env;  // NAME=value added or replacing; "NAME" alone removes it
    // Where standard output goes instead of being collected: a file opened
    // for writing (a device such as /dev/full), or, with out_unread, a pipe
    // nobody reads (its reader has gone before the child starts).
    std::string out_file;
    bool out_unread = false;
};

// Runs exe with args and waits.
ChildRun run_child(const std::string& exe, const std::vector<std::string>& args, const ChildOptions& opt = {});

int count_of(const std::string& text, const std::string& needle);
