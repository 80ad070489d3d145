// The end of a program's run (run, exec, run --window): the files the
// program left open are closed, each that lost written data reported by the
// machine, and standard output is flushed and its error flag read; lost
// output gives "출력 쓰기 실패 (output could not be written): <cause>" on
// standard error, and the caller's exit status 1. A reader of standard
// output that went away (a broken pipe, `| head`) is no failure.
#pragma once

// Called on the thread that is about to run the program. From then on a
// process that ends inside the run (the string pool's exit codes 42 and 43,
// the hundredth INDEX report) still closes the files and tells lost output
// on its way out; its exit status stays the one it ends with, all of which
// already say the run failed.
void run_end_arm();

// On the thread that ran the program, once it has ended: the check above.
// True when nothing was lost. Runs once; a later call gives the same answer.
bool run_end_check();

// On another thread, while the program may still be running (its window was
// closed first). When the program has ended and been checked, that answer.
// Otherwise the run is cut off where it stands: only what it wrote to
// standard output so far is flushed and checked, and its files are left as
// they are (the program may be writing to them); the program's own check no
// longer runs. True when nothing was lost.
bool run_end_cut_off();
