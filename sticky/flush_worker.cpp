#include "sticky/flush_worker.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/fs/durable_file.h"

std::string flush_file_and_folder(const std::string &path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::string("cannot open the file to flush it: ") + std::strerror(errno);
  int rc = fsync(fd);
  int e = errno;
  close(fd);
  if (rc != 0) return std::string("cannot flush the file: ") + std::strerror(e);
  // The rename that put the file there is on the disk once its folder is.
  if (!durable_sync_parent(path)) return std::string("cannot flush its folder: ") + std::strerror(errno);
  return std::string();
}

FlushWorker::FlushWorker(Post post) : post_(std::move(post)), alive_(std::make_shared<bool>(true)) {
  thread_ = std::thread([this] { loop(); });
}

FlushWorker::~FlushWorker() { stop(); }

void FlushWorker::flush(std::string path, std::function<void(const std::string &)> done) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return;
  jobs_.push_back({std::move(path), std::move(done)});
  cv_.notify_one();
}

void FlushWorker::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
    jobs_.clear();
    cv_.notify_one();
  }
  *alive_ = false;
  if (thread_.joinable()) thread_.join();
}

void FlushWorker::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::string error = flush_file_and_folder(job.path);
    std::shared_ptr<bool> alive = alive_;
    auto done = std::move(job.done);
    post_([alive, done, error] {
      if (*alive && done) done(error);
    });
  }
}
