// A theme as a small "key=value" text file.
#pragma once
#include "shell/theme.h"

// Writes every field of t to path, replacing it atomically. 0 on success;
// -1 on any failure, with an existing file at path left as it was.
int theme_save(const Theme* t, const char* path);
// Reads path over the dark default into t. 0 on success; -1 when path is not
// a readable regular file or reading fails, with t untouched.
int theme_load(Theme* t, const char* path);
