// CAF3 files into caf2wav.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "toolchain/audio/converters.h"

// Stages each input as in.caf in the scratch folder and converts it to out.wav there, accepting
// any outcome.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = fuzz_write("in.caf", data, size);
    const std::string out = fuzz_dir() + "/out.wav";
    run_caf2wav(in.c_str(), out.c_str());
    return 0;
}
