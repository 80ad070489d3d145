// The sticky notes' layout file "meta.psv" with its note files: restored
// through the real note host over a window layer without a display, saved,
// and restored again, which must bring back as many notes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "sticky/app_dirs.h"
#include "sticky/note_files.h"
#include "sticky/note_window.h"
#include "sticky/notes.h"
#include "tests/sticky/fake_window_layer.h"

namespace {

int restore_all() {
    notes_reset();
    FakeWindowLayer layer;
    WindowNoteHost host(layer);
    note_host_install(&host);
    const int restored = host.restore_layout();
    if (restored > 0) host.meta_save();
    note_host_install(nullptr);
    notes_reset();
    return restored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    fuzz_clear_dir();
    ensure_notes_dir();
    FuzzBytes in(data, size);
    const std::string_view meta = in.piece(8192);
    write_file_atomic(meta_file_path(), meta.data(), meta.size());
    // The note files of the first few note numbers.
    for (int n = 0; n < 4 && !in.empty(); ++n) {
        const std::string_view text = in.piece(2048);
        write_file_atomic(note_file_path(n), text.data(), text.size());
    }
    const int first = restore_all();
    if (first > 0 && restore_all() != first) __builtin_trap();
    return 0;
}
