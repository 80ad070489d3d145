// The side index of hash maps: where each key of a chain lies, so that a
// lookup costs the same for any number of keys. Its answers are the walk's
// (vm/ds/map.cpp), which reads the chain's cells themselves; the index holds
// what those cells read as when it last saw them, and it is told of, or
// re-reads, every cell written since.
#pragma once
#include <cstdint>

#include "vm/engine/map_key.h"

// The walk's answer for key in the chain at map, when the index has one.
// With want_slot false a miss may leave first_empty and last_block unset
// (HASH_GET and HASH_HAS never use them). False: the caller walks.
bool map_index_find(int32_t map, const MapKey& key, bool want_slot, MapFound* out);

// Cells first..last were written, or are about to be (the index reads them
// at its next lookup, never here). Every writer but the run loop's own code
// between two map opcodes calls this, or moves map_cells_epoch.
void map_index_cells_written(int64_t first, int64_t last);

// The key cell the last lookup of map found, when `stored` (the integer a
// key cell keeps) is that lookup's key and a lookup of it now would find the
// same slot: nothing the index holds, the cells it trusts or the strings'
// numbering has changed since. Counted as a lookup answered. -1 otherwise
// (the caller then looks up).
int64_t map_index_found_again(int32_t map, int64_t stored);
// The map and key of the latest lookup that found its key: a store of
// another key need not ask map_index_found_again. It may be out of date
// (that function decides).
struct MapLastFound {
    int64_t map = 0;
    int64_t stored = 0;
};
extern MapLastFound map_last_found;

// Key cell `at` and the value cell below it were written, the key cell now
// holding `stored`: as map_index_cells_written(at - 1, at), but an index
// holding the cell files the key at once rather than read it back at its
// next lookup.
void map_index_key_stored(int64_t at, int32_t stored);

// Drops the side index of every map (its memory too).
void map_index_reset();

// Lookups the side index has answered since the process started.
int64_t map_index_hits();
// Of those, the ones answered without reading the chain's cells again.
int64_t map_index_trusted_hits();
// Times an index read its whole chain again because it could not know
// which cells had changed.
int64_t map_index_rereads();
// Bytes the indexes hold now.
int64_t map_index_bytes();

// ---- what the run loop tells the map index ----------------------------------
// Moves whenever cells may have been written without the index being told:
// the run loop moves it when a run starts and after every opcode
// map_keeps_cells does not name.
extern uint64_t map_cells_epoch;
// True only while the run loop runs an opcode map_keeps_cells names. Then
// every cell written since the epoch last moved was reported (the loop's own
// stores through the store window's watch, the others by their writers), and
// an index that has read its chain in this epoch needs no second look.
extern bool map_cells_trusted;
// The opcodes whose handlers write no cell, or report every cell they write
// (to map_index_cells_written, or through the store window's watch), by
// their rows in vm/engine/opcode_touch.def; and MACRO, which answers for the opcode
// it runs.
bool map_keeps_cells(int32_t op);
// Of those, the ones that write cells and report them.
bool map_opcode_reports_writes(int32_t op);

// MACRO and the like run another opcode inside one the run loop vouches for:
// one that map_keeps_cells does not name runs untrusted and moves the epoch.
class MapTrustFor {
public:
    explicit MapTrustFor(int32_t op);
    ~MapTrustFor();
    MapTrustFor(const MapTrustFor&) = delete;
    MapTrustFor& operator=(const MapTrustFor&) = delete;

private:
    bool saved_;
    bool keeps_;
};
