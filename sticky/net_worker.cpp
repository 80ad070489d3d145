/*
 * Sends network work either to the one installed worker or straight through on the calling thread,
 * as g_worker and the thread's own g_inline_depth decide.
 */
#include "sticky/net_worker.h"

#include "platform/http/http_client.h"

namespace {
NetWorker* g_worker = nullptr;
thread_local int g_inline_depth = 0;
}  // namespace

void NetWorker::abort() {
    // Queued jobs are dropped before the running request is ended, so that its end does not let
    // the next one start.
    jobs_.cancel();
    http_abort_all();
}

void NetWorker::stop() {
    abort();
    jobs_.stop();
}

NetWorker* net_worker_install(NetWorker* worker) {
    NetWorker* old = g_worker;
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
