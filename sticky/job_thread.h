// One thread that runs jobs one at a time, in the order given, for the
// program's single window thread: each job's work runs on the thread and
// its done part afterwards on the window's thread, through post. Both the
// network requests and the flushing of note files use one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class JobThread {
public:
    // post hands a function over to the window's thread; it is called from
    // the job thread.
    using Post = std::function<void(std::function<void()>)>;
    explicit JobThread(Post post);
    ~JobThread();
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    // done may be empty: then nothing is handed to the window's thread.
    void submit(std::function<void()> work, std::function<void()> done);
    // Queued jobs are dropped, none is taken any more, and no done part runs
    // any more (the one under way finishes its work). From the window's
    // thread.
    void cancel();
    // cancel, then waits for the thread to end.
    void stop();

private:
    struct Job {
        std::function<void()> work, done;
    };
    void loop();

    Post post_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::shared_ptr<std::atomic<bool>> alive_;
    std::thread thread_;
};
