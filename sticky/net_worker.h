// The program's network work runs on one worker thread, one job at a time in
// the order given, so the notes, the tray and the quit signals never wait
// for a server. Each job has two halves: the work, which may only make
// requests (no note, window or global of the program), and the done part,
// which runs afterwards on the window's thread and applies the result.
#pragma once

#include <functional>

#include "sticky/job_thread.h"

class NetWorker {
public:
    // post hands a function over to the window's thread; it is called from
    // the worker thread.
    using Post = JobThread::Post;
    explicit NetWorker(Post post) : jobs_(std::move(post)) {}
    ~NetWorker() { stop(); }
    NetWorker(const NetWorker&) = delete;
    NetWorker& operator=(const NetWorker&) = delete;

    void submit(std::function<void()> work, std::function<void()> done) {
        jobs_.submit(std::move(work), std::move(done));
    }
    // The program is quitting: the request under way ends at once, queued
    // jobs are dropped, and no done part runs any more. From the window's
    // thread.
    void abort();
    // abort, then waits for the thread to end.
    void stop();

private:
    JobThread jobs_;
};

// Makes worker the one net_run uses (null: none). Gives the previous one.
NetWorker* net_worker_install(NetWorker* worker);
// Runs work on the installed worker and done on the window's thread
// afterwards. Without a worker, or inside a NetInline scope, both run at
// once on the calling thread.
void net_run(std::function<void()> work, std::function<void()> done);
// Ends the request under way and drops the queued ones (quitting); nothing
// without a worker, where no request can be under way meanwhile.
void net_abort();

// While one exists on a thread, net_run runs inline there: the synchronous
// forms of the operations (self-test, tests) build on the same code.
class NetInline {
public:
    NetInline();
    ~NetInline();
    NetInline(const NetInline&) = delete;
    NetInline& operator=(const NetInline&) = delete;
};
