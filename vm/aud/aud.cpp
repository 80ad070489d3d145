// Audio slots, effects and CAF3. This source holds the slot, file, recording
// and playback opcodes and EMIT_3LAYER; fx.cpp the effects and synthesis,
// mdct.cpp the MDCT coefficient lists.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/memory.h"
#include "core/strpool.h"
#include "platform/fs/durable_file.h"
#include "platform/process/process.h"
#include "platform/process/scratch_dir.h"
#include "services/audio/caf3_codec.h"
#include "vm/aud/aud.h"
#include "vm/ds/ds.h"
#include "vm/engine/interp.h"
#include "vm/isa/isa.h"
#include "vm/isa/opcode_names.h"
#include "vm/runtime/kelu_emit.h"

void aud_push_handle(int32_t slot) { push_int(slot >= 0 ? AUD_HANDLE_BASE + slot : -1); }

namespace {

constexpr int32_t kWavHeader = 44;
// Files larger than this hold more samples than a slot takes.
constexpr int64_t kRecordFullSize = 1920045;
constexpr int32_t kRecordPathRoom = 256;
constexpr int32_t kSavePathRoom = 1024;

int32_t normal_rate(int32_t rate) { return rate <= 0 ? AUD_DEFAULT_RATE : rate; }
int32_t normal_channels(int32_t ch) { return ch <= 0 ? 1 : ch; }

// A live string operand as a C path of fewer than `room` bytes. A path that
// would be cut short or that holds a NUL byte is refused: opening a shortened
// name would touch a different file than the program named.
bool path_operand(int32_t handle, int32_t room, std::string* out) {
    if (!str_valid(handle)) return false;
    const int32_t n = str_len(handle);
    const char* p = str_ptr(handle);
    if (n <= 0 || n >= room || std::memchr(p, '\0', static_cast<size_t>(n)) != nullptr) return false;
    out->assign(p, static_cast<size_t>(n));
    return true;
}

// ---- slots ----------------------------------------------------------------

void op_aud_init() {
    const int32_t ch = normal_channels(pop_int());
    const int32_t rate = normal_rate(pop_int());
    aud_push_handle(aud_alloc(rate, ch, aud_seconds(rate, 10)));
}

void op_aud_encode() {
    const int32_t slot = aud_slot_of(pop_int());
    const int32_t base = mem_count;
    // The cubes stop below the heap, so map blocks and records stay intact.
    const int32_t count = aud_encode_caf(slot, base, static_cast<int64_t>(heap_ptr) + 1);
    mem_count += count;
    push_int(base);
    push_int(count);
}

void op_aud_decode() {
    const int32_t rate = normal_rate(pop_int());
    const int32_t ncubes = pop_int();
    const int32_t base = pop_int();
    const int32_t slot = aud_alloc(rate, 1, aud_seconds(rate, 10));
    if (slot >= 0) aud_decode_caf(base, ncubes, slot);
    aud_push_handle(slot);
}

void op_aud_mute() {
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0) return;
    std::memset(aud_data[slot], 0, static_cast<size_t>(aud_used(slot)) * sizeof(int16_t));
}

void op_aud_sample() {
    const int32_t index = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    push_int(slot >= 0 && index >= 0 && index < aud_len[slot] ? aud_data[slot][index] : 0);
}

void op_aud_sample_w() {
    const int32_t value = pop_int();
    const int32_t index = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || index < 0 || index >= aud_len[slot]) {
        push_int(-1);
        return;
    }
    aud_data[slot][index] = aud_clamp(value);
    push_int(1);
}

// Sparse values are thousandths of the 32-per-unit sample scale.
void op_aud_sparse_w() {
    const int32_t value = pop_int();
    const int32_t index = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || index < 0 || index >= aud_len[slot]) {
        push_int(-1);
        return;
    }
    aud_data[slot][index] = aud_clamp(static_cast<int64_t>(value) * 32 / 1000);
    push_int(1);
}

void op_aud_sparse_r() {
    const int32_t index = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || index < 0 || index >= aud_len[slot]) {
        push_int(-1);
        return;
    }
    push_int(static_cast<int32_t>(aud_data[slot][index] * 1000 / 32));
}

void op_aud_peak() {
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0) {
        push_int(0);
        return;
    }
    int32_t peak = 0;
    const int16_t* x = aud_data[slot];
    for (int32_t i = 0, n = aud_used(slot); i < n; ++i) {
        const int32_t a = x[i] < 0 ? -static_cast<int32_t>(x[i]) : x[i];
        if (a > peak) peak = a;
    }
    push_int(peak * 1000 / 32767);
}

void op_aud_free2() {
    const int32_t slot = aud_slot_of(pop_int());
    if (slot >= 0) aud_free(slot);
    push_int(slot >= 0 ? 1 : -1);
}

void op_aud_len2() {
    const int32_t slot = aud_slot_of(pop_int());
    push_int(slot >= 0 ? aud_len[slot] : -1);
}

void op_aud_rate2() {
    const int32_t slot = aud_slot_of(pop_int());
    push_int(slot >= 0 ? aud_rate[slot] : -1);
}

// ---- recording -------------------------------------------------------------

// A recording holds up to five seconds at the slot's rate; the buffer is
// grown to that room here (within the slot cap), so frames never run past it.
int64_t record_room(int32_t slot) {
    const int64_t five = static_cast<int64_t>(aud_rate[slot]) * 5;
    return five < aud_cap[slot] ? five : aud_cap[slot];
}

void op_aud_rec_start() {
    const int32_t ch = normal_channels(pop_int());
    const int32_t rate = normal_rate(pop_int());
    const int32_t slot = aud_slot_index(pop_int());
    if (slot < 0 || aud_reserve(slot, aud_seconds(rate, 5)) < 0) {
        push_int(-1);
        return;
    }
    aud_rate[slot] = rate;
    aud_ch[slot] = ch;
    aud_len[slot] = 0;
    push_int(1);
}

void op_aud_rec_frame() {
    const int32_t sample = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0 || aud_used(slot) >= record_room(slot)) {
        push_int(-1);
        return;
    }
    const int32_t at = aud_used(slot);
    aud_data[slot][at] = aud_clamp(sample);
    aud_len[slot] = at + 1;
    push_int(at + 1);
}

void op_aud_rec_stop() {
    const int32_t slot = aud_slot_of(pop_int());
    push_int(slot >= 0 ? aud_len[slot] : 0);
}

// The sample data of a WAV file: the 44-byte header is skipped unread, and
// the slot is 48000 Hz mono whatever the header says.
int32_t load_wav_samples(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return -1;
    int32_t slot = -1;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && std::fseek(f, 0, SEEK_END) == 0) {
        const int64_t size = std::ftell(f);
        if (size >= kWavHeader && std::fseek(f, kWavHeader, SEEK_SET) == 0) {
            const int32_t count =
                size > kRecordFullSize ? AUD_MAX_SAMPLES : static_cast<int32_t>((size - kWavHeader) / 2);
            slot = aud_alloc(AUD_DEFAULT_RATE, 1, count);
        }
    }
    if (slot >= 0) {
        // Little-endian bytes, whatever the host order.
        unsigned char buf[8192];
        int32_t got = 0;
        const int32_t want = aud_len[slot];
        while (got < want) {
            const size_t ask =
                static_cast<size_t>(want - got) * 2 < sizeof buf ? static_cast<size_t>(want - got) * 2 : sizeof buf;
            const size_t r = std::fread(buf, 1, ask, f) / 2;
            for (size_t j = 0; j < r; ++j)
                aud_data[slot][got + static_cast<int32_t>(j)] =
                    static_cast<int16_t>(buf[2 * j] | (buf[2 * j + 1] << 8));
            got += static_cast<int32_t>(r);
            if (r * 2 < ask) break;
        }
        if (std::ferror(f)) {
            aud_free(slot);
            slot = -1;
        } else {
            aud_len[slot] = got;  // a file that shrank meanwhile gives what it held
        }
    }
    std::fclose(f);
    return slot;
}

void op_aud_record() {
    std::string path;
    if (!path_operand(pop_int(), kRecordPathRoom, &path)) {
        push_int(-1);
        return;
    }
    aud_push_handle(load_wav_samples(path.c_str()));
}

// ---- files and playback -----------------------------------------------------

// The slot as a 16-bit PCM WAV file into out, which has write(data, n).
template <class Out>
bool write_wav_into(Out& out, int32_t slot) {
    const int64_t len = aud_used(slot);
    unsigned char header[AUD_WAV_HEADER_BYTES];
    aud_wav_header(header, len, aud_ch[slot], aud_rate[slot]);
    if (!out.write(header, sizeof header)) return false;
    // Little-endian whatever the host, through a fixed staging buffer.
    unsigned char buf[16384];
    constexpr int64_t kPer = sizeof buf / 2;
    for (int64_t i = 0; i < len; i += kPer) {
        const int64_t m = std::min(kPer, len - i);
        for (int64_t j = 0; j < m; ++j) {
            const uint16_t v = static_cast<uint16_t>(aud_data[slot][i + j]);
            buf[2 * j] = static_cast<unsigned char>(v);
            buf[2 * j + 1] = static_cast<unsigned char>(v >> 8);
        }
        if (!out.write(buf, static_cast<size_t>(2 * m))) return false;
    }
    return true;
}

// Writes the slot as a WAV file through the crash-safe writer, so the file is
// the old one or the whole new one, and a link planted where the file or its
// temporary goes is replaced rather than written through.
bool write_wav(const std::string& path, int32_t slot, const DurableOptions& how) {
    DurableWriter out(path, how);
    return write_wav_into(out, slot) && out.commit();
}

// A file saved over another keeps that file's mode, as writing into it did.
void op_aud_save2() {
    const int32_t path_handle = pop_int();
    const int32_t slot = aud_slot_of(pop_int());
    std::string path;
    if (slot < 0 || !path_operand(path_handle, kSavePathRoom, &path)) {
        push_int(-1);
        return;
    }
    DurableOptions how;
    how.mode = 0666;
    how.umask = true;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) how.mode = st.st_mode & 07777, how.umask = false;
    push_int(write_wav(path, slot, how) ? 1 : -1);
}

// The file a player is handed has no name: it is made private in $TMPDIR (or
// /tmp), unlinked at once and reaches the player as its descriptor 3. Under a
// fixed name in the shared /tmp, two programs monitoring at once played each
// other's sound, and a file another user left there silenced the opcodes; a
// name of our own removed when we end would be gone before a player started
// by a program's last steps had opened it.
class UnnamedFile {
public:
    explicit UnnamedFile(const char* stem) {
        std::string path = std::string(scratch_base()) + "/" + stem + ".XXXXXX";
        fd_ = mkostemp(path.data(), O_CLOEXEC);
        if (fd_ >= 0) unlink(path.c_str());
    }
    ~UnnamedFile() {
        if (fd_ >= 0) close(fd_);
    }
    UnnamedFile(const UnnamedFile&) = delete;
    UnnamedFile& operator=(const UnnamedFile&) = delete;
    bool write(const void* data, size_t n) {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // The descriptor, now owned by the caller.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The slot as a WAV in an unnamed file: its descriptor, or -1 when the file
// cannot be made or written whole.
int write_wav_unnamed(const char* stem, int32_t slot) {
    UnnamedFile out(stem);
    if (out.fd() < 0 || !write_wav_into(out, slot)) return -1;
    return out.release();
}

// Full path of a program on PATH, or "" when there is none.
std::string find_program(const char* name) {
    const char* env = std::getenv("PATH");
    const std::string dirs = env != nullptr ? env : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (dir.empty()) dir = ".";
        const std::string full = dir + "/" + name;
        struct stat st;
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return full;
        start = end + 1;
    }
    return "";
}

// Starts the host player on a written file (its descriptor, which this
// takes) without waiting for it: a detached thread runs it by argv and reaps
// it. The file goes with the player's end. False when there is no player.
bool play_in_background(int fd, bool quiet) {
    if (fd < 0) return false;
    std::string player = find_program("aplay");
    if (player.empty()) {
        close(fd);
        return false;
    }
    try {
        std::thread([player, fd, quiet] {
            const char* quiet_argv[] = {player.c_str(), "-q", "/dev/fd/3", nullptr};
            const char* loud_argv[] = {player.c_str(), "/dev/fd/3", nullptr};
            proc_run_passing(quiet ? quiet_argv : loud_argv, fd);
            close(fd);
        }).detach();
    } catch (...) {
        close(fd);
        return false;
    }
    return true;
}

void op_aud_monitor() {
    const int32_t slot = aud_slot_of(pop_int());
    if (slot < 0) return;
    play_in_background(write_wav_unnamed("vantelc_mon", slot), false);
}

void op_aud_play2() {
    const int32_t slot = aud_slot_of(pop_int());
    push_int(slot >= 0 && play_in_background(write_wav_unnamed("vantelc_play2", slot), true) ? 1 : -1);
}

// ---- three-layer program text ------------------------------------------------

void op_emit_3layer() {
    const int32_t op = pop_int();
    const int32_t data = pop_int();
    const int32_t text = pop_int();
    Cube c;
    int_to_cube(&c, text);
    c.layer = 1;
    c.type = 0;
    c.kind = -1;
    emit_cube_file(stdout, &c);

    int_to_cube(&c, data);
    c.t[23] = 1;
    c.layer = 0;
    c.type = 1;
    c.kind = -1;
    emit_cube_file(stdout, &c);

    if (op >= 0) int_to_cube(&c, op);
    else if (op >= -(CUBE_OPCODE_LIMIT - 1)) opcode_to_cube(&c, -op);
    else int_to_cube(&c, -1);
    c.layer = -1;
    emit_cube_file(stdout, &c);
}

}  // namespace

VANTEL_FAMILY(aud) {
    family.add(OP_AUD_INIT, op_aud_init);
    family.add(OP_AUD_ENCODE, op_aud_encode);
    family.add(OP_AUD_DECODE, op_aud_decode);
    family.add(OP_AUD_RECORD, op_aud_record);
    family.add(OP_AUD_MUTE, op_aud_mute);
    family.add(OP_AUD_SAMPLE, op_aud_sample);
    family.add(OP_AUD_SPARSE_W, op_aud_sparse_w);
    family.add(OP_AUD_SPARSE_R, op_aud_sparse_r);
    family.add(OP_AUD_MONITOR, op_aud_monitor);
    family.add(OP_AUD_REC_START, op_aud_rec_start);
    family.add(OP_AUD_REC_FRAME, op_aud_rec_frame);
    family.add(OP_AUD_PEAK, op_aud_peak);
    family.add(OP_AUD_REC_STOP, op_aud_rec_stop);
    family.add(OP_EMIT_3LAYER, op_emit_3layer);
    family.add(OP_AUD_PLAY2, op_aud_play2);
    family.add(OP_AUD_SAVE2, op_aud_save2);
    family.add(OP_AUD_SAMPLE_W, op_aud_sample_w);
    family.add(OP_AUD_FREE2, op_aud_free2);
    family.add(OP_AUD_LEN2, op_aud_len2);
    family.add(OP_AUD_RATE2, op_aud_rate2);
}
