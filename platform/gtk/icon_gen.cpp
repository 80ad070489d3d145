// Build tool: draws the program's icon (a yellow note with a darker header
// band and two lines of "text") at the six sizes of the tray and window
// icons, as RGBA PNGs named vantel_<size>.png in the folder given.
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

void rounded(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

bool draw(int size, const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(s);
    double u = size / 16.0;
    rounded(cr, u, u, size - 2 * u, size - 2 * u, 2 * u);
    cairo_set_source_rgb(cr, 1.0, 235 / 255.0, 150 / 255.0);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, size >= 32 ? u / 2 : 1.0);
    cairo_set_source_rgb(cr, 0.55, 0.47, 0.2);
    cairo_stroke(cr);
    cairo_rectangle(cr, 1.5 * u, 1.5 * u, size - 3 * u, 2.5 * u);
    cairo_set_source_rgb(cr, 229 / 255.0, 211 / 255.0, 135 / 255.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.35, 0.3, 0.12);
    cairo_rectangle(cr, 3.5 * u, 7 * u, 9 * u, std::max(1.0, u));
    cairo_rectangle(cr, 3.5 * u, 10 * u, 6 * u, std::max(1.0, u));
    cairo_fill(cr);
    cairo_destroy(cr);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: sticky_icon_gen OUTDIR\n");
        return 2;
    }
    for (int size : {16, 32, 48, 64, 128, 256}) {
        std::string path = std::string(argv[1]) + "/vantel_" + std::to_string(size) + ".png";
        if (!draw(size, path)) {
            std::fprintf(stderr, "sticky_icon_gen: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    cairo_debug_reset_static_data();
    return 0;
}
