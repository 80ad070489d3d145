#include "sticky/net_worker.h"

#include "platform/http/http_client.h"

namespace {
NetWorker *g_worker = nullptr;
thread_local int g_inline_depth = 0;
}  // namespace

NetWorker::NetWorker(Post post)
    : post_(std::move(post)), alive_(std::make_shared<std::atomic<bool>>(true)) {
  thread_ = std::thread([this] { loop(); });
}

NetWorker::~NetWorker() { stop(); }

void NetWorker::submit(std::function<void()> work, std::function<void()> done) {
  std::lock_guard<std::mutex> lock(mu_);
  if (stopping_) return;
  jobs_.push_back({std::move(work), std::move(done)});
  cv_.notify_one();
}

void NetWorker::abort() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    jobs_.clear();
    cv_.notify_one();
  }
  *alive_ = false;
  http_abort_all();
}

void NetWorker::stop() {
  abort();
  if (thread_.joinable()) thread_.join();
}

void NetWorker::loop() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (job.work) job.work();
    std::shared_ptr<std::atomic<bool>> alive = alive_;
    std::function<void()> done = std::move(job.done);
    post_([alive, done] {
      if (*alive && done) done();
    });
  }
}

NetWorker *net_worker_install(NetWorker *worker) {
  NetWorker *old = g_worker;
  g_worker = worker;
  return old;
}

void net_run(std::function<void()> work, std::function<void()> done) {
  if (g_worker && g_inline_depth == 0) {
    g_worker->submit(std::move(work), std::move(done));
    return;
  }
  if (work) work();
  if (done) done();
}

void net_abort() {
  if (g_worker) g_worker->abort();
}

NetInline::NetInline() { ++g_inline_depth; }
NetInline::~NetInline() { --g_inline_depth; }
