// The launcher's audio sub-commands. Each prints its own lines (to standard
// error) and returns the process exit status: 0 on success, 1 on failure.
#pragma once

// `vantelc wav2caf IN OUT`: a 16-bit mono/stereo or 24-bit PCM WAV file into a CAF3 file.
int run_wav2caf(const char* in_path, const char* out_path);

// `vantelc caf2wav IN OUT`: a CAF3 file back into a 16-bit mono WAV file.
int run_caf2wav(const char* in_path, const char* out_path);

// `vantelc play FILE`: a .caf file is decoded by a child `vantelc caf2wav` into
// a temporary WAV first; anything else goes to the host player as it is.
int run_play(const char* caf_path);
