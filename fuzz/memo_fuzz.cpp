// Replies of the memo and greeting services: the JSON helpers on the whole
// reply, and each item of a merge reply applied to notes held by a fake host
// (texts and rectangles in memory, no windows, no files).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sticky/cloud_sync.h"
#include "sticky/json_text.h"
#include "sticky/notes.h"
#include "tests/sticky/fake_note_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const char* json = reply.c_str();  // a reply is read up to its first NUL

    // What the greeting, login and version replies are read for.
    char small[64], text[512];
    sync_json_str(json, "text", text, sizeof text);
    sync_json_str(json, "token", small, sizeof small);
    sync_json_str(json, "id", small, 1);
    sync_json_num(json, "ts", -1);
    sync_json_num(json, "code", 0);
    std::string whole;
    sync_json_str_alloc(json, "text", &whole);
    char unescaped[256];
    sync_json_unescape(json, unescaped, sizeof unescaped);
    char escaped[256];
    sync_json_escape(json, escaped, sizeof escaped);
    (void)sync_json_escape_str(reply);

    // A merge reply: every '{' starts an item, as the sync walks it.
    notes_reset();
    FakeNoteHost host;
    NoteHost* previous = note_host_install(&host);
    host.add("a1", 100, "first note");
    host.add("b2", 200, "second\r\nnote");
    for (const char* at = std::strchr(json, '{'); at != nullptr; at = std::strchr(at + 1, '{')) apply_remote_item(at);
    note_host_install(previous);
    notes_reset();
    return 0;
}
