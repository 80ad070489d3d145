// Entry of the text module: the desktop's UI face over FreeType and fontconfig.
#include "platform/modules/module_tables.h"

namespace {

const host_module::TextTable kTable = {
    sizeof(host_module::TextTable), ui_font::baseline, ui_font::glyph, ui_font::trim, ui_font::render_clipped,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* vantel_text_module() { return &kTable; }
