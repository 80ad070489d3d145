#include "platform/fs/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <system_error>
#include <thread>

namespace {

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The names a writer tries come from one generator per thread, seeded
// unpredictably (a test may seed it to know them in advance).
std::mt19937_64& temp_names() {
    static thread_local std::mt19937_64 gen{std::random_device{}() ^ (uint64_t)getpid()};
    return gen;
}

// Whether a link at the target may be followed to write into what it names
// (a device or a pipe): only a link of our own or the system's. A link that
// someone else planted in a shared folder is never followed.
bool trusted_link(const struct stat& link) { return link.st_uid == geteuid() || link.st_uid == 0; }

}  // namespace

bool durable_same_file(const std::string& path, int fd) {
    struct stat a {
    }, b{};
    if (fd < 0 || fstat(fd, &a) != 0 || !S_ISREG(a.st_mode)) return false;
    return stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string durable_temp_name(const std::string& path) {
    char name[sizeof kDurableTempPrefix + 16];
    snprintf(name, sizeof name, "%s%016llx", kDurableTempPrefix, (unsigned long long)temp_names()());
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(name) : path.substr(0, slash + 1) + name;
}

void durable_seed_temp_names(uint64_t seed) { temp_names().seed(seed); }

bool durable_sync_parent(const std::string& path) {
    int dfd = open(parent_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return false;
    int rc = fsync(dfd);
    int e = errno;
    close(dfd);
    // Some file systems refuse fsync on a folder; the rename still happened.
    return rc == 0 || e == EINVAL || e == EROFS;
}

// Flushing ahead does not change what a crash can leave: until commit() the
// data lives only under the temporary name, and commit() still flushes the
// file (now only its last part) before the rename and the folder after it.
// It only moves most of the waiting for the disk to a time when the writer is
// busy producing the rest: an fsync waits for the data to reach the device
// and for the device to make it durable, in proportion to what is still
// unflushed (some 5 ms for 6 MB here, 0.6 ms for the last 64 KiB).
struct DurableWriter::Ahead {
    explicit Ahead(int fd) : fd(fd) {}
    int fd;
    std::mutex m;
    std::condition_variable wake;
    uint64_t wanted = 0;   // bytes written that should be flushed
    uint64_t flushed = 0;  // bytes the last finished flush covered
    bool stop = false;
    int error = 0;  // errno of the first failed flush
    std::thread thread;

    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            wake.wait(lock, [this] { return stop || wanted > flushed; });
            if (stop) return;
            const uint64_t upto = wanted;
            lock.unlock();
            const int rc = fdatasync(fd);
            const int e = errno;
            lock.lock();
            flushed = upto;
            if (rc != 0) {
                error = e;
                return;
            }
        }
    }
};

DurableWriter::DurableWriter(std::string path, DurableOptions how) : path_(std::move(path)), how_(how) {
    // What the target is, and what a link there names. A link is replaced
    // like a file unless it is one of our own (or the system's, as
    // /dev/stdout is) naming a device or a pipe.
    struct stat own {
    }, st{};
    bool link = false;
    if (lstat(path_.c_str(), &own) == 0) {
        link = S_ISLNK(own.st_mode);
        if (!link) in_place_ = !S_ISREG(own.st_mode) && !S_ISDIR(own.st_mode);
        else if (trusted_link(own) && stat(path_.c_str(), &st) == 0)
            in_place_ = !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    }
    if (in_place_) {
        fd_ = open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
        if (fd_ < 0) fail("cannot open the target", errno);
        return;
    }
    // O_EXCL makes the open fail on anything already there under the name,
    // a planted link included; another name is tried then.
    for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
        tmp_ = durable_temp_name(path_);
        fd_ = open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, how_.mode);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        fail("cannot create a temporary file", errno);
        tmp_.clear();
        return;
    }
    // A file being replaced keeps its permissions when the caller asks;
    // otherwise O_CREAT's mode passes through the umask, and unless the
    // caller wants that, the file gets the mode asked for.
    if (how_.keep_mode && !link && S_ISREG(own.st_mode)) fchmod(fd_, own.st_mode & 07777);
    else if (!how_.umask) fchmod(fd_, how_.mode);
}

DurableWriter::~DurableWriter() {
    stop_ahead();
    if (fd_ >= 0) close(fd_);
    if (!tmp_.empty()) unlink(tmp_.c_str());
}

void DurableWriter::fail(const char* what, int e) {
    failed_ = true;
    err_ = std::string(what) + ": " + strerror(e);
}

bool DurableWriter::put(const void* data, size_t n, int64_t at) {
    if (!ok()) return false;
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = at < 0 ? ::write(fd_, p, n) : ::pwrite(fd_, p, n, static_cast<off_t>(at));
        if (w < 0) {
            if (errno == EINTR) continue;
            fail("write failed", errno);
            return false;
        }
        p += w;
        n -= (size_t)w;
        if (at >= 0) at += w;
    }
    return true;
}

bool DurableWriter::write(const void* data, size_t n) {
    if (!put(data, n, -1)) return false;
    written_ += (uint64_t)n;
    // A large output is flushed as it grows, so the fsync in commit() waits
    // only for the last part instead of all of it.
    if (how_.sync && !in_place_ && written_ - kicked_ >= kWritebackStep) flush_ahead();
    return true;
}

void DurableWriter::flush_ahead() {
    if (ahead_ == nullptr && !no_ahead_) {
        ahead_ = new (std::nothrow) Ahead(fd_);
        try {
            if (ahead_ != nullptr) ahead_->thread = std::thread([a = ahead_] { a->run(); });
        } catch (const std::system_error&) {
            delete ahead_;
            ahead_ = nullptr;
        }
        no_ahead_ = ahead_ == nullptr;
    }
    if (ahead_ != nullptr) {
        {
            std::lock_guard<std::mutex> lock(ahead_->m);
            ahead_->wanted = written_;
        }
        ahead_->wake.notify_one();
    } else {
        // No thread: at least start the write-back without waiting for it.
        sync_file_range(fd_, (off_t)kicked_, (off_t)(written_ - kicked_), SYNC_FILE_RANGE_WRITE);
    }
    kicked_ = written_;
}

bool DurableWriter::stop_ahead() {
    if (ahead_ == nullptr) return true;
    {
        std::lock_guard<std::mutex> lock(ahead_->m);
        ahead_->stop = true;
    }
    ahead_->wake.notify_one();
    ahead_->thread.join();
    const int e = ahead_->error;
    delete ahead_;
    ahead_ = nullptr;
    if (e == 0) return true;
    // A failed flush has reported its error once; the final fsync may not
    // report it again, so it counts here.
    fail("fsync failed", e);
    return false;
}

bool DurableWriter::write_at(uint64_t offset, const void* data, size_t n) {
    return put(data, n, static_cast<int64_t>(offset));
}

bool DurableWriter::commit() {
    if (!ok()) return false;
    if (in_place_) {
        // Nothing to sync or rename: a device or pipe takes what it is given.
        int rc = close(fd_);
        fd_ = -1;
        if (rc != 0) {
            fail("close failed", errno);
            return false;
        }
        return true;
    }
    if (!stop_ahead()) return false;
    // Two flushes, and neither can go: the disk may write the folder's new
    // entry before the file's data unless a flush lies between them (a file
    // system without a journal orders nothing else, and a journalled one in
    // writeback mode orders no data), so the file is flushed before the
    // rename; and the folder after it, or a crash right after a reported
    // success could bring back the old content. What the flushes cost is
    // mostly the file's own data, and the helper thread has flushed all but
    // the last part of a large output by now.
    if (how_.sync && fsync(fd_) != 0) {
        fail("fsync failed", errno);
        return false;
    }
    int rc = close(fd_);
    fd_ = -1;
    if (rc != 0) {
        fail("close failed", errno);
        return false;
    }
    if (rename(tmp_.c_str(), path_.c_str()) != 0) {
        fail("rename failed", errno);
        return false;
    }
    tmp_.clear();
    if (how_.sync && !durable_sync_parent(path_)) {
        // The new content is in place; only the folder entry may not be on disk yet.
        err_ = std::string("folder fsync failed: ") + strerror(errno);
    }
    return true;
}

bool durable_write_file(const std::string& path, std::string_view data, const DurableOptions& how, std::string* err) {
    DurableWriter w(path, how);
    bool ok = w.write(data) && w.commit();
    if (!ok && err) *err = w.error();
    return ok;
}
