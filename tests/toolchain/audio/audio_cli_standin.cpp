// A stand-in for the launcher's audio sub-commands, so the converters and
// `play` (which re-runs its own executable as the decoder) can be driven as
// whole processes by the tests.
#include <cstring>

#include "toolchain/audio/converters.h"

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "wav2caf") == 0) return run_wav2caf(argv[2], argv[3]);
    if (argc >= 4 && std::strcmp(argv[1], "caf2wav") == 0) return run_caf2wav(argv[2], argv[3]);
    if (argc >= 3 && std::strcmp(argv[1], "play") == 0) return run_play(argv[2]);
    return 2;
}
