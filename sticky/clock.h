// The program's one clock: note ids, time stamps and the token expiry test
// all read it, so tests can move time without sleeping.
#pragma once

#include <cstdint>

// Current time in Unix seconds (or the fixed test time when one is set).
int64_t sticky_now();

// Tests only: pin the clock to t; sticky_clock_reset() returns to real time.
void sticky_clock_set(int64_t t);
void sticky_clock_reset();
