/*
 * Turns code points into grey glyph bitmaps or clipped coverage spans, using FreeType on a
 * fallback list of fonts from fontconfig. The list is built once and shared; faces, lookups and
 * bitmaps belong to the calling thread, so they need no lock. glyph() picks a face, then finds or
 * makes the cache entry; sizes above kMaxCachedSize get metrics without a bitmap, and
 * render_clipped() can draw them by loading the outline anew. Coverage pointers from glyph() last
 * until trim() empties that thread's cache, so trim() must not run while one is still in use.
 */
#include "platform/text/ui_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ui_font {
namespace {

// ---- The fallback list, shared by all threads (fontconfig is asked once). ----

struct FontFile {
    std::string path;
    int index;
};

// fontconfig is asked once for the sorted "sans-serif" list, and released at
// once: after that, which face holds a character is asked of FreeType, so no
// fontconfig state outlives the set-up (nothing for the leak checker, nothing
// for a late drawing thread to trip over at exit).
std::vector<FontFile>& font_files() {
    static std::vector<FontFile> files;
    static std::once_flag once;
    std::call_once(once, [] {
        if (!FcInit()) return;
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        FcFontSet* set = nullptr;
        if (pat) {
            FcConfigSubstitute(nullptr, pat, FcMatchPattern);
            FcDefaultSubstitute(pat);
            FcResult res = FcResultNoMatch;
            // Trimmed: only faces that add characters to the ones before them.
            set = FcFontSort(nullptr, pat, FcTrue, nullptr, &res);
            FcPatternDestroy(pat);
        }
        for (int i = 0; set && i < set->nfont; ++i) {
            FcPattern* f = set->fonts[i];
            FcChar8* file = nullptr;
            int index = 0;
            FcBool flag = FcFalse;
            if (FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch) continue;
            // Colour (emoji) and bitmap-only faces cannot be drawn as grey coverage.
            if (FcPatternGetBool(f, FC_COLOR, 0, &flag) == FcResultMatch && flag) continue;
            if (FcPatternGetBool(f, FC_SCALABLE, 0, &flag) == FcResultMatch && !flag) continue;
            FcPatternGetInteger(f, FC_INDEX, 0, &index);
            // Copied into a std::string, as the name belongs to the font set destroyed below. The
            // position in this list is the face number that Context and Glyph use.
            files.push_back({reinterpret_cast<const char*>(file), index});
        }
        if (set) FcFontSetDestroy(set);
        FcFini();
    });
    return files;
}

// ---- Per-thread FreeType state: faces and the glyph cache. ----

struct Face {
    FT_Face ft = nullptr;
    // Set at the first attempt, so a file that failed to open is not tried again.
    bool tried = false;
    double cell_units = 0;  // usWinAscent + usWinDescent in font units
    double ascent_units = 0;
    int size = -1;  // cell height the face is currently set to
};

struct Entry {
    Glyph g;
    std::vector<uint8_t> bits;
};

constexpr size_t kCacheBudget = 32u << 20;  // bytes of bitmaps per thread
constexpr size_t kCodepointMapLimit = 1u << 16;

struct Context {
    FT_Library lib = nullptr;
    std::vector<Face> faces;
    std::unordered_map<uint32_t, int> cp_face;
    std::unordered_map<uint64_t, Entry> cache;
    size_t bytes = 0;

    Context() {
        if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
        faces.resize(font_files().size());
    }
    ~Context() {
        // Faces go before the library, since FT_Done_FreeType destroys the faces still open and
        // their handles would then dangle.
        for (Face& f : faces)
            if (f.ft) FT_Done_Face(f.ft);
        if (lib) FT_Done_FreeType(lib);
    }
};

Context& ctx() {
    thread_local Context c;
    return c;
}

Face* open_face(Context& c, int i) {
    if (i < 0 || i >= static_cast<int>(c.faces.size()) || !c.lib) return nullptr;
    Face& f = c.faces[i];
    if (!f.tried) {
        f.tried = true;
        const FontFile& file = font_files()[i];
        if (FT_New_Face(c.lib, file.path.c_str(), file.index, &f.ft) != 0) {
            f.ft = nullptr;
        } else if (!FT_IS_SCALABLE(f.ft)) {
            FT_Done_Face(f.ft);
            f.ft = nullptr;
        } else {
            const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f.ft, FT_SFNT_OS2));
            // Version 0xFFFF is FreeType's mark for a font without a usable OS/2 table.
            if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
                f.ascent_units = os2->usWinAscent;
                f.cell_units = os2->usWinAscent + os2->usWinDescent;
            } else if (f.ft->ascender - f.ft->descender > 0) {
                f.ascent_units = f.ft->ascender;
                // descender is normally negative, so the difference is the full height: 1900 -
                // (-500) = 2400.
                f.cell_units = f.ft->ascender - f.ft->descender;
            } else {
                f.ascent_units = f.ft->units_per_EM * 0.8;
                f.cell_units = f.ft->units_per_EM;
            }
        }
    }
    return f.ft ? &f : nullptr;
}

bool set_size(Face& f, int size) {
    if (f.size == size) return true;
    // Scales the em so that the whole cell, not the em, is size pixels high: for size 20, 2048
    // units per em and a cell of 2400 units, ppem is 17.07 and h is 1092 in 1/64 pixel. At 72 dpi
    // a point is a pixel.
    const double ppem = size * static_cast<double>(f.ft->units_per_EM) / f.cell_units;
    const FT_F26Dot6 h = static_cast<FT_F26Dot6>(std::llround(ppem * 64.0));
    if (h < 1 || ppem > 65000.0) return false;
    if (FT_Set_Char_Size(f.ft, 0, h, 72, 72) != 0) {
        // No size is on record after a failure, so the next call sets it again instead of
        // returning early.
        f.size = -1;
        return false;
    }
    f.size = size;
    return true;
}

// The face of the fallback list that draws cp, or -1.
int face_for(Context& c, uint32_t cp) {
    auto it = c.cp_face.find(cp);
    if (it != c.cp_face.end()) return it->second;
    // -1 is remembered too, so a character that no font has does not cost a search of the whole
    // list each time.
    int found = -1;
    const auto& files = font_files();
    for (int i = 0; i < static_cast<int>(files.size()) && found < 0; ++i) {
        Face* f = open_face(c, i);
        if (f && FT_Get_Char_Index(f->ft, cp) != 0) found = i;
    }
    if (c.cp_face.size() >= kCodepointMapLimit) c.cp_face.clear();
    c.cp_face.emplace(cp, found);
    return found;
}

int primary_face(Context& c) {
    for (int i = 0; i < static_cast<int>(c.faces.size()); ++i)
        if (open_face(c, i)) return i;
    return -1;
}

// Loads glyph g.index of face g.face at `size` into the face's slot.
bool load(Context& c, int face, uint32_t index, int size, bool hinted) {
    // The slot is shared by all glyphs of the face: the next load overwrites it, so callers use it
    // at once.
    Face* f = open_face(c, face);
    if (!f || !set_size(*f, size)) return false;
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (hinted ? FT_LOAD_TARGET_LIGHT : FT_LOAD_NO_HINTING);
    return FT_Load_Glyph(f->ft, index, flags) == 0;
}

struct ClipSpans {
    SpanFn fn;
    void* user;
    int x0, y0, x1, y1;
};

void gray_spans(int y, int count, const FT_Span* spans, void* user) {
    const auto* cs = static_cast<const ClipSpans*>(user);
    // Outline row 0 lies just above the baseline and becomes row -1; outline row -1 becomes 0.
    const int row = -y - 1;  // outline rows grow upward
    if (row < cs->y0 || row >= cs->y1) return;
    for (int i = 0; i < count; ++i) {
        // With x0 = 10, a span at 7 of length 5 shrinks to start 10, length 2.
        int a = spans[i].x, b = spans[i].x + spans[i].len;
        if (a < cs->x0) a = cs->x0;
        if (b > cs->x1) b = cs->x1;
        if (a < b && spans[i].coverage) cs->fn(cs->user, row, a, b - a, spans[i].coverage);
    }
}

}  // namespace

int baseline(int size) {
    if (size <= 0 || size > kMaxSize) return -1;
    Context& c = ctx();
    const int p = primary_face(c);
    if (p < 0) return -1;
    const Face& f = c.faces[p];
    // Size 20 with 1900 of 2400 units above the baseline gives 15.83, rounded to 16.
    return static_cast<int>(std::lround(size * f.ascent_units / f.cell_units));
}

bool glyph(uint32_t cp, int size, Glyph* out) {
    if (size <= 0 || size > kMaxSize) return false;
    Context& c = ctx();
    int face = face_for(c, cp);
    uint32_t index = 0;
    if (face < 0) {
        face = primary_face(c);  // its missing-glyph box
        if (face < 0) return false;
    } else {
        // face_for() has opened this face in this thread, so ft is not null.
        index = FT_Get_Char_Index(c.faces[face].ft, cp);
    }
    // Size has bits 32 to 47, so it must stay below 65536: face 2, size 20, index 5 gives
    // 0x0002001400000005.
    const uint64_t key = (static_cast<uint64_t>(face) << 48) | (static_cast<uint64_t>(size) << 32) | index;
    auto it = c.cache.find(key);
    if (it != c.cache.end()) {
        *out = it->second.g;
        return true;
    }
    const bool small = size <= kMaxCachedSize;
    if (!load(c, face, index, size, small)) return false;
    FT_GlyphSlot slot = c.faces[face].ft->glyph;
    Entry e{};
    e.g.face = face;
    e.g.index = index;
    // In 1/64 pixel, as FreeType gives it: 640 is 10 pixels.
    e.g.advance = static_cast<int32_t>(slot->advance.x);
    if (small && slot->format == FT_GLYPH_FORMAT_OUTLINE && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = slot->bitmap;
        e.g.left = slot->bitmap_left;
        e.g.top = slot->bitmap_top;
        e.g.w = static_cast<int32_t>(bm.width);
        e.g.h = static_cast<int32_t>(bm.rows);
        e.bits.resize(static_cast<size_t>(e.g.w) * e.g.h);
        for (int r = 0; r < e.g.h; ++r) {
            // pitch may exceed the width; the copy drops that padding, so rows lie w bytes apart.
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
            std::copy(src, src + e.g.w, e.bits.begin() + static_cast<ptrdiff_t>(r) * e.g.w);
        }
    }
    auto [pos, inserted] = c.cache.emplace(key, std::move(e));
    (void)inserted;
    // Taken once the entry is in the map, whose nodes do not move when it grows.
    pos->second.g.coverage = pos->second.bits.empty() ? nullptr : pos->second.bits.data();
    // sizeof(Entry) makes entries without a bitmap count towards the budget as well.
    c.bytes += pos->second.bits.size() + sizeof(Entry);
    *out = pos->second.g;
    return true;
}

void trim() {
    Context& c = ctx();
    if (c.bytes <= kCacheBudget) return;
    // cp_face and the open faces stay, so only the glyph loads have to be repeated.
    c.cache.clear();
    c.bytes = 0;
}

void render_clipped(const Glyph& g, int size, int x0, int y0, int x1, int y1, SpanFn span, void* user) {
    if (x0 >= x1 || y0 >= y1) return;
    Context& c = ctx();
    // The same hinting rule as in glyph(), so the spans fit the metrics it reported.
    if (!load(c, g.face, g.index, size, size <= kMaxCachedSize)) return;
    FT_GlyphSlot slot = c.faces[g.face].ft->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return;
    ClipSpans cs{span, user, x0, y0, x1, y1};
    FT_Raster_Params params{};
    params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
    params.gray_spans = gray_spans;
    params.user = &cs;
    params.clip_box.xMin = x0;
    params.clip_box.xMax = x1;
    // Rows y0 to y1 - 1 are outline rows -y1 to -y0 - 1: for 0 and 5, -5 to -1.
    params.clip_box.yMin = -static_cast<FT_Pos>(y1);
    params.clip_box.yMax = -static_cast<FT_Pos>(y0);
    FT_Outline_Render(c.lib, &slot->outline, &params);
}

}  // namespace ui_font
