// The whole-file converters the streaming ones replaced, kept as the tests'
// reference: same arguments, messages and exit status as run_wav2caf and
// run_caf2wav, and the same output bytes for every input both accept.
#pragma once

int run_wav2caf_whole(const char* in_path, const char* out_path);
int run_caf2wav_whole(const char* in_path, const char* out_path);
