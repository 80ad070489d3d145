// The interactive loop vantelc offers when started without a sub-command:
// REPL commands, the history, keyword completion, the RPN calculator on this
// process's own data stack, and lines of 모룬 source compiled by the external
// `morunc_high` and run by a second vantelc process.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// ---- state (lives for the whole process) -----------------------------------
inline constexpr int HIST_MAX = 100;      // lines kept
inline constexpr int HIST_LINE = 1024;    // room of one line, NUL included
inline constexpr int REPL_KW_COUNT = 64;  // completion keywords

extern char repl_hist[HIST_MAX][HIST_LINE];
extern int hist_n;  // 0..HIST_MAX
// The completion keywords in their fixed order, ended by an empty entry.
extern const char* const repl_kw[REPL_KW_COUNT + 1];

// ANSI colours of every REPL message.
inline constexpr const char* C_BOLD = "\033[1m";
inline constexpr const char* C_DIM = "\033[2m";
inline constexpr const char* C_RESET = "\033[0m";
inline constexpr const char* C_GREEN = "\033[32m";
inline constexpr const char* C_CYAN = "\033[36m";
inline constexpr const char* C_YELLOW = "\033[33m";
inline constexpr const char* C_RED = "\033[31m";

// ---- history ----------------------------------------------------------------
// Stores line (at most HIST_LINE - 1 bytes; a longer one is cut before the
// UTF-8 character that does not fit whole) unless it is empty or equal, as
// kept, to the newest stored line; when full, the oldest line goes.
void hist_add(const char* line);
// The last 20 stored lines, oldest first, numbered from 1 (stdout).
void repl_history_show();
// Forgets every stored line (tests).
void hist_clear();

// ---- completion -------------------------------------------------------------
// The keywords that begin with prefix, in list order ("" gives all of them).
std::vector<const char*> repl_complete(const char* prefix);
// The completion command for the text after "완성": the matches or the
// no-match line (stdout).
void repl_complete_show(const char* rest);

// ---- data stack and RPN mode -------------------------------------------------
// The data stack on one line, bottom first, with its depth (stdout).
void repl_stack_show();
// Runs one RPN line on the data stack: numbers push, operator bytes run their
// opcodes, '=' shows the stack, 'c' makes a cell.
void rpn_eval_line(const char* line);
// The nested RPN loop. Returns true when the user left with 'q', false at end
// of input (which ends the whole REPL).
bool rpn_mode(FILE* in);

// ---- 모룬 source lines -------------------------------------------------------
// The folder that may hold `morunc_high` and the vantelc that runs compiled
// lines: VANTEL_TOOL_DIR when set and not empty, else ~/VantelOS/vantelc
// ("" when neither is known).
std::string repl_tool_dir();
// Whether a source line has a compiler: an executable `morunc_high` in the
// tool folder or in a folder of PATH.
bool repl_compiler_found(const std::string& tool);
// Wraps s in single quotes for /bin/sh, whatever bytes it holds.
std::string shell_quote(const std::string& s);
// Writes the line to the source file, compiles it and runs the result, or
// prints the compiler's messages (stderr). The source, the compiled program
// and the compiler's messages (_vantel_repl.모룬, _vantel_repl.kelu,
// _vantel_repl_err.txt) live in a folder of this process's own under $TMPDIR
// (/tmp when that is not a full path), made on the first source line and
// removed when the process ends.
void repl_run_source(const char* line);

// ---- the loop ---------------------------------------------------------------
// Reads one line from in, cut at its first newline (and at a NUL byte). False
// at end of input with nothing read.
bool repl_read_line(FILE* in, std::string& line);
// The whole REPL over in. Returns the exit status (0).
int repl_main(FILE* in);
