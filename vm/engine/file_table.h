// The VM file table: 32 stdio streams a program reaches by index.
// Entry 0 is standard input, entry 1 standard output; the others start empty.
#pragma once
#include <cstdio>

constexpr int VM_FILE_MAX = 32;
extern FILE* file_handles[VM_FILE_MAX];

// Puts standard input and output into entries 0 and 1.
void file_handles_init();

// Closes every stream a program opened and puts the table back to its
// start-up state (file_handles_init done). Part of vm_reset. Each stream
// whose written data could not all reach its file is reported as FCLOSE
// reports it (file_handle_report_lost).
void file_handles_reset();

// The end of a run: closes every stream the program left open, reporting
// each that lost written data, and returns how many streams lost written
// data in the run, at FCLOSE or here (the host tells it in its exit status).
// The count starts again at file_handles_reset.
int file_handles_close_all();

// The machine's error report for stream idx, whose written data could not
// all be written to its file (a full disk).
void file_handle_report_lost(int idx);

// Stores a freshly opened stream in the first empty entry among 2..15.
// Returns the index, or -1 when none is free (the stream is left open).
int file_handle_put(FILE* f);

// Closes and empties entry idx (2..31). Returns 1; 0 when what was written
// to the stream could not all be written to the file (a full disk); -1 for
// an index outside 2..31 or an empty entry.
int file_handle_close(int idx);

// The stream of entry idx (0..31), or null.
FILE* file_handle_get(int idx);
