// Entry of the text module: the desktop's UI face over FreeType and fontconfig.
#include "platform/modules/module_tables.h"

namespace {

const host_module::TextTable kTable = {
    sizeof(host_module::TextTable),
    ui_font::baseline,
    ui_font::glyph,
    ui_font::trim,
    [](const ui_font::Glyph* g, int size, int x0, int y0, int x1, int y1, ui_font::SpanFn span, void* user) {
        ui_font::render_clipped(*g, size, x0, y0, x1, y1, span, user);
    },
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const void* vantel_text_module() { return &kTable; }
