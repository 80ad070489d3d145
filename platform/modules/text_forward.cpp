// The UI face's interface, reached through the text module on first use.
// Without the module (or FreeType/fontconfig) no face is available and no
// text is drawn, as when no font is installed.
#include "platform/modules/module_loader.h"
#include "platform/modules/module_tables.h"
#include "platform/text/ui_font.h"

namespace {

const host_module::TextTable* table() {
    static const auto* t = static_cast<const host_module::TextTable*>(
        host_module::load(host_module::kTextFile, host_module::kTextEntry, sizeof(host_module::TextTable),
                          "UI 글꼴 (FreeType/fontconfig UI text)"));
    return t;
}

}  // namespace

namespace ui_font {

int baseline(int size) {
    const auto* t = table();
    return t ? t->baseline(size) : -1;
}

bool glyph(uint32_t cp, int size, Glyph* out) {
    const auto* t = table();
    return t ? t->glyph(cp, size, out) : false;
}

void trim() {
    if (const auto* t = table()) t->trim();
}

void render_clipped(const Glyph& g, int size, int x0, int y0, int x1, int y1, SpanFn span, void* user) {
    if (const auto* t = table()) t->render_clipped(&g, size, x0, y0, x1, y1, span, user);
}

}  // namespace ui_font
