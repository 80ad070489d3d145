// WAV files into wav2caf, and the CAF3 file it writes back through caf2wav.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "toolchain/audio/converters.h"
#include "toolchain/audio/wav_reader.h"

namespace {

// A header may announce up to ten minutes of samples that the file does not
// hold (they read as silence): a sound conversion, but far too slow per input.
constexpr int64_t kMaxSamples = 200000;

bool small_enough(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    WavFormat fmt;
    const bool ok =
        wav_read_header(f, &fmt) != WavHeader::ok || !wav_countable(fmt) || wav_sample_count(fmt) <= kMaxSamples;
    std::fclose(f);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = fuzz_write("in.wav", data, size);
    if (!small_enough(in)) return -1;
    const std::string caf = fuzz_dir() + "/out.caf";
    const std::string back = fuzz_dir() + "/back.wav";
    std::remove(caf.c_str());
    if (run_wav2caf(in.c_str(), caf.c_str()) == 0) run_caf2wav(caf.c_str(), back.c_str());
    return 0;
}
