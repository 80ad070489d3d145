// The value core's globals, declared in one place under their own names.
// Definitions live beside the code that owns them.
#pragma once
#include <cstdint>
#include "core/cube.h"

// ---- cell memory -------------------------------------------------------
inline constexpr int32_t MEM_CELLS = 144000000;   // mapped size of `memory`
inline constexpr int32_t MEM_LOW_CELLS = 10000;   // cells 0..9999 are never handed out
inline constexpr int32_t HEAP_TOP = 143900000;    // first map block's top cell
inline constexpr int32_t MAP_BLOCK_CELLS = 1459;  // 729 slot pairs + link cell
inline constexpr int32_t QPK_PAGE_CELLS = 4095;   // cells per page of a paged array

extern Cube* memory;           // MEM_CELLS cubes, mapped lazily; null before mem_init
extern int32_t MEM_MAX;        // cells that may be addressed
extern int32_t mem_count;      // next free cell of the upward area
extern int32_t frame_ptr;      // base of the current frame of local cells
extern int32_t heap_ptr;       // top cell of the next heap record / map block
extern int64_t mem_oob_count;  // out-of-range accesses so far
// Cells a program may have written, by region of 2^MEM_REGION_SHIFT cells
// (core/memory.h): the string collector's roots below the heap.
inline constexpr int MEM_REGION_SHIFT = 16;
inline constexpr int64_t MEM_REGIONS = (int64_t{INT32_MAX} >> MEM_REGION_SHIFT) + 1;
extern uint8_t mem_written[MEM_REGIONS];  // 1: a cell of the region may hold a written value

// ---- string pool -------------------------------------------------------
inline constexpr int32_t STR_HANDLE_BASE = 2147000000;
inline constexpr int32_t STR_MAX_LIVE = 480000;
inline constexpr int32_t STR_POOL_INITIAL = 33554432;  // 32 MiB
inline constexpr int32_t STR_CAP_INITIAL = 2097152;

extern char* str_pool;             // string bytes, each followed by a NUL
extern int32_t str_pool_size;      // capacity in bytes
extern int32_t str_pool_ptr;       // bytes in use, counting each string as its own copy
extern uint32_t* str_offsets;      // per index: byte offset in str_pool (shared by grown strings)
extern uint32_t* str_lengths;      // per index: length without the NUL
extern uint8_t* str_one_byte;      // per index: 1 when its text has a character per byte (utf8_one_byte_chars)
extern uint8_t* str_marks;         // collector marks
extern int32_t* str_gc_remap;      // collector: old index -> new index, -1 none
extern int32_t str_cap;            // capacity of the index arrays
extern int32_t str_count;          // strings in the pool
extern int32_t str_protect_count;  // indexes below it are always kept
extern int32_t str_fail_streak;    // consecutive failed str_new calls
extern int64_t gc_runs;            // collections run
extern int64_t gc_freed;           // strings freed in total
extern bool str_warn90_fired;      // the 90% warning was printed

// ---- byte buffers ------------------------------------------------------
inline constexpr int32_t BUF_SLOTS = 128;
inline constexpr int32_t BUF_HANDLE_BASE = 30000;

extern uint8_t* buf_data[BUF_SLOTS];  // null = slot free
extern int32_t buf_len[BUF_SLOTS];    // bytes in use (kept by the opcodes)
extern int32_t buf_cap[BUF_SLOTS];    // bytes allocated
extern bool buf_init_done;

// ---- native dictionaries -----------------------------------------------
inline constexpr int32_t NDICT_MAX = 512;
struct NDict;
extern NDict* ndicts[NDICT_MAX];
extern int32_t ndict_count;

// ---- the VM's own random generator -------------------------------------
extern uint32_t vantel_rand_state;
