// What the sticky-notes benches share: spinning processes that keep every
// core busy, starting the program at the normal priority, a perf profile of
// it, a count of its windows and medians.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sticky_bench {

using Clock = std::chrono::steady_clock;

inline double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// One busy process per core, for as long as the object lives.
class Spinners {
public:
    explicit Spinners(int n);
    ~Spinners();

private:
    std::vector<pid_t> pids_;
};

// Counts the viewable top-level windows of one process on a connection of
// its own, every 100 ms, so that the keys never wait for it. A window
// manager's client list is used when one runs, else the root window's
// children; a window once counted is not asked about again, so each new
// window costs the X server two requests in all.
class WindowCounter {
public:
    explicit WindowCounter(pid_t pid) : pid_(pid), thread_([this] { run(); }) {}
    ~WindowCounter() {
        stop_ = true;
        thread_.join();
    }
    int count() const { return count_; }
    Window first() const { return first_; }
    // The windows counted so far, in the order they were found.
    std::vector<Window> windows() const {
        std::lock_guard<std::mutex> lock(mu_);
        return found_;
    }

private:
    void run();

    pid_t pid_;
    std::atomic<int> count_{0};
    std::atomic<Window> first_{0};
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::vector<Window> found_;
    std::thread thread_;
};

std::string read_all(const std::string& path);

// Starts argv at the normal priority (the bench may run above it), its
// standard error appended to err ("" keeps the bench's); -1 when it fails.
pid_t spawn_normal(const std::vector<std::string>& args, const std::string& err);

// perf record of pid into path (call graphs), until stop_perf.
pid_t start_perf(pid_t pid, const std::string& path);
void stop_perf(pid_t perf);

// CPU time (user and system) the process has used so far, in seconds; -1
// when it cannot be read.
double process_cpu_s(pid_t pid);

double median(std::vector<double> v);

}  // namespace sticky_bench
