// Element and text-node numbers handed out by the document-object opcodes.
// Nothing else of a document is kept; both counters live for the whole run.
#pragma once
#include <cstdint>

inline constexpr int32_t DOM_FIRST_ELEMENT = 1000;
inline constexpr int32_t DOM_FIRST_TEXT = 2000;

extern int32_t dom_next_id;  // next element number (DOM_CREATE)
extern int32_t dom_text_id;  // next text-node number (DOM_TEXT)
