// Flushing note files to the disk on a thread of its own. An edit is in the
// note's file at once (written and renamed, not flushed); making that
// durable (fsync of the file and of its folder) waits for the disk, which a
// busy machine or a slow disk stretches to tenths of a second, and the
// main loop must not wait with it: the keys typed meanwhile would. Jobs run
// one at a time in the order given; each result comes back on the window's
// thread.
#pragma once

#include <functional>
#include <string>

#include "sticky/job_thread.h"

class FlushWorker {
public:
    // post hands a function to the window's thread (called from the worker).
    explicit FlushWorker(JobThread::Post post) : jobs_(post), closer_(post) {}
    FlushWorker(const FlushWorker&) = delete;
    FlushWorker& operator=(const FlushWorker&) = delete;

    // Flushes the file at path and the folder that holds it; done gets the
    // outcome on the window's thread ("" when it is on the disk, else why
    // not).
    void flush(std::string path, std::function<void(const std::string& error)> done);
    // Runs work on the worker, after the jobs given before it; done follows
    // on the window's thread.
    void run(std::function<void()> work, std::function<void()> done) { jobs_.submit(std::move(work), std::move(done)); }
    // Closes fd on a thread of its own, from any thread. The last close of a
    // file that was replaced frees its blocks, which on a disk mounted with
    // discard waits for the disk to trim them, tenths of a second when it is
    // busy: the writes and flushes queued meanwhile must not wait with it.
    void close_later(int fd);
    // Drops the queued jobs, waits for the one under way and ends the
    // threads; no result comes back any more. The files still waiting to be
    // closed are closed then.
    void stop() {
        jobs_.stop();
        closer_.stop();
    }

private:
    JobThread jobs_;
    JobThread closer_;
};

// Flushes path and its folder on the calling thread: "" when both are on
// the disk, else why not.
std::string flush_file_and_folder(const std::string& path);
