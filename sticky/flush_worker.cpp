#include "sticky/flush_worker.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/fs/durable_file.h"

std::string flush_file_and_folder(const std::string& path) {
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

void FlushWorker::flush(std::string path, std::function<void(const std::string&)> done) {
    auto error = std::make_shared<std::string>();
    jobs_.submit([path = std::move(path), error] { *error = flush_file_and_folder(path); },
                 [error, done = std::move(done)] {
                     if (done) done(*error);
                 });
}

void FlushWorker::close_later(int fd) {
    // Held so that a close dropped from the queue at the stop still happens.
    struct Held {
        int fd;
        ~Held() { close(fd); }
    };
    // The job holds the only reference: the close happens on the closing
    // thread, whenever that runs the job, never on the caller's.
    std::shared_ptr<Held> held(new Held{fd});
    closer_.submit([held = std::move(held)]() mutable { held.reset(); }, nullptr);
}
