// Replacing a file so that a crash, a full disk or a power cut leaves either
// the old content or the new one, never a mix or an empty file.
//
// The new content goes to a temporary file beside the target (same folder, so
// the rename stays on one file system), is flushed with fsync, renamed over
// the target, and the folder is fsynced so the rename itself is on disk.
// When any step fails the temporary file is removed and the target is left as
// it was.
//
// The temporary file's name has a fixed length whatever the target's, so a
// target whose name is as long as the file system allows can still be
// replaced; it is hidden (a leading dot) and random, and made with O_EXCL, so
// nothing planted under it (a link in a shared folder) is ever written
// through. A link at the target is replaced, not followed, unless it is the
// writer's own or the system's and names a device or a pipe.
#pragma once
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>

// How a replacement is written.
struct DurableOptions {
    mode_t mode = 0644;  // mode of a newly made file (less nothing: no umask applied)
    bool sync = true;    // false: skip both fsyncs (a debounced writer syncs later)
    bool umask = false;  // true: mode less the process's umask, as fopen gives
    // true: a regular file already at the target keeps its permission bits
    // (mode and umask then apply only to a file made anew), as a file
    // rewritten in place would.
    bool keep_mode = false;
};

// Writes data as path's whole new content. Returns true on success; on
// failure returns false, leaves path untouched and, when err is given, puts
// a short English reason there ("no space left on device", ...).
bool durable_write_file(const std::string& path, std::string_view data, const DurableOptions& how = {},
                        std::string* err = nullptr);

// The same for content produced piece by piece (a converter's output):
//   DurableWriter w(path);  w.write(...)...;  w.commit();
// Nothing replaces path until commit() succeeds; a writer destroyed without a
// successful commit removes its temporary file. A path that names something
// other than a regular file (a device such as /dev/null, a pipe) is written
// in place instead: renaming over it would replace the device node.
// Once a large output passes its first MiB, a helper thread flushes what has
// been written so far (fdatasync) while the writer goes on producing the rest,
// so commit() waits only for the part written since the last flush.
class DurableWriter {
public:
    explicit DurableWriter(std::string path, DurableOptions how = {});
    ~DurableWriter();
    DurableWriter(const DurableWriter&) = delete;
    DurableWriter& operator=(const DurableWriter&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }
    bool write(const void* data, size_t n);
    bool write(std::string_view s) { return write(s.data(), s.size()); }
    // Writes n bytes at `offset` of what has been written so far, leaving the
    // write position where it was: a header patched once the length is known.
    bool write_at(uint64_t offset, const void* data, size_t n);
    // Flushes, renames over the target and syncs the folder. False on any
    // failure (the target then keeps its old content).
    bool commit();
    // Why the last step failed, empty when none did.
    const std::string& error() const { return err_; }

private:
    struct Ahead;
    void fail(const char* what, int e);
    // Writes all n bytes at the file position (at < 0) or at offset at.
    bool put(const void* data, size_t n, int64_t at);
    // Hands what write() has written so far to the helper thread (started on
    // first use), or to the disk's queue when no thread can be had.
    void flush_ahead();
    // Stops the helper thread; false when one of its flushes failed.
    bool stop_ahead();
    std::string path_;
    std::string tmp_;
    DurableOptions how_;
    int fd_ = -1;
    bool in_place_ = false;  // the target is not a regular file
    static constexpr uint64_t kWritebackStep = 1 << 20;
    uint64_t written_ = 0;    // bytes written by write()
    uint64_t kicked_ = 0;     // of those, handed to the disk ahead of commit()
    Ahead* ahead_ = nullptr;  // the helper thread's state, once it runs
    bool no_ahead_ = false;   // no helper thread could be started
    bool failed_ = false;
    std::string err_;
};

// fsyncs the folder that holds path (after a rename into it). True on success
// or when the file system does not support it.
bool durable_sync_parent(const std::string& path);

// Whether path names the regular file open on fd (the same file, also through
// another name or a link): a converter or a copy asked to write over its own
// input would replace what it reads with its output.
bool durable_same_file(const std::string& path, int fd);

// Temporary names: kDurableTempPrefix and 16 hex digits, in path's folder.
// durable_temp_name gives the next name a writer on this thread would try;
// durable_seed_temp_names makes the names that follow predictable, for a
// test that plants something where a writer will put its temporary file.
inline constexpr char kDurableTempPrefix[] = ".vtmp.";
std::string durable_temp_name(const std::string& path);
void durable_seed_temp_names(uint64_t seed);
