// The program's one clock: note ids, time stamps and the token expiry test
// all read it, so tests can move time without sleeping.
#pragma once

#include <cstdint>

// Current time in Unix seconds (or the fixed test time when one is set).
int64_t sticky_now();

// Milliseconds on a clock that only goes forward (for waiting a while, not
// for dates), or the fixed test time when one is set.
int64_t sticky_steady_ms();

// Tests only: pin the clock to t; sticky_clock_reset() returns both clocks to
// real time.
void sticky_clock_set(int64_t t);
void sticky_steady_set(int64_t ms);
void sticky_clock_reset();
