/*
 * Runs a program as a child process with chosen arguments, environment, folder and streams, and
 * supplies the scratch folders and small files its tests need. run_child wires up pipes, spawns
 * the child, then serves input and outputs from one poll loop. Only when the collected outputs
 * have ended does it wait for the exit status, so a child with much to say cannot block against a
 * waiting parent.
 */
#include "tests/toolchain/support/tool_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

ScratchDir::ScratchDir() {
    char tmpl[] = "/tmp/vantel_tool_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool path_exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void write_stub(const std::string& dir, const std::string& name, const std::string& body) {
    std::string path = dir + "/" + name;
    write_text(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
}

namespace {

// Starts from this process's environment and applies the changes in order, so a later change to
// the same name wins.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (const std::string& c : changes) {
        std::string name = c.substr(0, c.find('='));
        // Comparing up to and including the "=" keeps a change to PATH from removing PATHEXT.
        std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
        if (c.find('=') != std::string::npos) env.push_back(c);
    }
    return env;
}

}  // namespace

ChildRun run_child(const std::string& exe, const std::vector<std::string>& args, const ChildOptions& opt) {
    ChildRun r;
    signal(SIGPIPE, SIG_IGN);  // a child that stops reading must not end the test
    int in_p[2], out_p[2], err_p[2];
    // Close-on-exec leaves the child only the copies made by dup2. If it kept the write end of its
    // own input, it would never see that input end.
    if (pipe2(in_p, O_CLOEXEC) || pipe2(out_p, O_CLOEXEC) || pipe2(err_p, O_CLOEXEC)) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in_p[0], 0);
    if (!opt.out_file.empty()) {
        posix_spawn_file_actions_addopen(&fa, 1, opt.out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else {
        posix_spawn_file_actions_adddup2(&fa, out_p[1], 1);
    }
    posix_spawn_file_actions_adddup2(&fa, err_p[1], 2);
    if (!opt.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, opt.cwd.c_str());
    std::vector<std::string> argv_s{exe};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer into argv_s, which must not grow or go away before the spawn.
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s = child_environment(opt.env);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    const bool collect_out = opt.out_file.empty() && !opt.out_unread;
    bool out_open = collect_out, err_open = true;
    // Closed before the spawn, so with out_unread the child's first write already finds no reader.
    if (!collect_out) close(out_p[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its copies of the child's ends, or reads below would never report end
    // of file.
    close(in_p[0]);
    close(out_p[1]);
    close(err_p[1]);
    if (rc != 0) {
        close(in_p[1]);
        if (collect_out) close(out_p[0]);
        close(err_p[0]);
        return r;
    }
    // Feed the input and collect both outputs without letting any pipe fill up.
    size_t fed = 0;
    int in_fd = in_p[1];
    if (opt.input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large input could stall here while the child stalls on a full
        // output pipe.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_p[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_p[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int k = 0; k < n; ++k) {
            if (!fds[k].revents) continue;
            if (fds[k].fd == in_fd) {
                ssize_t w = write(in_fd, opt.input.data() + fed, opt.input.size() - fed);
                if (w > 0) fed += static_cast<size_t>(w);
                // A failed write, as when the child has closed its input, drops the rest of the
                // input.
                if (w < 0 || fed == opt.input.size()) {
                    close(in_fd);
                    in_fd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[k].fd, buf, sizeof buf);
            bool is_out = fds[k].fd == out_p[0];
            if (got <= 0) {
                (is_out ? out_open : err_open) = false;
            } else {
                (is_out ? r.out : r.err).append(buf, static_cast<size_t>(got));
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    if (collect_out) close(out_p[0]);
    close(err_p[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal gives -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    // Matches do not overlap: "aa" occurs once in "aaa". The needle must not be empty, or the
    // search would never advance.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}
