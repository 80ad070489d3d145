/*
 * Runs queued work on one thread and hands each follow-up to another thread through post_. The
 * queue and the stop flag are guarded by mu_, while a separate shared flag silences follow-ups
 * already handed over when cancel comes.
 */
#include "sticky/job_thread.h"

JobThread::JobThread(Post post) : post_(std::move(post)), alive_(std::make_shared<std::atomic<bool>>(true)) {
    thread_ = std::thread([this] { loop(); });
}

JobThread::~JobThread() { stop(); }

void JobThread::submit(std::function<void()> work, std::function<void()> done) {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_) return;
    jobs_.push_back({std::move(work), std::move(done)});
    cv_.notify_one();
}

void JobThread::cancel() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
        jobs_.clear();
        cv_.notify_one();
    }
    *alive_ = false;
}

void JobThread::stop() {
    cancel();
    // The joinable test lets the destructor call this again after an explicit stop.
    if (thread_.joinable()) thread_.join();
}

void JobThread::loop() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mu_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs without the lock, so submit never waits for a job's work.
        if (job.work) job.work();
        // A job without a done part (closing a file) wakes the window's
        // thread for nothing.
        if (!job.done) continue;
        // The posted function may run after this object is gone, so it holds the shared flag and
        // not this.
        std::shared_ptr<std::atomic<bool>> alive = alive_;
        std::function<void()> done = std::move(job.done);
        post_([alive, done] {
            if (*alive && done) done();
        });
    }
}
